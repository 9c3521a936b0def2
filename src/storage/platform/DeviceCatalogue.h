// DeviceCatalogue: the cards the program can open.
//
// A card is either a removable block device (a disk whose sysfs "removable"
// is 1, or an SD slot "mmcblkN", see SysfsBlock.h) with a medium inserted, or
// a card image file registered by path. Every entry has
//   - a disk number: its index in the catalogue, the N of "car2://N";
//   - a drive key: what the user picks, standing in for a drive letter (the
//     device path of a block device, the canonical path of an image);
//   - the device path opened for raw access, its size in 512-byte sectors,
//     vendor/model and partitions.
// Numbers stay fixed for the life of the catalogue: a device that disappears
// keeps its number (and is no longer listed), and comes back under it.
//
// Raw writes go only to a card. CheckRawWrite tells, before a byte is
// written, whether a target may be written: an image file that no mounted
// loop device uses, or a card-slot block device none of whose partitions is
// mounted. Anything else is refused with a message naming the reason (and
// the mount point).
//
// The sysfs root, the mount table and the /dev folder are injectable so that
// tests can describe devices with a fake tree. All operations may be called
// from any thread.
#pragma once

#include "storage/platform/MountTable.h"
#include "storage/platform/SysfsBlock.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

struct SystemPaths {
    std::string sysRoot = "/sys";
    std::string mountsFile = "/proc/self/mounts";
    std::string devRoot = "/dev";
};

struct CardDevice {
    enum class Kind { kBlockDevice, kImageFile };

    int diskNumber = -1;
    Kind kind = Kind::kBlockDevice;
    std::string driveKey;
    std::string devicePath;
    uint64_t sectors = 0;
    std::string vendor;
    std::string model;
    std::string devNumbers;                  // "major:minor" of a block device
    std::vector<BlockPartition> partitions;  // of a block device
};

// What opening a card by its drive key needs: the whole disk, which
// partition the key named (0 for the whole disk or an image) and the size
// at the time of the resolution.
struct DriveResolution {
    int diskNumber = -1;
    int partitionNumber = 0;
    uint64_t sectors = 0;
    std::string devicePath;  // the whole disk
    std::string volumePath;  // the partition the key named, else the whole disk
};

struct RawWriteCheck {
    bool allowed = false;
    int error = 0;       // EBUSY when something is mounted, ENODEV when the target is no card
    std::string reason;  // why the write is refused; empty when allowed
};

// True for the platform errors that mean "access denied".
bool IsAccessDenied(int error);

class DeviceCatalogue {
public:
    // Scans the block devices at once.
    explicit DeviceCatalogue(SystemPaths paths = SystemPaths{});

    // The program's catalogue, scanned from the real system on first use.
    static DeviceCatalogue& Process();

    // Scans the block devices again; registered images stay.
    void Refresh();

    // Registers a card image (an existing regular file) and returns its disk
    // number; registering the same file again returns the same number. On
    // failure returns -1 and, when `error` is given, says why.
    int RegisterImage(const std::string& path, std::string* error = nullptr);

    // The cards present now, in disk-number order.
    std::vector<CardDevice> Cards() const;

    // The card with this disk number, if it is present.
    std::optional<CardDevice> Entry(int diskNumber) const;

    // Resolves a drive key (or the path of one of a card's partitions, or
    // any path naming a registered image) to its disk. Fails for unknown keys
    // and for cards that are gone.
    std::optional<DriveResolution> ResolveDrive(const std::string& driveKey) const;

    // The mount-table entries that use the card: its device, its partitions,
    // or for an image the loop devices (and their partitions) backed by it.
    std::vector<MountEntry> MountsOf(const CardDevice& card) const;

    // Whether raw writes may go to the open target `path` whose file status
    // is `status`.
    RawWriteCheck CheckRawWrite(const std::string& path, const struct stat& status) const;

private:
    struct Slot {
        CardDevice device;
        bool present = false;
    };

    std::vector<MountEntry> MountsOfImage(const std::string& imagePath) const;
    std::vector<MountEntry> MountsOfDisk(const BlockDisk& disk) const;
    int PlaceLocked(CardDevice device);

    const SystemPaths paths_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
};
