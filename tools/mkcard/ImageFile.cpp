/*
 * Wraps one POSIX file descriptor for reading and writing at explicit offsets. Each object owns
 * its descriptor, and -1 marks one whose descriptor has been moved away. Reads and writes use
 * pread and pwrite, which ignore the file position, so the seeking done by dataRanges() does not
 * disturb them. System errors become MkcardError through fail().
 */
#include "mkcard/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mkcard {
namespace {

// Reads errno, so it must run before another call can change it; callers that close the file first
// save and restore the value.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw MkcardError(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

ImageFile::ImageFile(int fd, std::string path, uint64_t size) : m_fd(fd), m_path(std::move(path)), m_size(size) {}

ImageFile ImageFile::create(const std::string& path, uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create", path);
    // Extending an empty file this way leaves a hole that reads as zeros.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail("cannot set the size of", path);
    }
    return ImageFile(fd, path, size);
}

ImageFile ImageFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail("cannot query", path);
    }
    return ImageFile(fd, path, static_cast<uint64_t>(info.st_size));
}

// The source gives up its descriptor, so just one of the two objects closes it.
ImageFile::ImageFile(ImageFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_size(other.m_size) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and go on using its number.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_size = other.m_size;
    }
    return *this;
}

ImageFile::~ImageFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void ImageFile::write(uint64_t offset, std::span<const uint8_t> data) {
    // pwrite may take fewer bytes than asked or be interrupted by a signal; the loop resumes at
    // the first byte not yet written.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(m_fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write at " + std::to_string(offset + done) + " in", m_path);
        }
        done += static_cast<size_t>(n);
    }
    // A write past the end makes the file longer; one inside it leaves the size alone.
    m_size = std::max(m_size, offset + data.size());
}

void ImageFile::fill(uint64_t offset, uint64_t count, uint8_t value) {
    // One block of at most 1 MiB is reused to bound memory: 2.5 MiB go out as 1, 1 and 0.5. A
    // count of 0 writes nothing.
    const Bytes block(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)), value);
    for (uint64_t done = 0; done < count;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(count - done, block.size()));
        write(offset + done, std::span(block.data(), n));
        done += n;
    }
}

Bytes ImageFile::read(uint64_t offset, size_t count) const {
    Bytes out(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot read at " + std::to_string(offset + done) + " in", m_path);
        // pread returns 0 at the end of the file. That is an error here, so a caller gets all
        // count bytes or an exception.
        if (n == 0) throw MkcardError("read past the end of " + m_path + " at " + std::to_string(offset + done));
        done += static_cast<size_t>(n);
    }
    return out;
}

std::vector<std::pair<uint64_t, uint64_t>> ImageFile::dataRanges(uint64_t offset, uint64_t length) const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    // Ranges never reach past the known file size; an offset at or beyond it gives an empty list.
    const uint64_t end = std::min(offset + length, m_size);
    uint64_t at = offset;
    while (at < end) {
        const off_t data = ::lseek(m_fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole up to the end of the file
            fail("cannot look for data in", m_path);
        }
        if (static_cast<uint64_t>(data) >= end) break;
        // The end of a file counts as a hole, so data that runs to the end still finds one. A file
        // system that does not track holes may report everything as data.
        const off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
        if (hole < 0) fail("cannot look for holes in", m_path);
        const uint64_t stop = std::min(static_cast<uint64_t>(hole), end);
        out.emplace_back(static_cast<uint64_t>(data), stop - static_cast<uint64_t>(data));
        // The hole lies after the data found, so every round moves forward.
        at = stop;
    }
    return out;
}

}  // namespace mkcard
