#include "cardprep/CardListing.h"

#include "cardprep/RecorderVolume.h"
#include "storage/CStoReader.h"

#include <system_error>

namespace {

std::string OsErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::vector<std::string> MountPointsOf(const std::vector<MountEntry>& mounts, const std::string& devicePath) {
    std::vector<std::string> points;
    for (const MountEntry& mount : mounts)
        if (mount.source == devicePath) points.push_back(mount.mountPoint);
    return points;
}

// Reads the card's layout: whether it holds a recorder card; a note when
// it cannot be read.
void Examine(const DeviceCatalogue& catalogue, const CardDevice& device, ListedCard& card) {
    CStoReader reader(catalogue);
    if (!reader.OpenDevice(device.diskNumber, DeviceAccess::kRead)) {
        card.note = "cannot read " + device.devicePath + ": " + OsErrorText(reader.LastError());
        if (reader.AccessDenied()) card.note += "; run with the rights to read the card's device (the disk group)";
        return;
    }
    const std::optional<bool> labelled = HasRecorderLabel(reader);
    if (!labelled) {
        card.note = "cannot read " + device.devicePath + ": " + OsErrorText(reader.LastError());
        return;
    }
    card.recorderCard = *labelled && LocateRecorderVolume(reader).has_value();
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

std::vector<ListedCard> ListCards(const DeviceCatalogue& catalogue, CDiskSystem& tools) {
    std::vector<ListedCard> cards;
    for (const CardDevice& device : catalogue.Cards()) {
        if (device.kind != CardDevice::Kind::kBlockDevice) continue;
        ListedCard card;
        card.diskNumber = device.diskNumber;
        card.devicePath = device.devicePath;
        card.vendor = device.vendor;
        card.model = device.model;
        card.bytes = device.sectors * kSectorSize;
        const std::vector<MountEntry> mounts = catalogue.MountsOf(device);
        card.mountPoints = MountPointsOf(mounts, device.devicePath);
        for (const BlockPartition& partition : device.partitions)
            card.partitions.push_back({partition.name, partition.devicePath, partition.number,
                                       partition.sectors * kSectorSize, MountPointsOf(mounts, partition.devicePath)});
        Examine(catalogue, device, card);
        if (card.recorderCard) {
            switch (tools.VerifyPassword(device.devicePath, "")) {
            case kCardPrepDone:
                card.password = CardPasswordState::kNone;
                break;
            case kPasswordWrong:
                card.password = CardPasswordState::kSet;
                break;
            default:
                card.note = tools.LastMessage();
                break;
            }
        }
        cards.push_back(std::move(card));
    }
    return cards;
}
