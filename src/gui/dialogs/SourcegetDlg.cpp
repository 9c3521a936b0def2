/*
 * Shows the choice between a card, a file and a folder, and passes each user action to the
 * SelectDiskModel behind the request, which holds the chosen kind and drive. The widgets are a
 * view: after most actions ShowModel copies the model's state back into them. Confirm sends the
 * typed paths and password to the model and closes the dialog once the model accepts. The caller
 * then reads the outcome from Result.
 */
#include "gui/dialogs/SourcegetDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

QString Text(StringId id) { return QString::fromStdString(LoadLangString(id)); }

// Returns the widget with its own type, so a new expression can be wrapped and assigned in one
// statement.
template <class Widget>
Widget* Named(Widget* widget, int controlId) {
    widget->setObjectName(QStringLiteral("ctl_%1").arg(controlId));
    return widget;
}

}  // namespace

// request.model is dereferenced here and kept as a reference, as is prompts, so the model must be
// non-null and both must outlive the dialog.
CSourcegetDlg::CSourcegetDlg(const SelectDiskRequest& request, WindowPrompts& prompts, QWidget* parent)
    : QDialog(parent), request_(request), prompts_(prompts), model_(*request.model) {
    setWindowTitle(Text(kTextSelectDiskTitle));
    disk_ = Named(new QRadioButton(Text(kTextDiskLabel), this), 1038);
    drives_ = Named(new QComboBox(this), 1049);
    drives_->setMinimumContentsLength(36);
    drives_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* addImage = new QPushButton(QStringLiteral("..."), this);
    addImage->setObjectName(QStringLiteral("addCardImage"));
    password_ = Named(new QLineEdit(this), 1025);
    password_->setEchoMode(QLineEdit::Password);
    password_->setEnabled(request.passwordEnabled);
    file_ = Named(new QRadioButton(Text(kTextFile), this), 1109);
    filePath_ = Named(new QLineEdit(this), 1093);
    auto* browseFile = Named(new QPushButton(QStringLiteral("..."), this), 1000);
    folder_ = Named(new QRadioButton(Text(kTextPath), this), 1094);
    folderPath_ = Named(new QLineEdit(QString::fromStdString(request.backupFolder), this), 1036);
    auto* browseFolder = Named(new QPushButton(QStringLiteral("..."), this), 1001);
    auto* open = Named(new QPushButton(Text(kTextSelectDiskTitle), this), 1005);
    // Enter presses Open. The small buttons give up autoDefault below, because in a QDialog a
    // focused autoDefault button would take Enter for itself.
    open->setDefault(true);
    for (QPushButton* small : {addImage, browseFile, browseFolder}) {
        small->setAutoDefault(false);
        small->setFixedWidth(32);
    }

    auto* grid = new QGridLayout(this);
    grid->addWidget(disk_, 0, 0);
    grid->addWidget(drives_, 0, 1);
    grid->addWidget(addImage, 0, 2);
    grid->addWidget(new QLabel(Text(kTextPasswordLabel), this), 1, 0, Qt::AlignRight);
    grid->addWidget(password_, 1, 1);
    grid->addWidget(file_, 2, 0);
    grid->addWidget(filePath_, 2, 1);
    grid->addWidget(browseFile, 2, 2);
    grid->addWidget(folder_, 3, 0);
    grid->addWidget(folderPath_, 3, 1);
    grid->addWidget(browseFolder, 3, 2);
    grid->addWidget(open, 4, 1, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    // clicked comes from user action and not from setChecked, so ShowModel can set the buttons
    // without calling back into the model.
    connect(disk_, &QRadioButton::clicked, this, [this] { model_.ChooseKind(WindowSourceKind::kCard); });
    connect(file_, &QRadioButton::clicked, this, [this] { model_.ChooseKind(WindowSourceKind::kFile); });
    connect(folder_, &QRadioButton::clicked, this, [this] { model_.ChooseKind(WindowSourceKind::kList); });
    connect(drives_, &QComboBox::activated, this, [this](int index) {
        model_.PickDrive(index);
        ShowModel();
    });
    connect(addImage, &QPushButton::clicked, this, &CSourcegetDlg::AddCardImage);
    connect(browseFile, &QPushButton::clicked, this, &CSourcegetDlg::BrowseFile);
    connect(browseFolder, &QPushButton::clicked, this, &CSourcegetDlg::BrowseFolder);
    connect(open, &QPushButton::clicked, this, &CSourcegetDlg::Confirm);

    // The list must be filled before ShowModel, because an index set on an empty combo box selects
    // nothing.
    FillDrives();
    ShowModel();
}

void CSourcegetDlg::FillDrives() {
    const QSignalBlocker quiet(drives_);
    drives_->clear();
    for (const CardDevice& card : model_.Drives()) drives_->addItem(QString::fromStdString(DriveLabel(card)));
}

void CSourcegetDlg::ShowModel() {
    {
        const QSignalBlocker quiet(drives_);
        drives_->setCurrentIndex(model_.Selection());
    }
    // The three buttons share a parent and are auto-exclusive, so Qt ignores unchecking the
    // current one. Going from card to file, the false for disk_ does nothing and the true for
    // file_ then clears disk_.
    disk_->setChecked(model_.Kind() == WindowSourceKind::kCard);
    file_->setChecked(model_.Kind() == WindowSourceKind::kFile);
    folder_->setChecked(model_.Kind() == WindowSourceKind::kList);
}

void CSourcegetDlg::Confirm() {
    // Both paths are passed whatever the kind; the model picks what it needs.
    const ConfirmOutcome outcome = model_.Confirm(filePath_->text().toStdString(), folderPath_->text().toStdString(),
                                                  password_->text().toStdString());
    // A message and acceptance are independent: a refusal may be silent, and an accepted choice
    // may still carry a message. Without acceptance result_ keeps its old choice and the dialog
    // stays open.
    if (outcome.message) prompts_.ShowMessage(*outcome.message);
    if (!outcome.accepted) return;
    result_.choice = outcome.choice;
    accept();
}

void CSourcegetDlg::BrowseFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), filePath_->text(), QStringLiteral("Files(*.avi)"));
    if (!path.isEmpty()) filePath_->setText(path);
    // The model is told even when the file chooser was cancelled; the path field then keeps its
    // text.
    model_.FileBrowsed();
    ShowModel();
}

void CSourcegetDlg::BrowseFolder() {
    if (!request_.chooseFolder) return;
    const std::optional<std::string> folder = request_.chooseFolder();
    if (folder) folderPath_->setText(QString::fromStdString(*folder));
    model_.FolderBrowsed(folder.has_value());
    ShowModel();
}

void CSourcegetDlg::AddCardImage() {
    if (!request_.addImage) return;
    const QString path = QFileDialog::getOpenFileName(this, Text(kTextDiskLabel));
    // A cancelled chooser or an image the request turns down leaves the model and the list as they
    // were.
    if (path.isEmpty()) return;
    const std::optional<CardDevice> card = request_.addImage(path.toStdString());
    if (!card) return;
    model_.AddImage(*card);
    // Refilling clears the combo box's current row, so ShowModel has to follow to restore the
    // model's selection.
    FillDrives();
    ShowModel();
}

void CSourcegetDlg::closeEvent(QCloseEvent* event) {
    // Recorded before the base handler, which rejects the dialog and so can end the caller's wait
    // for it.
    result_.chosenDrivesOnClose = model_.ChosenDrivesOnClose();
    QDialog::closeEvent(event);
}
