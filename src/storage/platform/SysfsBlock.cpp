/*
 * Builds a list of disks and their partitions from the small text files the kernel keeps in one
 * folder per block device. The scan fills one record per folder, reads the partition sub-folders
 * along the way and sorts the result, because a directory iterator promises no order. Attributes
 * that are absent become empty strings or 0 instead of errors, so the same code serves SCSI,
 * SD/MMC and loop devices. The card-slot test works on a filled record alone and reads no files.
 */
#include "storage/platform/SysfsBlock.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadTrimmed(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    const char* blanks = " \t\r\n";
    size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    size_t last = value.find_last_not_of(blanks);
    return value.substr(first, last - first + 1);
}

// The whole text must be one decimal number: empty text, a trailing character as in "12k" or a
// value beyond 64 bits gives 0.
uint64_t ReadNumber(const fs::path& path) {
    std::string text = ReadTrimmed(path);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

std::vector<BlockPartition> ReadPartitions(const fs::path& diskDir, const std::string& devRoot) {
    std::vector<BlockPartition> partitions;
    std::error_code error;
    for (const fs::directory_entry& child : fs::directory_iterator(diskDir, error)) {
        // A disk's folder also holds sub-folders that are no partitions, such as "device"; the
        // "partition" file tells them apart.
        if (!fs::exists(child.path() / "partition", error)) continue;
        BlockPartition partition;
        partition.name = child.path().filename().string();
        partition.devicePath = devRoot + "/" + partition.name;
        partition.devNumbers = ReadTrimmed(child.path() / "dev");
        // Clamped while still 64 bits wide, so the cast to int cannot overflow.
        partition.number = static_cast<int>(std::min<uint64_t>(ReadNumber(child.path() / "partition"), 0x7FFFFFFF));
        partition.sectors = ReadNumber(child.path() / "size");
        partitions.push_back(std::move(partition));
    }
    // Sorting by number puts "sdb2" before "sdb10", which sorting by name would not.
    std::sort(partitions.begin(), partitions.end(),
              [](const BlockPartition& a, const BlockPartition& b) { return a.number < b.number; });
    return partitions;
}

// An SD/MMC slot's disk is "mmcblk" and a number; "mmcblk0boot0" and the
// like are hardware partitions of soldered eMMC storage.
bool IsMmcDiskName(const std::string& name) {
    const std::string prefix = "mmcblk";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<BlockDisk> ScanBlockDisks(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<BlockDisk> disks;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(sysRoot) / "block", error)) {
        const fs::path dir = entry.path();
        BlockDisk disk;
        disk.name = dir.filename().string();
        disk.devicePath = devRoot + "/" + disk.name;
        disk.devNumbers = ReadTrimmed(dir / "dev");
        disk.sectors = ReadNumber(dir / "size");
        disk.removable = ReadTrimmed(dir / "removable") == "1";
        disk.vendor = ReadTrimmed(dir / "device" / "vendor");
        disk.model = ReadTrimmed(dir / "device" / "model");
        // Where there is no "model" file, the "name" file supplies the text.
        if (disk.model.empty()) disk.model = ReadTrimmed(dir / "device" / "name");
        if (IsMmcDiskName(disk.name)) disk.mmcType = ReadTrimmed(dir / "device" / "type");
        disk.loopBackingFile = ReadTrimmed(dir / "loop" / "backing_file");
        disk.partitions = ReadPartitions(dir, devRoot);
        disks.push_back(std::move(disk));
    }
    std::sort(disks.begin(), disks.end(), [](const BlockDisk& a, const BlockDisk& b) { return a.name < b.name; });
    return disks;
}

bool IsCardSlot(const BlockDisk& disk) {
    // The "removable" flag is not consulted here. An empty type, left when the file could not be
    // read, also counts as a card slot.
    if (IsMmcDiskName(disk.name)) return disk.mmcType != "MMC";
    return disk.removable;
}
