// Small recordings for the reader tests, written by AVIEnc into memory.
//
// A pattern lists the chunks in file order: 'v' a video frame, 'a' an audio
// chunk. Video frame k holds 8 bytes {k, "VID!"}, audio chunk k 16 bytes
// {k, "AUD!", 0...}, so every chunk tells which one it is.
#pragma once

#include "container/AVIDec.h"
#include "container/AVIEnc.h"
#include "TestFileIO.h"

#include <map>
#include <memory>
#include <string>

namespace avitest {

struct RecordingOptions {
    uint32_t fps = 25;
    bool finish = true;  // write the index
    // User block payload lengths behind audio chunks, by audio chunk number
    // (payload byte i is i & 0xFF).
    std::map<uint32_t, uint32_t> userBlocks;
};

// `seconds` seconds of the recorder's pattern: fps frames, then one audio chunk.
std::string RecorderPattern(uint32_t fps, uint32_t seconds);

std::shared_ptr<Bytes> MakeRecording(const std::string& pattern, const RecordingOptions& options = {});

Bytes VideoPayload(uint32_t frame);
Bytes AudioPayload(uint32_t chunk);

// Number stored in a chunk made above (-1 for an empty or foreign chunk).
int64_t ChunkNumber(std::span<const uint8_t> data);

// A reader over a copy of `file`, opened in full.
struct OpenedRecording {
    explicit OpenedRecording(const Bytes& file) : io(std::make_shared<Bytes>(file)), reader(io) {}
    MemoryFileIO io;
    AVIDec reader;
};

// Offset of the first "LIST"/"movi" size field and of "idx1" in a file
// written by AVIEnc with both streams.
inline constexpr size_t kMovieListSizeAt = 324;
inline constexpr size_t kMovieStart = 332;

}  // namespace avitest
