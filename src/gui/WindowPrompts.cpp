/*
 * Asks the user through modal Qt dialogs and hands the answers back in plain C++ types. The
 * message methods share RunBox, which builds the box from a UserMessage and returns the button
 * that closed it. The text, file and folder questions return nullopt when the user cancels, so
 * callers must test for that before using the value. Each call returns only once its dialog is
 * closed, though Qt goes on delivering events meanwhile.
 */
#include "gui/WindowPrompts.h"

#include "gui/dialogs/BackUpDlg.h"
#include "gui/dialogs/SourcegetDlg.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

QString Text(StringId id) { return QString::fromStdString(LoadLangString(id)); }

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::kInformation:
        return QMessageBox::Information;
    case MessageIcon::kWarning:
        return QMessageBox::Warning;
    case MessageIcon::kError:
        return QMessageBox::Critical;
    case MessageIcon::kNone:
        break;
    }
    return QMessageBox::NoIcon;
}

// The box's exec() returns the pressed standard button, which callers compare directly. With
// NoButton as the default button, the choice is left to Qt.
int RunBox(QWidget* parent, const UserMessage& message, const MessageContext& context,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(IconOf(message.icon), QString::fromStdString(MessageCaption(message)),
                    QString::fromStdString(MessageText(message, context)), buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return box.exec();
}

}  // namespace

void QtWindowPrompts::ShowMessage(const UserMessage& message, const MessageContext& context) {
    RunBox(parent_, message, context, QMessageBox::Ok);
}

bool QtWindowPrompts::AskOkCancel(const UserMessage& message) {
    // Esc or closing the box counts as Cancel and so gives false.
    return RunBox(parent_, message, {}, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool QtWindowPrompts::AskYesNo(const UserMessage& message, const MessageContext& context) {
    // No is the default button, so pressing Enter without reading does not agree to anything.
    return RunBox(parent_, message, context, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> QtWindowPrompts::AskPassword(const std::string& cardName) {
    bool ok = false;
    const QString password =
        QInputDialog::getText(parent_, Text(kTextSelectDiskTitle),
                              QString::fromStdString(cardName) + QLatin1Char('\n') + Text(kTextPasswordLabel),
                              QLineEdit::Password, QString(), &ok);
    // The flag, not the text, tells a cancel: an empty password confirmed with OK is returned as
    // an empty string.
    if (!ok) return std::nullopt;
    return password.toStdString();
}

SelectDiskResult QtWindowPrompts::SelectSource(const SelectDiskRequest& request) {
    CSourcegetDlg dialog(request, *this, parent_);
    // The return value of exec() is not needed, since the dialog's Result() is read however it was
    // closed.
    dialog.exec();
    return dialog.Result();
}

std::optional<std::string> QtWindowPrompts::AskSnapshotFile() {
    // With DontConfirmOverwrite, Qt does not ask before an existing file is chosen, so a returned
    // path may name one.
    const QString path = QFileDialog::getSaveFileName(parent_, QString(), QString(), QStringLiteral("Files(*.jpg)"),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> QtWindowPrompts::AskExportFile(StringId title, const std::string& proposed,
                                                          const std::string& pattern) {
    QString caption = Text(title);
    while (caption.endsWith(QLatin1Char('.'))) caption.chop(1);  // the menu text's "..."
    // Without that option here, Qt's dialog asks before it accepts an existing file.
    const QString path = QFileDialog::getSaveFileName(parent_, caption, QString::fromStdString(proposed),
                                                      QString::fromStdString(pattern));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> QtWindowPrompts::BrowseForFolder(StringId title, const std::string& start) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, Text(title), QString::fromStdString(start));
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
}

std::optional<std::string> QtWindowPrompts::AskFirmwareFile() {
    const QString path = QFileDialog::getOpenFileName(parent_, Text(kTextSelectBinFile), QString(),
                                                      QStringLiteral("BIN files (*.bin);;All files (*)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void QtWindowPrompts::RunBackupDialog(BackupDialogModel& model, const std::string& folder, int returnPosition,
                                      const StartJob& startJob) {
    // A model that ends at once gets no dialog, only its opening message if it has one.
    if (model.EndsAtOnce()) {
        if (const std::optional<UserMessage> message = model.OpeningMessage()) ShowMessage(*message, {});
        return;
    }
    // The dialog works on the caller's model, which therefore has to outlive this call; what the
    // user does is found in the model afterwards, as nothing is returned.
    CBackUpDlg dialog(model, folder, returnPosition, startJob, *this, parent_);
    dialog.exec();
}
