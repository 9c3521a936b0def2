/*
 * Keeps a drive list, an index into it and a source kind, and turns them into the choice handed
 * back on confirmation. PickDrive, which AddImage also goes through, sets index and kind together,
 * while the browse calls change the kind alone, so the drive stays selected behind a file or
 * folder choice. Confirm and ChosenDrivesOnClose only read this state.
 */
#include "frontend/SelectDiskModel.h"

#include <algorithm>
#include <cstdio>

std::string DriveLabel(const CardDevice& card) {
    std::string label = card.driveKey;
    std::string reader = card.vendor;
    // A model without a vendor gets no leading space.
    if (!card.model.empty()) reader += (reader.empty() ? "" : " ") + card.model;
    if (!reader.empty()) label += "  " + reader;
    char size[32];
    // Counts 512-byte sectors and decimal gigabytes: 62,500,000 sectors give "(32.0 GB)".
    std::snprintf(size, sizeof size, "  (%.1f GB)", static_cast<double>(card.sectors) * 512.0 / 1e9);
    return label + size;
}

SelectDiskModel::SelectDiskModel(std::vector<CardDevice> cards, const std::vector<std::string>& chosenDrives)
    : drives_(std::move(cards)) {
    // The index stays -1 here, which Confirm answers with a message and ChosenDrivesOnClose with
    // an empty list.
    if (drives_.empty()) return;
    selection_ = 0;
    if (chosenDrives.empty()) return;
    const auto chosen = std::find_if(drives_.begin(), drives_.end(),
                                     [&](const CardDevice& card) { return card.driveKey == chosenDrives.front(); });
    // A remembered key that is no longer listed leaves the first drive selected.
    if (chosen != drives_.end()) selection_ = static_cast<int>(chosen - drives_.begin());
}

void SelectDiskModel::PickDrive(int index) {
    // A bad index changes neither selection nor kind. As the list never shrinks, selection_ is
    // then either -1 or a valid index, which ChosenDrivesOnClose relies on.
    if (index < 0 || index >= static_cast<int>(drives_.size())) return;
    selection_ = index;
    kind_ = WindowSourceKind::kCard;
}

void SelectDiskModel::AddImage(const CardDevice& card) {
    const auto listed = std::find_if(drives_.begin(), drives_.end(),
                                     [&](const CardDevice& drive) { return drive.diskNumber == card.diskNumber; });
    if (listed == drives_.end()) {
        // Append before picking, or PickDrive would reject the new index.
        drives_.push_back(card);
        PickDrive(static_cast<int>(drives_.size()) - 1);
    } else {
        PickDrive(static_cast<int>(listed - drives_.begin()));
    }
}

void SelectDiskModel::FolderBrowsed(bool chosen) {
    if (chosen) kind_ = WindowSourceKind::kList;
}

ConfirmOutcome SelectDiskModel::Confirm(const std::string& filePath, const std::string& folderPath,
                                        const std::string& password) const {
    ConfirmOutcome outcome;
    switch (kind_) {
    case WindowSourceKind::kFile:
    case WindowSourceKind::kList: {
        const std::string& path = kind_ == WindowSourceKind::kFile ? filePath : folderPath;
        if (path.empty()) return outcome;
        // A single file is also handed over as a list of one path, so kFile never leaves this
        // method.
        outcome.choice.kind = WindowSourceKind::kList;
        outcome.choice.sourceName = path;
        outcome.choice.names = {path};
        break;
    }
    case WindowSourceKind::kCard:
        if (selection_ < 0 || selection_ >= static_cast<int>(drives_.size())) {
            outcome.message = user_message::kSelectDisk;
            return outcome;
        }
        outcome.choice.kind = WindowSourceKind::kCard;
        outcome.choice.card = drives_[static_cast<size_t>(selection_)];
        outcome.choice.password = password;
        break;
    }
    outcome.accepted = true;
    return outcome;
}

std::vector<std::string> SelectDiskModel::ChosenDrivesOnClose() const {
    if (selection_ < 0) return {};
    return {drives_[static_cast<size_t>(selection_)].driveKey};
}
