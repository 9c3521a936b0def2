// Records that the AVI reader hands out: one video frame, one audio chunk
// (with its user block), one raw chunk, and all user blocks of a recording.
//
// A record reads into a ChunkBuffer, which is either memory the caller lends
// (a place in a ring, say) or memory of its own that grows to the chunk size.
// Records own everything they point to, so releasing one is destroying it.
#pragma once

#include "container/AviFormat.h"

#include <cstdint>
#include <span>
#include <vector>

// Where a record's data goes.
class ChunkBuffer {
public:
    // Reads go to `data` (capacity bytes) from now on; chunks that do not
    // fit come back empty.
    void Borrow(uint8_t* data, uint32_t capacity);

    // Makes room for `size` bytes: own memory grows, lent memory must
    // already be large enough. False when it cannot hold them.
    bool Reserve(uint32_t size);

    uint8_t* data() { return borrowed_ != nullptr ? borrowed_ : owned_.data(); }
    const uint8_t* data() const { return borrowed_ != nullptr ? borrowed_ : owned_.data(); }
    uint32_t capacity() const {
        return borrowed_ != nullptr ? borrowedCapacity_ : static_cast<uint32_t>(owned_.size());
    }

private:
    uint8_t* borrowed_ = nullptr;
    uint32_t borrowedCapacity_ = 0;
    std::vector<uint8_t> owned_;
};

// Video frame flag: the frame is a key frame (MJPEG: from "idx1"; H.264: the
// frame starts an IDR picture).
inline constexpr uint32_t kFrameKeyFlag = 0x10;

struct AviVideoFrame {
    VideoFormatRecord format;
    uint32_t size = 0;  // bytes of compressed picture in `buffer`; 0 for an empty frame
    ChunkBuffer buffer;
    int64_t timestamp = 0;  // nanoseconds from the start of the recording
    uint32_t number = 0;    // video frame counter when the frame was read
    uint32_t flags = 0;

    std::span<const uint8_t> Data() const { return {buffer.data(), size}; }
};

// Largest user block payload; longer "USR1" lengths are not user blocks.
inline constexpr uint32_t kMaxUserBlockLength = 498;
// Header the reader puts in front of a delivered user block:
// {audio chunk number, 12, length}, three 32-bit words.
inline constexpr uint32_t kUserBlockHeaderSize = 12;

struct AviAudioFrame {
    AudioFormatRecord format;
    uint32_t size = 0;           // bytes of audio data at the start of `buffer`
    ChunkBuffer buffer;          // audio data, then the user block (if any)
    uint32_t userBlockSize = 0;  // header + payload, 0 when the chunk had none
    int64_t timestamp = 0;       // nanoseconds; one audio chunk is one second

    std::span<const uint8_t> Data() const { return {buffer.data(), size}; }
    std::span<const uint8_t> UserBlock() const { return {buffer.data() + size, userBlockSize}; }
};

struct AviChunk {
    uint32_t id = 0;
    uint32_t size = 0;
    ChunkBuffer buffer;

    std::span<const uint8_t> Data() const { return {buffer.data(), size}; }
};

// All user blocks of a recording: one reference per block into one buffer
// holding them back to back.
struct UserBlockRef {
    uint32_t audioChunk = 0;  // number of the audio chunk the block follows
    uint32_t offset = 0;      // where its payload starts in UserBlocks::data
    uint32_t length = 0;      // payload bytes; 0 when it could not be read
};

struct UserBlocks {
    std::vector<UserBlockRef> index;
    std::vector<uint8_t> data;
};
