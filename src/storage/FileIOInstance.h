// FileIOInstance: the byte-stream interface through which the AVI reader and
// writer see a recording, either a window onto a card (QDiskFileIO) or an
// ordinary file on the PC (DiskFileIO).
//
// Results follow one convention for every implementation:
//   Open   non-zero on success, 0 on failure
//   Read   the byte count asked for on success, 0 on failure (never partial)
//   Write  the byte count on success, -1 on failure
//   Seek   the new position, -1 on failure
//   Tell   the position; with origin 2 (end) the total length
#pragma once

#include <cstdint>
#include <string>

class FileIOInstance {
public:
    enum Origin { kBegin = 0, kCurrent = 1, kEnd = 2 };

    virtual ~FileIOInstance() = default;

    virtual intptr_t Open(const std::string& path, const char* mode) = 0;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell(int origin) = 0;
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual uint64_t Position() const = 0;
    virtual int LastError() const = 0;
    virtual int AtEnd() const = 0;
};
