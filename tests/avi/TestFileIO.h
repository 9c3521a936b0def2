// A test-only FileIOInstance: a byte vector in memory, with an optional write
// failure (ordinary files and card windows use DiskFileIO and QDiskFileIO).
#pragma once

#include "storage/FileIOInstance.h"

#include <cstdint>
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

}  // namespace avitest
