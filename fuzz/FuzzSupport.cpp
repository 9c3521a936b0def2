/*
 * Cuts a fuzzer input into length-prefixed sections, joins sections back into such an input, and
 * keeps a temporary file that the targets fill and the readers open by path. Changes to the file's
 * content go through one helper that opens the path, runs a single operation and closes it again.
 * A failed create, open, resize, write or hole punch aborts the process, as a failed check does.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

namespace {

[[noreturn]] void SystemFailure(const char* what, const std::string& path) {
    std::fprintf(stderr, "fuzz: cannot %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::abort();
}

}  // namespace

std::vector<std::span<const uint8_t>> SplitSections(std::span<const uint8_t> input, size_t count) {
    std::vector<std::span<const uint8_t>> sections(count);
    for (size_t i = 0; i < count && input.size() >= 2; ++i) {
        // The input 05 00 41 42 announces 5 bytes but holds 2, so the section is those 2 and
        // nothing is left over. The spans point into the caller's buffer, which must outlive them.
        const size_t length = std::min<size_t>(input[0] | input[1] << 8, input.size() - 2);
        sections[i] = input.subspan(2, length);
        input = input.subspan(2 + length);
    }
    return sections;
}

Bytes JoinSections(const std::vector<Bytes>& sections) {
    Bytes input;
    for (const Bytes& section : sections) {
        const size_t length = std::min<size_t>(section.size(), 0xFFFF);
        input.push_back(static_cast<uint8_t>(length));
        input.push_back(static_cast<uint8_t>(length >> 8));
        input.insert(input.end(), section.begin(), section.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return input;
}

ScratchFile::ScratchFile(const std::string& stem) {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/" + stem + "-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) SystemFailure("create", path_);
    ::close(fd);
}

ScratchFile::~ScratchFile() { ::unlink(path_.c_str()); }

template <typename Operation>
void ScratchFile::WithDescriptor(const char* what, Operation operation) {
    // O_CREAT brings back a file removed since the last operation; there is no O_TRUNC, so a write
    // keeps the bytes around it.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) SystemFailure("open", path_);
    // The operation must leave errno as its failing call set it, because SystemFailure prints it.
    if (!operation(fd)) SystemFailure(what, path_);
    ::close(fd);
}

void ScratchFile::Clear() { Resize(0); }

void ScratchFile::Resize(uint64_t size) {
    WithDescriptor("resize", [size](int fd) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; });
}

void ScratchFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    WithDescriptor("write", [&](int fd) {
        while (!bytes.empty()) {
            const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            // pwrite may take only part of the span, so span and offset advance together.
            bytes = bytes.subspan(static_cast<size_t>(written));
            offset += static_cast<uint64_t>(written);
        }
        return true;
    });
}

void ScratchFile::Replace(std::span<const uint8_t> bytes) {
    // Without this, the tail of a longer earlier content would stay behind the new bytes.
    Clear();
    WriteAt(0, bytes);
}

void ScratchFile::PunchHole(uint64_t offset, uint64_t length) {
    WithDescriptor("punch a hole in", [&](int fd) {
        return ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                           static_cast<off_t>(length)) == 0;
    });
}

void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace fuzz
