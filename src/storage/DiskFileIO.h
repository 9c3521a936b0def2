// DiskFileIO: an ordinary file on the PC seen through FileIOInstance (a
// buffered C stream). Results follow FileIOInstance.h:
//   Open   closes a stream already open, then opens `path` with the C mode
//          text the caller chooses ("rb", "wb", "r+b" ...)
//   Read   one block read; the count when complete, else 0 (also without a stream)
//   Write  one block write and a flush; the count, -1 on failure, 0 for a
//          count of 0 or without a stream
//   Seek   run-time seek, then the new position; -1 on failure or without a stream
//   Tell   the position; origin kEnd gives the file length; -1 without a stream
//   Close  flushes and closes; the close result, 0 without a stream
// LastError and AtEnd are the stream's error and end flags.
//
// A stream opened for writing ("w..." or "a...") gets a buffer of
// kWriteBufferBytes, so that a Write of up to that many bytes reaches the
// file as one write call at its flush (with the C library's default buffer
// of one file-system block, a larger block goes out as three: the filled
// buffer, the whole blocks behind it and the rest). Streams opened for
// reading keep the default buffer, which suits small reads at scattered
// positions.
#pragma once

#include "storage/FileIOInstance.h"

#include <cstddef>
#include <cstdio>
#include <memory>

class DiskFileIO : public FileIOInstance {
public:
    static constexpr size_t kWriteBufferBytes = size_t{1} << 20;

    DiskFileIO() = default;
    ~DiskFileIO() override;
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    intptr_t Open(const std::string& path, const char* mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int32_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell(int origin) override;
    int Close() override;
    bool IsOpen() const override;
    uint64_t Position() const override;
    int LastError() const override;
    int AtEnd() const override;

private:
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> writeBuffer_;  // the stream's buffer while a writing stream is open
};
