// RawDevice: one open handle on a card (a block device or an image file),
// read and written in whole transfers at 64-bit byte positions.
//
// This is the raw access that QDiskFileIO and CStoReader share. The handle
// keeps its own device position: SetDevicePointer64 sets it, ReadDevice and
// WriteDevice transfer at it with one positioned read or write (pread,
// pwrite) and advance it. Several RawDevice objects on the same card never
// disturb each other's positions.
//
// Opening accepts block devices and regular files only (anything else fails
// with ENODEV, and a FIFO never blocks the open). A card whose write-protect
// switch makes the kernel refuse read-write opening (EROFS) is opened for
// reading; writes to it then fail.
//
// Before every write the catalogue's CheckRawWrite decides whether the
// target is a card that may be written (see DeviceCatalogue.h); a refusal
// writes no byte, logs the reason with DebugPrint and keeps it for
// WriteRefusal().
//
// Traces are debugger traces (DebugTrace). With the QDiskFileIO style:
//   "QDiskFileIO::OpenDevice - CreateFile GetLastError= %x\n" (and OpenVolume,
//   OpenFile), "QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n", and the
//   prefix "QDiskFileIO::WriteDevice - " before "repair address = %llx\n",
//   "address = %llx error=%x\n", "m_hDevice == INVALID_HANDLE_VALUE\n" and
//   "WriteDevice GetLastError= %x\n".
// With the CStoReader style the last four texts have no prefix and there are
// no open or read traces. Error values are errno values; a transfer that ends
// short (end of the device) reports EIO.
//
// A RawDevice is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DeviceCatalogue;

enum class DeviceAccess { kRead, kReadWrite };

enum class RawTraceStyle { kQDiskFileIO, kCStoReader };

class RawDevice {
public:
    RawDevice(RawTraceStyle style, const DeviceCatalogue& catalogue);
    ~RawDevice();
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    // Opens catalogue entry `diskNumber` (its whole device).
    bool OpenDevice(int diskNumber, DeviceAccess access);
    // Opens the volume a drive key names: a card partition, or the whole card.
    bool OpenVolume(const std::string& driveKey, DeviceAccess access);
    // Opens a file; with write access it is created when it does not exist.
    bool OpenFile(const std::string& path, DeviceAccess access);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Sets the device position, moved down to a sector boundary.
    bool SetDevicePointer64(uint64_t offset);
    uint64_t DevicePointer() const { return pointer_; }

    // Reads exactly `count` bytes at the device position and advances it.
    bool ReadDevice(void* buffer, uint32_t count);
    // Writes exactly `count` bytes at the device position and advances it.
    bool WriteDevice(const void* buffer, uint32_t count);

    // Size of the open target in bytes.
    std::optional<uint64_t> SizeBytes() const;

    // Hints for the kernel's reading of the open target; nothing fails.
    // ReadExactly: reads fetch what they ask for and no more (no read-ahead
    // guessed by the kernel, which on a card image would read the unused,
    // sparse rest of a slot behind a recording). WillRead: fetch `count`
    // bytes at `offset` in the background, for a read that follows soon.
    void ReadExactly();
    void WillRead(uint64_t offset, uint64_t count);

    // errno of the last failed operation (0 when none failed since the
    // handle was opened or the error was cleared).
    int LastError() const { return lastError_; }
    // Forgets the last error, so that a caller that clears it before a step
    // reads that step's own errno afterwards (0: the step made no failing call).
    void ClearLastError() { lastError_ = 0; }
    // True when the last failed open was refused for lack of permission.
    bool AccessDenied() const;
    // Why the last refused write was refused (empty when none was).
    const std::string& WriteRefusal() const { return writeRefusal_; }
    // Device reads made through this handle since it was created.
    uint64_t DeviceReadCount() const { return readCount_; }

private:
    bool OpenTraced(const char* operation, const std::string& path, DeviceAccess access, bool create);
    void TraceOpenFailure(const char* operation) const;
    const char* SeekWritePrefix() const;

    const RawTraceStyle style_;
    const DeviceCatalogue& catalogue_;
    int fd_ = -1;
    bool written_ = false;  // flushed at Close
    std::string path_;
    uint64_t pointer_ = 0;
    int lastError_ = 0;
    std::string writeRefusal_;
    uint64_t readCount_ = 0;
};
