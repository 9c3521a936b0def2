// PcAvi: AVI files as the PC side holds them, laid out the way the player's
// backup writes them.
//
//   0    "RIFF" size "AVI ", "LIST" 300 "hdrl", "avih" 56 (flags 0x10)
//   88   video "strl" (48-byte "strh" "vids"/"MJPG", scale = µs per frame,
//        rate 1000000; 40-byte "strf")
//   204  audio "strl" (48-byte "strh" "auds"; 16-byte PCM "strf": 16160 Hz,
//        16-bit mono)
//   296  "LIST" 16 "odml" "dmlh" 4 total frames
//   320  "LIST" size "movi"; from 332 the chunks: "00db" (size rounded up to
//        a multiple of 4) and after every fps frames "01wb" with one second of
//        PCM (32320 bytes), optionally followed by a "USR1" user block that the
//        chunk size does not count
//   then "idx1" (video flags 0x12, audio flags 0, offsets from the "movi" tag)
//   behind the RIFF, unpadded: "gps1", "gsrh" (7 bytes: length, X, Y, Z
//   sensitivity) + "gsr1", "iqdh" (12-byte IQ head) + "iqd1", and "kvh1" (the
//   36-byte vendor header), each only when it has data.
#pragma once

#include "mkcard/MediaSource.h"
#include "mkcard/Recording.h"

#include <array>
#include <cstdint>
#include <string>

namespace mkcard {

constexpr int kPcmChunkBytes = kAudioSampleRate * 2;  // 32320

// The 36-byte vendor header ("0040" + the card table entry the backup copies).
struct VendorHeaderSpec {
    uint8_t status = 'P';
    uint8_t tablePosition = 0;  // byte 16 (0 in backups)
    uint16_t clusterHigh = 0;   // bytes 24..25 in backups
    uint8_t protection = 0;     // byte 26: lock flags
    uint8_t damageMark = 0;     // byte 27
    uint16_t clusterLow = 0;    // bytes 30..31 in backups
};

// Picture format code of the vendor header as the backup fills it in.
uint8_t backupFormatCode(PictureSize size);

// "0040" + entry for a recording; frames at bytes 32..35.
std::array<uint8_t, 36> vendorHeader(const RecordingSpec& spec, const VendorHeaderSpec& fields);

struct PcAviSpec {
    // Start, frames, fps, size, group, G-sensor sensitivities, side data,
    // user blocks and tone; its damage and movie-list fields are not used.
    RecordingSpec recording;
    VendorHeaderSpec vendor;
    // Bytes of the vendor header written as "kvh1": 36 (backups); fewer makes
    // an old-format file; 0 leaves "kvh1" out.
    int vendorHeaderLength = 36;
    // Write "gps1", "gsrh"/"gsr1" and "iqdh"/"iqd1" for the side data.
    bool sideChunks = true;
};

struct PcAviLayout {
    uint32_t riffSize = 0;
    uint32_t headerBytes = 320;
    std::vector<IndexEntry> index;
    uint64_t fileSize = 0;
};

PcAviLayout writePcAvi(const std::string& path, const PcAviSpec& spec, MediaSource& media);

}  // namespace mkcard
