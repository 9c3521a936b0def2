// Test-only FileIOInstance implementations over memory: a byte vector (with
// an optional write failure) and a sparse large file. Ordinary files and
// card windows use DiskFileIO and QDiskFileIO.
#pragma once

#include "storage/FileIOInstance.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

// Serves one shared byte vector whatever path is opened; "w" modes empty it.
class MemoryFileIO : public FileIOInstance {
public:
    explicit MemoryFileIO(std::shared_ptr<Bytes> bytes = std::make_shared<Bytes>()) : bytes_(std::move(bytes)) {}

    // Writes fail (-1) once the file would grow past `limit` bytes.
    void FailWritesPast(uint64_t limit) { writeLimit_ = limit; }
    const std::shared_ptr<Bytes>& bytes() const { return bytes_; }

    intptr_t Open(const std::string& path, const char* mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell(int origin) override;
    int Close() override;
    bool IsOpen() const override { return open_; }
    uint64_t Position() const override { return position_; }
    int LastError() const override { return 0; }
    int AtEnd() const override { return position_ >= bytes_->size(); }

private:
    std::shared_ptr<Bytes> bytes_;
    uint64_t position_ = 0;
    uint64_t writeLimit_ = UINT64_MAX;
    bool open_ = false;
};

// A large file in memory that holds data only in some regions (a card slot
// is 128 MiB of mostly zeros); everything else reads as zeros. Read-only.
class SparseFileIO : public FileIOInstance {
public:
    using Regions = std::map<uint64_t, Bytes>;  // start offset -> bytes

    SparseFileIO(uint64_t size, Regions regions) : size_(size), regions_(std::move(regions)) {}

    intptr_t Open(const std::string&, const char* mode) override {
        open_ = mode[0] == 'r';
        position_ = 0;
        return open_ ? 1 : 0;
    }
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void*, uint32_t) override { return -1; }
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell(int origin) override {
        return origin == kEnd ? static_cast<int64_t>(size_) : static_cast<int64_t>(position_);
    }
    int Close() override {
        open_ = false;
        return 0;
    }
    bool IsOpen() const override { return open_; }
    uint64_t Position() const override { return position_; }
    int LastError() const override { return 0; }
    int AtEnd() const override { return position_ >= size_; }

private:
    uint64_t size_;
    Regions regions_;
    uint64_t position_ = 0;
    bool open_ = false;
};

}  // namespace avitest
