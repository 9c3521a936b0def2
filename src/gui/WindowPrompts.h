// WindowPrompts: everything the main window shows that waits for the user —
// message boxes, questions, the password prompt, the file and folder
// choosers and the Select Disk dialog — behind one small interface. The
// program shows Qt's dialogs (QtWindowPrompts); tests put a recorder in its
// place, so nothing in a test waits for a user.
//
// The dialogs run modally; the engine keeps running meanwhile and its
// messages keep arriving at the window.
#pragma once

#include "app/StringCatalogue.h"
#include "frontend/BackupDialogModel.h"
#include "frontend/ResultMessages.h"
#include "frontend/SelectDiskModel.h"
#include "storage/platform/DeviceCatalogue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// What the Select Disk dialog works with besides its model.
struct SelectDiskRequest {
    SelectDiskModel* model = nullptr;
    bool passwordEnabled = true;  // the quiet check found no card without a password
    std::string backupFolder;     // shown in the PATH field
    // The backup-folder choice (settings); the chosen folder, nullopt when
    // the user cancelled.
    std::function<std::optional<std::string>()> chooseFolder;
    // Registers a card image the user picked; nullopt, after telling the
    // user why, when it is no card.
    std::function<std::optional<CardDevice>(const std::string& path)> addImage;
};

struct SelectDiskResult {
    std::optional<SourceChoice> choice;  // confirmed
    // Closed with the window's close box: the chosen-drive list to keep.
    std::optional<std::vector<std::string>> chosenDrivesOnClose;
};

class WindowPrompts {
public:
    virtual ~WindowPrompts() = default;

    // A message box with an OK button.
    virtual void ShowMessage(const UserMessage& message, const MessageContext& context = {}) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const UserMessage& message) = 0;
    // A question with Yes and No, No the default (the questions before a
    // change of the card); true for Yes.
    virtual bool AskYesNo(const UserMessage& message, const MessageContext& context) = 0;
    // The password of the card `cardName`; nullopt when the user cancels.
    virtual std::optional<std::string> AskPassword(const std::string& cardName) = 0;
    virtual SelectDiskResult SelectSource(const SelectDiskRequest& request) = 0;
    // Where a snapshot goes (a save-file chooser for "Files(*.jpg)" that does
    // not ask about existing files itself); nullopt when cancelled.
    virtual std::optional<std::string> AskSnapshotFile() = 0;
    // Where an export goes: a save-file chooser titled with text `title`
    // (a menu text), proposing the file `proposed`, for files of `pattern`
    // ("*.mp4"); it asks before an existing file is replaced. nullopt when
    // cancelled.
    virtual std::optional<std::string> AskExportFile(StringId title, const std::string& proposed,
                                                     const std::string& pattern) = 0;
    // The folder browser titled with text `title`, starting at `start`.
    virtual std::optional<std::string> BrowseForFolder(StringId title, const std::string& start) = 0;
    // The firmware file to upload (an existing "*.bin" file); nullopt when
    // cancelled.
    virtual std::optional<std::string> AskFirmwareFile() = 0;
    // The Backup dialog on `model`: the jobs go to `folder`; its main button
    // hands the request to `startJob` (the window's StartCardJob), which
    // answers later whether the job was accepted.
    using JobAnswer = std::function<void(bool accepted)>;
    using StartJob = std::function<void(const CardJobRequest&, JobAnswer)>;
    virtual void RunBackupDialog(BackupDialogModel& model, const std::string& folder, int returnPosition,
                                 const StartJob& startJob) = 0;
};

// The program's prompts: Qt message boxes and dialogs over `parent`.
class QtWindowPrompts final : public WindowPrompts {
public:
    explicit QtWindowPrompts(QWidget* parent) : parent_(parent) {}

    void ShowMessage(const UserMessage& message, const MessageContext& context) override;
    bool AskOkCancel(const UserMessage& message) override;
    bool AskYesNo(const UserMessage& message, const MessageContext& context) override;
    std::optional<std::string> AskPassword(const std::string& cardName) override;
    SelectDiskResult SelectSource(const SelectDiskRequest& request) override;
    std::optional<std::string> AskSnapshotFile() override;
    std::optional<std::string> AskExportFile(StringId title, const std::string& proposed,
                                             const std::string& pattern) override;
    std::optional<std::string> BrowseForFolder(StringId title, const std::string& start) override;
    std::optional<std::string> AskFirmwareFile() override;
    void RunBackupDialog(BackupDialogModel& model, const std::string& folder, int returnPosition,
                         const StartJob& startJob) override;

private:
    QWidget* const parent_;
};
