/*
 * Emulates file access in memory for tests, with a position that Open resets and successful
 * transfers advance. Read, Write and Seek fail unless the file is open. Written bytes stay in the
 * shared vector after Close, so a test can inspect them or open them again.
 */
#include "TestFileIO.h"

#include <algorithm>
#include <cstring>

namespace avitest {

intptr_t MemoryFileIO::Open(const std::string&, const char* mode) {
    if (mode[0] == 'w') bytes_->clear();
    position_ = 0;
    open_ = true;
    return 1;
}

uint32_t MemoryFileIO::Read(void* buffer, uint32_t count) {
    // All or nothing: with 10 bytes and position 8, asking for 4 returns 0 and the position stays
    // 8. Testing the position first keeps the unsigned subtraction from wrapping after a seek past
    // the end.
    if (!open_ || position_ > bytes_->size() || bytes_->size() - position_ < count) return 0;
    std::memcpy(buffer, bytes_->data() + position_, count);
    position_ += count;
    return count;
}

int32_t MemoryFileIO::Write(const void* buffer, uint32_t count) {
    if (!open_ || position_ + count > writeLimit_) return -1;
    // After a seek past the end, resize fills the gap with zeros.
    if (bytes_->size() < position_ + count) bytes_->resize(position_ + count);
    std::memcpy(bytes_->data() + position_, buffer, count);
    position_ += count;
    return static_cast<int32_t>(count);
}

int64_t MemoryFileIO::Seek(int64_t offset, int origin) {
    const int64_t base = origin == kEnd       ? static_cast<int64_t>(bytes_->size())
                         : origin == kCurrent ? static_cast<int64_t>(position_)
                                              : 0;
    if (!open_ || base + offset < 0) return -1;
    position_ = static_cast<uint64_t>(base + offset);
    return static_cast<int64_t>(position_);
}

int64_t MemoryFileIO::Tell(int origin) {
    return origin == kEnd ? static_cast<int64_t>(bytes_->size()) : static_cast<int64_t>(position_);
}

int MemoryFileIO::Close() {
    open_ = false;
    return 0;
}

uint32_t SparseFileIO::Read(void* buffer, uint32_t count) {
    if (!open_ || position_ > size_ || size_ - position_ < count) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Zeros go in first, so whatever no region covers already reads as zero.
    std::memset(out, 0, count);
    const uint64_t end = position_ + count;
    for (const auto& [start, bytes] : regions_) {
        const uint64_t regionEnd = start + bytes.size();
        if (regionEnd <= position_ || start >= end) continue;
        const uint64_t from = std::max(start, position_);
        const uint64_t to = std::min(regionEnd, end);
        // For a region of 50 bytes at 100, a read of 100 at 120 copies 30 bytes from region offset
        // 20.
        std::memcpy(out + (from - position_), bytes.data() + (from - start), to - from);
    }
    position_ = end;
    return count;
}

int64_t SparseFileIO::Seek(int64_t offset, int origin) {
    if (!open_) return -1;
    if (origin == kEnd) return static_cast<int64_t>(size_);
    if (offset < 0) return -1;
    position_ = static_cast<uint64_t>(offset);
    return offset;
}

}  // namespace avitest
