/*
 * Takes a snapshot of the cards known to the device catalogue. ListCards copies the descriptive
 * fields of each block device, matches mounts to the disk and its partitions by device path, and
 * passes the entry to Examine for what must be read from the medium itself. Examine stops at the
 * first failure and leaves the remaining fields at their defaults, so a card that cannot be read
 * is still listed, with a note.
 */
#include "cardprep/CardListing.h"

#include "cardprep/RecorderVolume.h"
#include "cardprep/SectorIo.h"
#include "cardprep/SettingsSector.h"
#include "storage/CStoReader.h"

#include <system_error>

namespace {

std::string OsErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Paths must match exactly, so a mount of /dev/mmcblk0p1 is not reported for the disk
// /dev/mmcblk0. A source mounted twice yields two entries.
std::vector<std::string> MountPointsOf(const std::vector<MountEntry>& mounts, const std::string& devicePath) {
    std::vector<std::string> points;
    for (const MountEntry& mount : mounts)
        if (mount.source == devicePath) points.push_back(mount.mountPoint);
    return points;
}

// Reads the card's layout and settings sector through a read-only handle:
// whether it holds a recorder card and whether that has a password; a note
// when the card cannot be read.
void Examine(const DeviceCatalogue& catalogue, const CardDevice& device, ListedCard& card) {
    CStoReader reader(catalogue);
    const std::string cannotRead = "cannot read " + device.devicePath + ": ";
    if (!reader.OpenDevice(device.diskNumber, DeviceAccess::kRead)) {
        card.note = cannotRead + OsErrorText(reader.LastError());
        if (reader.AccessDenied()) card.note += "; run with the rights to read the card's device (the disk group)";
        return;
    }
    const std::optional<bool> labelled = HasRecorderLabel(reader);
    // An empty optional means the read failed and earns a note. A plain false is a readable card
    // of another kind, which is no error and gets none.
    if (!labelled) {
        card.note = cannotRead + OsErrorText(reader.LastError());
        return;
    }
    const std::optional<uint64_t> recorderVolume = *labelled ? LocateRecorderVolume(reader) : std::nullopt;
    card.recorderCard = recorderVolume.has_value();
    if (!card.recorderCard) return;
    Sector settings{};
    // The settings sector is addressed from the start of the recorder volume, not of the disk.
    // recorderCard is already true at this point, so a failure here lists a recorder card whose
    // password state stays kUnknown.
    if (!ReadAt(reader, *recorderVolume + kSettingsSectorOffset, settings)) {
        card.note = cannotRead + "its settings sector: " + OsErrorText(reader.LastError());
        return;
    }
    card.password = HasPassword(settings) ? CardPasswordState::kSet : CardPasswordState::kNone;
}

}  // namespace

const char* CardPasswordStateName(CardPasswordState state) {
    switch (state) {
    case CardPasswordState::kNone:
        return "none";
    case CardPasswordState::kSet:
        return "set";
    case CardPasswordState::kUnknown:
        return "unknown";
    }
    return "unknown";
}

std::vector<ListedCard> ListCards(const DeviceCatalogue& catalogue) {
    std::vector<ListedCard> cards;
    for (const CardDevice& device : catalogue.Cards()) {
        if (device.kind != CardDevice::Kind::kBlockDevice) continue;
        ListedCard card;
        card.diskNumber = device.diskNumber;
        card.devicePath = device.devicePath;
        card.vendor = device.vendor;
        card.model = device.model;
        card.bytes = device.sectors * kSectorSize;
        // Fetched once per device, so the disk and its partitions are matched against the same
        // list.
        const std::vector<MountEntry> mounts = catalogue.MountsOf(device);
        card.mountPoints = MountPointsOf(mounts, device.devicePath);
        for (const BlockPartition& partition : device.partitions)
            card.partitions.push_back({partition.name, partition.devicePath, partition.number,
                                       partition.sectors * kSectorSize, MountPointsOf(mounts, partition.devicePath)});
        Examine(catalogue, device, card);
        cards.push_back(std::move(card));
    }
    return cards;
}
