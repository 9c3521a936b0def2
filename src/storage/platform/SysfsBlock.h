// SysfsBlock: the block devices the kernel lists under <sys>/block.
//
// For every disk <sys>/block/<name> gives "removable" (1 for removable
// media), "size" (in 512-byte sectors, whatever the device's own sector
// size), "dev" ("major:minor"), "device/vendor" and "device/model" (SCSI and
// USB readers), "device/type" and "device/name" (SD/MMC cards), and one
// sub-folder per partition holding "partition" (its number), "size" and
// "dev". Loop devices name their image in "loop/backing_file".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BlockPartition {
    std::string name;        // kernel name, e.g. "sdb1" or "mmcblk0p1"
    std::string devicePath;  // <dev>/<name>
    std::string devNumbers;  // "major:minor"
    int number = 0;          // partition number
    uint64_t sectors = 0;    // size in 512-byte sectors
};

struct BlockDisk {
    std::string name;                        // kernel name, e.g. "sdb" or "mmcblk0"
    std::string devicePath;                  // <dev>/<name>
    std::string devNumbers;                  // "major:minor"
    uint64_t sectors = 0;                    // size in 512-byte sectors; 0 when no medium is inserted
    bool removable = false;                  // "removable" is 1
    std::string vendor;                      // trimmed; empty when the kernel gives none
    std::string model;                       // trimmed; for SD/MMC cards the card's name
    std::string mmcType;                     // "SD", "MMC", "SDIO" for mmcblk devices, else empty
    std::string loopBackingFile;             // image behind a loop device, else empty
    std::vector<BlockPartition> partitions;  // in partition-number order
};

// Every disk under <sysRoot>/block, in name order; device paths are formed
// with `devRoot`. A missing or unreadable tree gives an empty list.
std::vector<BlockDisk> ScanBlockDisks(const std::string& sysRoot, const std::string& devRoot);

// True for a device that holds cards: a removable disk, or an SD card slot
// (mmcblkN, which built-in readers often report as not removable; eMMC
// storage soldered to the board reports type "MMC" and is not a card slot).
bool IsCardSlot(const BlockDisk& disk);
