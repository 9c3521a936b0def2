// CStoReader: the simple raw reader of the card jobs and the card
// preparation (which derive from it). It has the raw access of RawDevice.h
// with the CStoReader traces (seek and write texts without prefix, no open
// or read texts), and a SetDevicePointer64 that first checks the size of
// the target: an offset beyond the end (or above the largest signed 64-bit
// value) is refused without a trace and without moving; the end itself is
// allowed.
#pragma once

#include "storage/RawDevice.h"
#include "storage/platform/DeviceCatalogue.h"

class CStoReader {
public:
    explicit CStoReader(const DeviceCatalogue& catalogue = DeviceCatalogue::Process());
    virtual ~CStoReader() = default;
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;

    bool OpenDevice(int diskNumber, DeviceAccess access) { return device_.OpenDevice(diskNumber, access); }
    bool OpenVolume(const std::string& driveKey, DeviceAccess access) { return device_.OpenVolume(driveKey, access); }
    bool OpenFile(const std::string& path, DeviceAccess access) { return device_.OpenFile(path, access); }
    void Close() { device_.Close(); }
    bool IsOpen() const { return device_.IsOpen(); }

    bool SetDevicePointer64(uint64_t offset);
    bool ReadDevice(void* buffer, uint32_t count) { return device_.ReadDevice(buffer, count); }
    bool WriteDevice(const void* buffer, uint32_t count) { return device_.WriteDevice(buffer, count); }
    void ReadExactly() { device_.ReadExactly(); }
    void WillRead(uint64_t offset, uint64_t count) { device_.WillRead(offset, count); }

    std::optional<uint64_t> DiskSizeBytes() const { return device_.SizeBytes(); }
    uint64_t DevicePointer() const { return device_.DevicePointer(); }
    int LastError() const { return device_.LastError(); }
    void ClearLastError() { device_.ClearLastError(); }
    bool AccessDenied() const { return device_.AccessDenied(); }
    const std::string& WriteRefusal() const { return device_.WriteRefusal(); }

private:
    RawDevice device_;
};
