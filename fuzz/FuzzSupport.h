// Helpers of the fuzz targets: inputs split into sections, scratch files the
// readers open by path, and checks that stop the fuzzer with a report.
//
// A sectioned input is a sequence of {16-bit little-endian length, that many
// bytes}; the last section may be cut short by the end of the input, and the
// sections the input does not reach are empty. The seed maker writes its
// seeds with JoinSections, so every seed is a well-formed starting point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// The first `count` sections of an input.
std::vector<std::span<const uint8_t>> SplitSections(std::span<const uint8_t> input, size_t count);

// The input whose sections are `sections` (each cut to 65535 bytes).
Bytes JoinSections(const std::vector<Bytes>& sections);

// A file under $TMPDIR (or /tmp) that lives as long as the object. Holes
// read as zeros, so a large sparse image costs only the bytes written. Each
// operation opens the path anew, so others may replace the file meanwhile.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Drops every byte (size 0).
    void Clear();
    // Sets the size; growing adds a hole.
    void Resize(uint64_t size);
    // Writes `bytes` at `offset`, growing the file as needed.
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // The file holds exactly `bytes`.
    void Replace(std::span<const uint8_t> bytes);
    // Turns `length` bytes at `offset` back into a hole (zeros).
    void PunchHole(uint64_t offset, uint64_t length);

private:
    // Runs `operation` on a descriptor of the file open for writing.
    template <typename Operation>
    void WithDescriptor(const char* what, Operation operation);

    std::string path_;
};

// Reports a broken expectation of a target and aborts, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] void Fail(const char* what, const char* file, int line);

}  // namespace fuzz

#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))
