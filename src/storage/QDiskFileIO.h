// QDiskFileIO: a recording on the card seen through FileIOInstance, as a
// window (base, size) onto the card's device.
//
//   Open(name, mode)  mode "r" or "w" (first character only; anything else
//                     fails); the card reader (QDiskSystem) looks the name up
//                     in its recording table, opens a handle of this object's
//                     own on the card and sets the window. Non-zero on success.
//   Read(buffer, n)   n bytes at the window position, or 0 (never partial).
//                     A request that would run past the window's end fails:
//                     no byte beyond the window (the next slot) is returned.
//                     Device reads go through a one-sector cache:
//                       - a request inside the cached sector needs no device read;
//                       - a sector-aligned request of whole sectors is read
//                         straight into the caller's buffer;
//                       - any other request reads the sectors covering it in one
//                         device read, through the cache when that is exactly
//                         one sector (the cache then holds it).
//   Write(buffer, n)  n bytes at window base + position, then the position
//                     advances; refused (-1) past the window's end.
//   Seek(off, origin) origin kEnd gives the window size and moves nothing;
//                     any other origin sets the position to `off` (absolute,
//                     also for kCurrent); a negative offset fails (-1).
//   Tell(origin)      kEnd gives the window size, else the position.
//   AtEnd             always 0.   LastError  errno of the last failure.
//   Close             closes the handle and leaves the card reader's list of
//                     open files; returns 0.
//
// Besides, the raw access of RawDevice.h, for opening a target directly
// (tests, tools) and setting a window with SetWindow.
//
// One thread uses a file at a time; the card reader may close the handle
// from another thread (QDiskSystem::Reset). The card reader must outlive
// the files created for it.
#pragma once

#include "storage/CardLayout.h"
#include "storage/FileIOInstance.h"
#include "storage/RawDevice.h"

#include <mutex>
#include <vector>

class QDiskSystem;

class QDiskFileIO : public FileIOInstance {
public:
    // A file of the program's card reader (QDiskSystem::Process()).
    QDiskFileIO();
    // A file of the given card reader.
    explicit QDiskFileIO(QDiskSystem& card);
    ~QDiskFileIO() override;
    QDiskFileIO(const QDiskFileIO&) = delete;
    QDiskFileIO& operator=(const QDiskFileIO&) = delete;

    intptr_t Open(const std::string& name, const char* mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell(int origin) override;
    int Close() override;
    bool IsOpen() const override;
    uint64_t Position() const override;
    int LastError() const override;
    int AtEnd() const override;

    bool OpenDevice(int diskNumber, DeviceAccess access);
    bool OpenVolume(const std::string& driveKey, DeviceAccess access);
    bool OpenFile(const std::string& path, DeviceAccess access);
    void SetWindow(uint64_t base, uint32_t size);

    uint64_t WindowBase() const;
    uint32_t WindowSize() const;
    // Device reads made by this file since it was created.
    uint64_t DeviceReadCount() const;

private:
    friend class QDiskSystem;

    // Called by the card reader while it holds its own lock.
    bool OpenWindowOnCard(int diskNumber, uint64_t base, uint32_t size);
    void CloseForCard();

    bool ReadLocked(uint8_t* buffer, uint32_t count);

    QDiskSystem& card_;
    mutable std::mutex mutex_;
    RawDevice device_;
    bool listed_ = false;  // in the card reader's open-file list
    uint64_t windowBase_ = 0;
    uint64_t position_ = 0;
    uint32_t windowSize_ = 0;
    Sector cache_{};
    bool cacheValid_ = false;
    uint64_t cachedAddress_ = 0;
    std::vector<uint8_t> bounce_;
};
