#include "gui/dialogs/BackUpDlg.h"

#include "gui/skin/SkinPictureSource.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kListIcons = 165;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CBackUpDlg::CBackUpDlg(BackupDialogModel& model, std::string folder, int returnPosition,
                       WindowPrompts::StartJob startJob, WindowPrompts& prompts, QWidget* parent)
    : QDialog(parent),
      model_(model),
      folder_(std::move(folder)),
      returnPosition_(returnPosition),
      startJob_(std::move(startJob)),
      prompts_(prompts) {
    setWindowTitle(Text(model.Caption()));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ctl_1019"));
    list_->setRootIsDecorated(false);
    QStringList titles;
    for (const BackupColumn& column : kBackupColumns) titles << Text(LoadLangString(column.title));
    list_->setHeaderLabels(titles);
    for (size_t column = 0; column < kBackupColumns.size(); ++column)
        list_->setColumnWidth(static_cast<int>(column), kBackupColumns[column].width);
    const SkinFrames icons = SkinPictureSource::Shared().Bitmap(kListIcons, devicePixelRatioF());
    for (const BackupRow& row : model.Rows()) {
        auto* item = new QTreeWidgetItem(list_, {Text(row.id), Text(row.startText), Text(row.endText)});
        item->setIcon(0, icons.Frame(static_cast<int>(row.image)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    list_->setMinimumWidth(360);
    selectAll_ = new QCheckBox(Text(model.SelectAllText()), this);
    selectAll_->setObjectName(QStringLiteral("ctl_1020"));
    size_ = new QLabel(this);
    size_->setObjectName(QStringLiteral("ctl_1034"));
    size_->setVisible(model.SizeLabelShown());
    auto* main = new QPushButton(Text(model.MainButtonText()), this);
    main->setObjectName(QStringLiteral("ctl_1003"));
    main->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(selectAll_);
    bottom->addStretch();
    bottom->addWidget(size_);
    bottom->addWidget(main);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(bottom);

    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        model_.SetChecked(list_->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
        ShowModel();
    });
    connect(selectAll_, &QCheckBox::clicked, this, [this](bool checked) {
        model_.SelectAll(checked);
        ShowModel();
    });
    connect(main, &QPushButton::clicked, this, &CBackUpDlg::Confirm);
    ShowModel();
}

void CBackUpDlg::ShowModel() {
    const QSignalBlocker quiet(list_);
    const std::vector<BackupRow>& rows = model_.Rows();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        list_->topLevelItem(row)->setCheckState(0,
                                                rows[static_cast<size_t>(row)].checked ? Qt::Checked : Qt::Unchecked);
    selectAll_->setChecked(model_.SelectAllChecked());
    size_->setText(Text(model_.SizeText()));
}

void CBackUpDlg::Confirm() {
    const CardJobRequest request = model_.Confirm(folder_, returnPosition_);
    switch (request.outcome) {
    case CardJobRequest::Outcome::kNoJob:
        accept();
        return;
    case CardJobRequest::Outcome::kRefused:
        if (request.message) prompts_.ShowMessage(*request.message, MessageContext{{}, {}, request.detail});
        return;
    case CardJobRequest::Outcome::kStart:
        startJob_(request);
        model_.JobStarted(true);
        accept();
        return;
    }
}
