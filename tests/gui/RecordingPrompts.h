// WindowPrompts for widget tests: records what the window shows and answers
// from what the test set up, so that nothing waits for a user.
#pragma once

#include "gui/WindowPrompts.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class RecordingPrompts final : public WindowPrompts {
public:
    struct Shown {
        UserMessage message;
        std::string text;  // in the current language, filled
    };

    std::vector<Shown> shown;               // messages and questions, in order
    std::vector<std::string> passwordAsks;  // the card named by each password prompt
    bool okAnswer = true;
    std::deque<std::optional<std::string>> passwords;  // answers; empty: cancel
    // Runs for the Select Disk dialog; without it the dialog is cancelled.
    std::function<SelectDiskResult(const SelectDiskRequest&)> selectSource;
    std::optional<std::string> snapshotFile;
    std::optional<std::string> folder;
    std::optional<std::string> exportFile;     // the export chooser's answer
    std::vector<std::string> exportProposals;  // what each export chooser proposed
    std::optional<std::string> firmwareFile;
    // Runs for the Backup dialog; without it the dialog is closed at once.
    std::function<void(BackupDialogModel&, const std::string&, int, const StartJob&)> backupDialog;

    void ShowMessage(const UserMessage& message, const MessageContext& context) override {
        shown.push_back({message, MessageText(message, context)});
    }
    bool AskOkCancel(const UserMessage& message) override {
        shown.push_back({message, MessageText(message)});
        return okAnswer;
    }
    bool AskYesNo(const UserMessage& message, const MessageContext& context) override {
        shown.push_back({message, MessageText(message, context)});
        return okAnswer;
    }
    std::optional<std::string> AskPassword(const std::string& cardName) override {
        passwordAsks.push_back(cardName);
        if (passwords.empty()) return std::nullopt;
        std::optional<std::string> answer = passwords.front();
        passwords.pop_front();
        return answer;
    }
    SelectDiskResult SelectSource(const SelectDiskRequest& request) override {
        return selectSource ? selectSource(request) : SelectDiskResult{};
    }
    std::optional<std::string> AskSnapshotFile() override { return snapshotFile; }
    std::optional<std::string> AskExportFile(StringId, const std::string& proposed, const std::string&) override {
        exportProposals.push_back(proposed);
        return exportFile;
    }
    std::optional<std::string> BrowseForFolder(StringId, const std::string&) override { return folder; }
    std::optional<std::string> AskFirmwareFile() override { return firmwareFile; }
    void RunBackupDialog(BackupDialogModel& model, const std::string& folderPath, int returnPosition,
                         const StartJob& startJob) override {
        if (backupDialog) backupDialog(model, folderPath, returnPosition, startJob);
    }

    // The catalogue IDs of the messages shown, in order.
    std::vector<int> TextIds() const {
        std::vector<int> ids;
        for (const Shown& entry : shown) ids.push_back(entry.message.text);
        return ids;
    }
};
