#include "storage/platform/DeviceCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

// A device node as the mount table may name it.
struct DeviceName {
    std::string path;
    std::string devNumbers;
};

std::string DevNumbersOf(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// True when the mount source names one of the devices: by path, by the path
// a link resolves to (/dev/disk/by-uuid/...), or by device number.
bool SourceIsOneOf(const std::string& source, const std::vector<DeviceName>& devices) {
    const std::string resolved = RealPath(source);
    std::string numbers;
    struct stat status {};
    if (!source.empty() && source[0] == '/' && ::stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
        numbers = DevNumbersOf(status.st_rdev);
    }
    return std::any_of(devices.begin(), devices.end(), [&](const DeviceName& device) {
        return source == device.path || (!resolved.empty() && resolved == device.path) ||
               (!numbers.empty() && numbers == device.devNumbers);
    });
}

std::vector<DeviceName> NamesOf(const std::string& path, const std::string& devNumbers,
                                const std::vector<BlockPartition>& partitions) {
    std::vector<DeviceName> names{{path, devNumbers}};
    for (const BlockPartition& partition : partitions) names.push_back({partition.devicePath, partition.devNumbers});
    return names;
}

std::vector<MountEntry> MountsUsing(const std::string& mountsFile, const std::vector<DeviceName>& devices) {
    std::vector<MountEntry> used;
    for (MountEntry& entry : ReadMountTable(mountsFile)) {
        if (SourceIsOneOf(entry.source, devices)) used.push_back(std::move(entry));
    }
    return used;
}

std::string CanonicalPath(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? std::string() : canonical.string();
}

RawWriteCheck Refuse(const std::string& path, int error, const std::string& why) {
    return {false, error, "refusing to write to " + path + ": " + why};
}

std::string DescribeMount(const MountEntry& mount) {
    return mount.source + " is mounted on " + mount.mountPoint + "; unmount it first";
}

}  // namespace

bool IsAccessDenied(int error) { return error == EACCES || error == EPERM; }

DeviceCatalogue::DeviceCatalogue(SystemPaths paths) : paths_(std::move(paths)) { Refresh(); }

DeviceCatalogue& DeviceCatalogue::Process() {
    static DeviceCatalogue catalogue;
    return catalogue;
}

int DeviceCatalogue::PlaceLocked(CardDevice device) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].device.driveKey == device.driveKey) {
            device.diskNumber = static_cast<int>(i);
            slots_[i] = {std::move(device), true};
            return static_cast<int>(i);
        }
    }
    device.diskNumber = static_cast<int>(slots_.size());
    slots_.push_back({std::move(device), true});
    return static_cast<int>(slots_.size() - 1);
}

void DeviceCatalogue::Refresh() {
    std::vector<BlockDisk> disks = ScanBlockDisks(paths_.sysRoot, paths_.devRoot);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& slot : slots_) {
        if (slot.device.kind == CardDevice::Kind::kBlockDevice) slot.present = false;
    }
    for (BlockDisk& disk : disks) {
        if (!IsCardSlot(disk) || disk.sectors == 0) continue;
        CardDevice device;
        device.kind = CardDevice::Kind::kBlockDevice;
        device.driveKey = disk.devicePath;
        device.devicePath = disk.devicePath;
        device.sectors = disk.sectors;
        device.vendor = std::move(disk.vendor);
        device.model = std::move(disk.model);
        device.devNumbers = std::move(disk.devNumbers);
        device.partitions = std::move(disk.partitions);
        PlaceLocked(std::move(device));
    }
}

int DeviceCatalogue::RegisterImage(const std::string& path, std::string* error) {
    const std::string canonical = CanonicalPath(path);
    struct stat status {};
    if (canonical.empty() || ::stat(canonical.c_str(), &status) != 0) {
        if (error) *error = "card image " + path + " cannot be found";
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        if (error) *error = "card image " + path + " is not a regular file";
        return -1;
    }
    CardDevice device;
    device.kind = CardDevice::Kind::kImageFile;
    device.driveKey = canonical;
    device.devicePath = canonical;
    device.sectors = static_cast<uint64_t>(status.st_size) / 512;
    device.model = "card image";
    std::lock_guard<std::mutex> lock(mutex_);
    return PlaceLocked(std::move(device));
}

std::vector<CardDevice> DeviceCatalogue::Cards() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<CardDevice> cards;
    for (const Slot& slot : slots_) {
        if (slot.present) cards.push_back(slot.device);
    }
    return cards;
}

std::optional<CardDevice> DeviceCatalogue::Entry(int diskNumber) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (diskNumber < 0 || static_cast<size_t>(diskNumber) >= slots_.size()) return std::nullopt;
    const Slot& slot = slots_[static_cast<size_t>(diskNumber)];
    if (!slot.present) return std::nullopt;
    return slot.device;
}

std::optional<DriveResolution> DeviceCatalogue::ResolveDrive(const std::string& driveKey) const {
    const std::string canonical = CanonicalPath(driveKey);
    std::optional<DriveResolution> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Slot& slot : slots_) {
            const CardDevice& device = slot.device;
            if (!slot.present) continue;
            if (device.driveKey == driveKey || (!canonical.empty() && device.driveKey == canonical)) {
                found = DriveResolution{device.diskNumber, 0, 0, device.devicePath, device.devicePath};
                break;
            }
            for (const BlockPartition& partition : device.partitions) {
                if (partition.devicePath == driveKey) {
                    found = DriveResolution{device.diskNumber, partition.number, 0, device.devicePath,
                                            partition.devicePath};
                    break;
                }
            }
            if (found) break;
        }
    }
    if (!found) return std::nullopt;

    // The size as the device reports it now: a card that is gone, or whose
    // reader has no medium any more, does not resolve.
    struct stat status {};
    if (::stat(found->devicePath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        found->sectors = static_cast<uint64_t>(status.st_size) / 512;
        return found;
    }
    for (const BlockDisk& disk : ScanBlockDisks(paths_.sysRoot, paths_.devRoot)) {
        if (disk.devicePath == found->devicePath && disk.sectors > 0) {
            found->sectors = disk.sectors;
            return found;
        }
    }
    return std::nullopt;
}

std::vector<MountEntry> DeviceCatalogue::MountsOfImage(const std::string& imagePath) const {
    std::vector<DeviceName> loops;
    for (const BlockDisk& disk : ScanBlockDisks(paths_.sysRoot, paths_.devRoot)) {
        if (!disk.loopBackingFile.empty() && disk.loopBackingFile == imagePath) {
            std::vector<DeviceName> names = NamesOf(disk.devicePath, disk.devNumbers, disk.partitions);
            loops.insert(loops.end(), names.begin(), names.end());
        }
    }
    if (loops.empty()) return {};
    return MountsUsing(paths_.mountsFile, loops);
}

std::vector<MountEntry> DeviceCatalogue::MountsOfDisk(const BlockDisk& disk) const {
    return MountsUsing(paths_.mountsFile, NamesOf(disk.devicePath, disk.devNumbers, disk.partitions));
}

std::vector<MountEntry> DeviceCatalogue::MountsOf(const CardDevice& card) const {
    if (card.kind == CardDevice::Kind::kImageFile) return MountsOfImage(card.devicePath);
    return MountsUsing(paths_.mountsFile, NamesOf(card.devicePath, card.devNumbers, card.partitions));
}

RawWriteCheck DeviceCatalogue::CheckRawWrite(const std::string& path, const struct stat& status) const {
    if (S_ISREG(status.st_mode)) {
        const std::string canonical = CanonicalPath(path);
        std::vector<MountEntry> mounts = MountsOfImage(canonical.empty() ? path : canonical);
        if (!mounts.empty()) return Refuse(path, EBUSY, "the image is in use: " + DescribeMount(mounts.front()));
        return {true, 0, {}};
    }
    if (!S_ISBLK(status.st_mode)) return Refuse(path, ENODEV, "it is neither a block device nor a regular file");

    const std::string numbers = DevNumbersOf(status.st_rdev);
    for (const BlockDisk& disk : ScanBlockDisks(paths_.sysRoot, paths_.devRoot)) {
        bool isDisk = disk.devNumbers == numbers;
        bool isPartition = std::any_of(disk.partitions.begin(), disk.partitions.end(),
                                       [&](const BlockPartition& p) { return p.devNumbers == numbers; });
        if (!isDisk && !isPartition) continue;
        if (!IsCardSlot(disk)) {
            return Refuse(path, ENODEV, disk.devicePath + " is not a removable card device");
        }
        std::vector<MountEntry> mounts = MountsOfDisk(disk);
        if (!mounts.empty()) return Refuse(path, EBUSY, DescribeMount(mounts.front()));
        return {true, 0, {}};
    }
    return Refuse(path, ENODEV, "block device " + numbers + " is not listed in " + paths_.sysRoot + "/block");
}
