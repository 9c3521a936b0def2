/*
 * Lays out a fixed-size dialog on a grid of three columns: the icon spans both rows on the left,
 * the two text lines stand in the middle and the OK button on the right.
 */
#include "gui/dialogs/AboutDlg.h"

#include "app/StringCatalogue.h"
#include "gui/skin/SkinPictureSource.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kAboutDialogId = 100;
constexpr int kAppIcon = 133;

QLabel* Label(int controlId, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ctl_%1").arg(controlId));
    return label;
}

}  // namespace

QString CAboutDlg::VersionLine() {
    // ORB_PROJECT_VERSION has to be a macro that expands to a plain string literal, since
    // QStringLiteral works on literals only.
    return QStringLiteral("ORB Player Version %1 Release").arg(QStringLiteral(ORB_PROJECT_VERSION));
}

CAboutDlg::CAboutDlg(const QString& secondLine, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlg_%1").arg(kAboutDialogId));
    setWindowTitle(QString::fromStdString(WithoutMnemonic(LoadLangString(kTextAboutSystemMenu))));

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(14);
    QLabel* icon = Label(1122, this);
    icon->setPixmap(SkinPictureSource::Shared().Frames(PictureKind::kIcon, kAppIcon, devicePixelRatioF()).Frame(0));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

    QLabel* version = Label(1121, this);
    version->setText(VersionLine());
    grid->addWidget(version, 0, 1);
    QLabel* second = Label(1135, this);
    second->setText(secondLine);
    // A hidden label takes no room in the layout, so the size taken at the end shrinks with it.
    second->setVisible(!secondLine.isEmpty());
    grid->addWidget(second, 1, 1);

    auto* ok = new QPushButton(QString::fromStdString(LoadLangString(kTextOk)), this);
    ok->setObjectName(QStringLiteral("ctl_1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    // This comes last because the size hint covers only what the grid holds by now.
    setFixedSize(sizeHint());
}
