/*
 * Wraps one C stdio stream behind calls that are harmless while nothing is open. Open closes any
 * earlier stream first, and reads and writes treat a block as a whole, so a partial transfer
 * counts as a failure. Streams opened for writing or appending may get a larger buffer owned by
 * this object, which has to outlive the stream.
 */
#include "storage/DiskFileIO.h"

#include <climits>
#include <new>

DiskFileIO::~DiskFileIO() { Close(); }

intptr_t DiskFileIO::Open(const std::string& path, const char* mode) {
    // Runs before the mode check, so a null mode also ends the earlier stream.
    Close();
    if (mode == nullptr) return 0;
    stream_ = std::fopen(path.c_str(), mode);
    if (stream_ != nullptr && (mode[0] == 'w' || mode[0] == 'a')) {
        // Without the memory the stream keeps its default buffer.
        writeBuffer_.reset(new (std::nothrow) char[kWriteBufferBytes]);
        // setvbuf must come before any other operation on the stream, so this happens right after
        // fopen.
        if (writeBuffer_) std::setvbuf(stream_, writeBuffer_.get(), _IOFBF, kWriteBufferBytes);
    }
    return reinterpret_cast<intptr_t>(stream_);
}

uint32_t DiskFileIO::Read(void* buffer, uint32_t count) {
    if (stream_ == nullptr || count == 0) return 0;
    // Asks for one item of `count` bytes, so a short read returns 0 although the stream position
    // may have moved.
    return std::fread(buffer, count, 1, stream_) == 1 ? count : 0;
}

int32_t DiskFileIO::Write(const void* buffer, uint32_t count) {
    if (stream_ == nullptr || count == 0) return 0;
    // The result is a 32-bit count: a block that does not fit in it is refused.
    if (count > static_cast<uint32_t>(INT32_MAX)) return -1;
    if (std::fwrite(buffer, count, 1, stream_) != 1) return -1;
    // Flushing makes a failure to hand the data to the system show up in this call, not in a later
    // one.
    if (std::fflush(stream_) != 0) return -1;
    return static_cast<int32_t>(count);
}

int64_t DiskFileIO::Seek(int64_t offset, int origin) {
    if (stream_ == nullptr) return -1;
    // Any origin other than kCurrent and kEnd counts from the start.
    int whence = origin == kCurrent ? SEEK_CUR : origin == kEnd ? SEEK_END : SEEK_SET;
    if (fseeko(stream_, static_cast<off_t>(offset), whence) != 0) return -1;
    return ftello(stream_);
}

int64_t DiskFileIO::Tell(int origin) {
    if (stream_ == nullptr) return -1;
    off_t here = ftello(stream_);
    // Only kEnd asks for the length; other origins get the current position.
    if (origin != kEnd || here < 0) return here;
    if (fseeko(stream_, 0, SEEK_END) != 0) return -1;
    off_t length = ftello(stream_);
    // Measuring the length moved the stream, so the old position is restored.
    if (fseeko(stream_, here, SEEK_SET) != 0) return -1;
    return length;
}

int DiskFileIO::Close() {
    if (stream_ == nullptr) return 0;
    // fclose still writes out buffered data, so the buffer may be freed only afterwards.
    int result = std::fclose(stream_);
    stream_ = nullptr;
    writeBuffer_.reset();
    return result;
}

bool DiskFileIO::IsOpen() const { return stream_ != nullptr; }

uint64_t DiskFileIO::Position() const {
    if (stream_ == nullptr) return 0;
    off_t here = ftello(stream_);
    return here < 0 ? 0 : static_cast<uint64_t>(here);
}

int DiskFileIO::LastError() const { return stream_ ? std::ferror(stream_) : 0; }

// Set only once a read has tried to go past the end, not on merely reaching it.
int DiskFileIO::AtEnd() const { return stream_ ? std::feof(stream_) : 0; }
