/*
 * Two byte stores answer the same open, read, write, seek, tell and close calls: one keeps its
 * bytes in a shared vector, the other works on a stretch of a file that begins at byte base_. Both
 * ignore the path given to Open and look only at the first letter of the mode. Open has to come
 * first, as it sets the position to 0. Reads and writes then advance that position by the full
 * count, and a request that is not met in full leaves it where it was.
 */
#include "TestFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avitest {

intptr_t MemoryFileIO::Open(const std::string&, const char* mode) {
    if (mode[0] == 'w') bytes_->clear();
    position_ = 0;
    open_ = true;
    return 1;
}

uint32_t MemoryFileIO::Read(void* buffer, uint32_t count) {
    // With 10 bytes stored and the position at 8, a read of 4 returns 0 and the position stays 8.
    // Seek may go beyond the end, so that case is tested before the subtraction, which is unsigned
    // and would wrap to a huge number.
    if (!open_ || position_ > bytes_->size() || bytes_->size() - position_ < count) return 0;
    std::memcpy(buffer, bytes_->data() + position_, count);
    position_ += count;
    return count;
}

int32_t MemoryFileIO::Write(const void* buffer, uint32_t count) {
    if (!open_ || position_ + count > writeLimit_) return -1;
    // A write behind the end fills the gap with zeros: 2 bytes written at position 6 of an empty
    // vector make it 8 bytes long.
    if (bytes_->size() < position_ + count) bytes_->resize(position_ + count);
    std::memcpy(bytes_->data() + position_, buffer, count);
    position_ += count;
    return static_cast<int32_t>(count);
}

int64_t MemoryFileIO::Seek(int64_t offset, int origin) {
    const int64_t base = origin == kEnd ? static_cast<int64_t>(bytes_->size())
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

FileWindowIO::FileWindowIO(std::string imagePath, uint64_t base, uint64_t size)
    : imagePath_(std::move(imagePath)), base_(base), requestedSize_(size) {}

FileWindowIO::~FileWindowIO() { Close(); }

intptr_t FileWindowIO::Open(const std::string&, const char* mode) {
    Close();
    fd_ = ::open(imagePath_.c_str(), mode[0] == 'r' ? O_RDONLY : O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) {
        error_ = errno;
        return 0;
    }
    struct stat info {};
    ::fstat(fd_, &info);
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    // A requested size of 0 means the rest of the file behind base_. The min keeps the unsigned
    // result from wrapping: a file of 1000 bytes with base_ 1500 gives size 0.
    size_ = requestedSize_ != 0 ? requestedSize_ : fileSize - std::min(fileSize, base_);
    position_ = 0;
    return 1;
}

uint32_t FileWindowIO::Read(void* buffer, uint32_t count) {
    if (fd_ < 0) return 0;
    const ssize_t got = ::pread(fd_, buffer, count, static_cast<off_t>(base_ + position_));
    if (got != static_cast<ssize_t>(count)) {
        error_ = got < 0 ? errno : EIO;
        return 0;
    }
    position_ += count;
    return count;
}

int32_t FileWindowIO::Write(const void* buffer, uint32_t count) {
    if (fd_ < 0 || ::pwrite(fd_, buffer, count, static_cast<off_t>(base_ + position_)) != count) return -1;
    position_ += count;
    size_ = std::max(size_, position_);
    return static_cast<int32_t>(count);
}

int64_t FileWindowIO::Seek(int64_t offset, int origin) {
    if (fd_ < 0) return -1;
    if (origin == kEnd) return static_cast<int64_t>(size_);
    if (offset < 0) return -1;
    position_ = static_cast<uint64_t>(offset);
    return offset;
}

int64_t FileWindowIO::Tell(int origin) {
    return origin == kEnd ? static_cast<int64_t>(size_) : static_cast<int64_t>(position_);
}

int FileWindowIO::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return 0;
}

}  // namespace avitest
