// Helpers shared by the storage tests: a scratch folder per test, byte
// patterns with known content, captured debugger traces and a fake system
// tree (sysfs, mount table, /dev) for the device catalogue.
#pragma once

#include "support/ScratchDir.h"

#include "storage/platform/DeviceCatalogue.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace storage_test {

using orb_test::ScratchDir;

// The byte at `offset` of a pattern file: differs between neighbouring
// bytes and between sectors.
uint8_t PatternByte(uint64_t offset);

// Writes a pattern file of `size` bytes.
void WritePatternFile(const std::string& path, uint64_t size);

// Reads `count` bytes at `offset` of a file with an independent reader.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, size_t count);

// Overwrites bytes of a file at `offset`.
void PatchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);

// Debugger traces (standard error with ORBPLAYER_TRACE=1, which the test
// programs set before anything traces) written while the object lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    // Ends the capture (once) and returns what was written.
    std::string Text();

private:
    bool capturing_ = true;
    std::string text_;
};

// A system tree under a scratch folder: <root>/sys/block/..., <root>/mounts
// and <root>/dev.
class FakeSystem {
public:
    struct Disk {
        std::string name;
        bool removable = true;
        uint64_t sectors = 0;
        std::string dev;  // "major:minor"
        std::string vendor;
        std::string model;
        std::string mmcType;  // device/type of an SD/MMC disk
    };

    explicit FakeSystem(const std::filesystem::path& root);

    void AddDisk(const Disk& disk);
    void AddPartition(const std::string& disk, const std::string& name, int number, uint64_t sectors,
                      const std::string& dev);
    void RemoveDisk(const std::string& name);
    void SetLoopBackingFile(const std::string& loop, const std::string& file);
    void SetMounts(const std::string& text);

    SystemPaths Paths() const;
    std::string DevicePath(const std::string& name) const;

private:
    std::filesystem::path root_;
};

}  // namespace storage_test
