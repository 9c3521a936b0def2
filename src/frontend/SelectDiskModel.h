// SelectDiskModel: the Select Disk dialog (Open), where the user chooses
// what to play — a card (DISK), one AVI file (FILE) or a folder of AVI
// files (PATH) — and, for a card, types its password. Window-free: the
// dialog shows the drive list and the choice, forwards the user's clicks and
// hands Confirm's choice to the main window, which opens the source.
//
// The drive list holds the cards present (removable devices and SD readers
// with a card, card images registered earlier in the run) and the card
// images the user adds with the dialog's file chooser; it starts on the
// first drive, or on the one chosen last time. Picking a drive switches the
// choice back to DISK; browsing for a file switches it to FILE, whether or
// not a file was chosen; choosing a backup folder switches it to PATH.
//
// Confirm, by the choice:
//   FILE  an empty path does nothing; otherwise a list of that one file
//         (kind 'L', the path as the source name)
//   PATH  an empty path does nothing; otherwise a list of that one folder
//   DISK  without a drive: 304 "Please select the disk.", the dialog stays;
//         otherwise the card with the password typed; the chosen-drive list
//         becomes that drive's key
// The dialog does not check the password; the main window has it checked
// when it opens the card. Closing the dialog with its close box keeps the
// drive shown as the chosen one, so that the next Open selects it again.
#pragma once

#include "frontend/GridModel.h"
#include "frontend/ResultMessages.h"
#include "storage/platform/DeviceCatalogue.h"

#include <optional>
#include <string>
#include <vector>

// What the dialog leaves in the main window.
struct SourceChoice {
    WindowSourceKind kind = WindowSourceKind::kCard;
    std::optional<CardDevice> card;  // DISK
    std::string password;            // DISK: as typed (only handed to the password check)
    std::string sourceName;          // FILE and PATH: the path
    std::vector<std::string> names;  // FILE and PATH: the one path to load
};

struct ConfirmOutcome {
    bool accepted = false;  // false: the dialog stays open
    std::optional<UserMessage> message;
    SourceChoice choice;
};

// The drive list's text of a card: its drive key (device path or image
// path), the reader's vendor and model, and its size ("29.7 GB").
std::string DriveLabel(const CardDevice& card);

class SelectDiskModel {
public:
    // `cards` in catalogue order; `chosenDrives` the main window's chosen-drive
    // list (drive keys, the first one counts).
    SelectDiskModel(std::vector<CardDevice> cards, const std::vector<std::string>& chosenDrives);

    const std::vector<CardDevice>& Drives() const { return drives_; }
    // The selected drive, -1 when none.
    int Selection() const { return selection_; }
    WindowSourceKind Kind() const { return kind_; }

    // The radio buttons.
    void ChooseKind(WindowSourceKind kind) { kind_ = kind; }
    // A drive picked in the list: the choice becomes DISK.
    void PickDrive(int index);
    // A card image the user added (already registered as a card): selected,
    // appended unless it is listed already.
    void AddImage(const CardDevice& card);
    // The file browse button was used.
    void FileBrowsed() { kind_ = WindowSourceKind::kFile; }
    // The folder browse button chose a folder (true) or was cancelled.
    void FolderBrowsed(bool chosen);

    ConfirmOutcome Confirm(const std::string& filePath, const std::string& folderPath,
                           const std::string& password) const;

    // The chosen-drive list after the close box: the drive shown.
    std::vector<std::string> ChosenDrivesOnClose() const;

private:
    std::vector<CardDevice> drives_;
    int selection_ = -1;
    WindowSourceKind kind_ = WindowSourceKind::kCard;
};
