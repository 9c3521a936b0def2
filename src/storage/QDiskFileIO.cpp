/*
 * Turns reads of any byte range inside a window into whole-sector device transfers, and passes on
 * writes that are already whole sectors. The window base plus the position gives the device
 * address, and the mutex guards these together with the handle and the sector cache. The card
 * reader takes its own lock first and this file's second, so Open and Close call it only with the
 * file's mutex released.
 */
#include "storage/QDiskFileIO.h"

#include "app/DebugPrint.h"
#include "storage/QDiskSystem.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A bounce buffer larger than this is released after the read that needed it.
constexpr size_t kKeptBounceBytes = 1 << 20;

}  // namespace

QDiskFileIO::QDiskFileIO() : QDiskFileIO(QDiskSystem::Process()) {}

QDiskFileIO::QDiskFileIO(QDiskSystem& card) : card_(card), device_(RawTraceStyle::kQDiskFileIO, card.Catalogue()) {}

// Takes the file off the card reader's list, which holds a plain pointer to it.
QDiskFileIO::~QDiskFileIO() { Close(); }

intptr_t QDiskFileIO::Open(const std::string& name, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) return 0;
    // Leaving the list first keeps the file from being listed twice. The mutex is not held here
    // because OpenByName calls back into OpenWindowOnCard, which locks it.
    Close();
    return card_.OpenByName(name, *this, mode[0]) == 0 ? 1 : 0;
}

bool QDiskFileIO::OpenWindowOnCard(int diskNumber, uint64_t base, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    cacheValid_ = false;
    if (!device_.OpenDevice(diskNumber, DeviceAccess::kReadWrite)) return false;
    windowBase_ = base;
    windowSize_ = size;
    position_ = 0;
    listed_ = true;
    return true;
}

// Does not call CloseFile: the card reader empties its list itself. With listed_ cleared, a later
// Close does not call the card reader either.
void QDiskFileIO::CloseForCard() {
    std::lock_guard<std::mutex> lock(mutex_);
    device_.Close();
    cacheValid_ = false;
    listed_ = false;
}

// The window is left as it was; on a new object its size is 0, so reads fail until SetWindow is
// called.
bool QDiskFileIO::OpenDevice(int diskNumber, DeviceAccess access) {
    Close();
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.OpenDevice(diskNumber, access);
}

bool QDiskFileIO::OpenVolume(const std::string& driveKey, DeviceAccess access) {
    Close();
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.OpenVolume(driveKey, access);
}

bool QDiskFileIO::OpenFile(const std::string& path, DeviceAccess access) {
    Close();
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.OpenFile(path, access);
}

// The cache may stay valid because it is keyed by device address, not by window position.
void QDiskFileIO::SetWindow(uint64_t base, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    windowBase_ = base;
    windowSize_ = size;
    position_ = 0;
}

uint32_t QDiskFileIO::Read(void* buffer, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count == 0) return 0;
    if (position_ + count > windowSize_) {
        DebugTrace("QDiskFileIO::Read - %u bytes at %llu run past the window of %u bytes\n", count,
                   static_cast<unsigned long long>(position_), windowSize_);
        return 0;
    }
    if (!ReadLocked(static_cast<uint8_t*>(buffer), count)) return 0;
    position_ += count;
    return count;
}

bool QDiskFileIO::ReadLocked(uint8_t* buffer, uint32_t count) {
    const uint64_t absolute = windowBase_ + position_;
    // With 512-byte sectors, address 1000 and count 100 give rem 488, aligned 512 and span 1024:
    // two sectors, with the wanted bytes starting at 488.
    const uint64_t rem = absolute % kSectorSize;
    const uint64_t aligned = absolute - rem;
    const uint64_t span = (rem + count + kSectorSize - 1) / kSectorSize * kSectorSize;

    if (cacheValid_ && cachedAddress_ == aligned && rem + count <= kSectorSize) {
        std::memcpy(buffer, cache_.data() + rem, count);
        return true;
    }
    if (!device_.SetDevicePointer64(aligned)) return false;
    if (rem == 0 && count % kSectorSize == 0) return device_.ReadDevice(buffer, count);
    if (span == kSectorSize) {
        // Cleared before the read, since a failed read may leave the cache partly overwritten.
        cacheValid_ = false;
        if (!device_.ReadDevice(cache_.data(), kSectorSize)) return false;
        cacheValid_ = true;
        cachedAddress_ = aligned;
        std::memcpy(buffer, cache_.data() + rem, count);
        return true;
    }
    // ReadDevice takes a 32-bit length, and rounding up to whole sectors can push a count near 4
    // GiB past it.
    if (span > UINT32_MAX) return false;
    try {
        bounce_.resize(span);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool ok = device_.ReadDevice(bounce_.data(), static_cast<uint32_t>(span));
    if (ok) std::memcpy(buffer, bounce_.data() + rem, count);
    if (bounce_.size() > kKeptBounceBytes) std::vector<uint8_t>().swap(bounce_);
    return ok;
}

int32_t QDiskFileIO::Write(const void* buffer, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count above INT32_MAX could not be returned as a positive result.
    if (count > static_cast<uint32_t>(INT32_MAX) || position_ + count > windowSize_) return -1;
    const uint64_t absolute = windowBase_ + position_;
    // A card is written in whole sectors only.
    if (absolute % kSectorSize != 0 || count % kSectorSize != 0) {
        DebugTrace("QDiskFileIO::Write - %u bytes at %llu are not whole sectors\n", count,
                   static_cast<unsigned long long>(absolute));
        return -1;
    }
    if (!device_.SetDevicePointer64(absolute) || !device_.WriteDevice(buffer, count)) return -1;
    // Both addresses are sector-aligned here, so testing the cached sector's start is enough to
    // tell whether it was overwritten.
    if (cacheValid_ && cachedAddress_ >= absolute && cachedAddress_ < absolute + count) cacheValid_ = false;
    position_ += count;
    return static_cast<int32_t>(count);
}

int64_t QDiskFileIO::Seek(int64_t offset, int origin) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (origin == kEnd) return windowSize_;
    if (offset < 0) return -1;
    // A position past the window's end is accepted here; the next Read or Write refuses it.
    position_ = static_cast<uint64_t>(offset);
    return offset;
}

int64_t QDiskFileIO::Tell(int origin) {
    std::lock_guard<std::mutex> lock(mutex_);
    return origin == kEnd ? static_cast<int64_t>(windowSize_) : static_cast<int64_t>(position_);
}

int QDiskFileIO::Close() {
    bool wasListed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_.Close();
        cacheValid_ = false;
        std::vector<uint8_t>().swap(bounce_);
        wasListed = std::exchange(listed_, false);
    }
    // Called after the mutex is released: Reset holds the card reader's lock while it waits for
    // this one, so the opposite order could deadlock.
    if (wasListed) card_.CloseFile(*this);
    return 0;
}

bool QDiskFileIO::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.IsOpen();
}

uint64_t QDiskFileIO::Position() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return position_;
}

int QDiskFileIO::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.LastError();
}

int QDiskFileIO::AtEnd() const { return 0; }

uint64_t QDiskFileIO::WindowBase() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windowBase_;
}

uint32_t QDiskFileIO::WindowSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windowSize_;
}

uint64_t QDiskFileIO::DeviceReadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.DeviceReadCount();
}
