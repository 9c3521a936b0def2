// Recording: one recording in a 128 MiB slot, laid down as the recorder
// writes it.
//
// Slot layout (offsets from the slot start):
//   0      512-byte AVI header: "RIFF"/"AVI ", "hdrl" with "avih" (frames at 48,
//          width 64, height 68), the video "strl" (56-byte "strh" "vids"/"MJPG",
//          rate = fps at 132, length at 140; 40-byte "strf"; 136-byte vendor
//          "strd" holding the start time at 310, G-sensor sensitivities at
//          317..319 and the group at 321), the audio "strl" (IMA-ADPCM, 16160 Hz,
//          block 256, 505 samples per block; its length in blocks at 408), a
//          "JUNK" filler and "LIST" L "movi" at 500..511.
//   512    the movie data: every chunk starts on a sector boundary; "00dc" video
//          chunks (JPEG data padded with zeros to a multiple of 8), and after every
//          fps video chunks one "01wb" chunk of one second of sound (8192 bytes),
//          optionally followed directly by a "USR1" user block (tag, 16-bit length,
//          data). Gaps up to the next sector boundary are zero.
//   L+500  the index sector: "JUNK" 0 (the last 8 bytes of the movie list), then
//          "idx1" N and N/16 entries {id, flags 0x10, offset from "movi", size}.
//          L is fixed when the recording starts (kRecorderMovieListSize), so the
//          index lies at the same place in every slot.
//   0x7FE8000 IQ block "KVIQ" D value records (24 bytes each)
//   0x7FF0000 G-sensor block "KVGS" D samples (8 bytes each)
//   0x7FF8000 GPS block "KVGI" D samples (32 bytes each)
// A side block without entries is not written (the slot keeps zeros there).
#pragma once

#include "mkcard/Bytes.h"
#include "mkcard/DateTime.h"
#include "mkcard/ImageFile.h"
#include "mkcard/MediaSource.h"
#include "mkcard/SideData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mkcard {

constexpr uint64_t kRecordingHeaderSize = 512;
constexpr uint64_t kIqBlockOffset = 0x7FE8000;
constexpr uint64_t kGSensorBlockOffset = 0x7FF0000;
constexpr uint64_t kGpsBlockOffset = 0x7FF8000;
constexpr uint64_t kSideBlockRoom = 0x8000;
// L: the index sector lies at 0x7F00000, 127 MiB into the slot.
constexpr uint32_t kRecorderMovieListSize = 0x7F00000 - 500;

// A "USR1" block behind audio chunk `afterAudioChunk` (0-based). Lengths 1..498
// are what the recorder writes; 0 and 499 and above make blocks a reader must
// ignore. Data byte k is (afterAudioChunk + k) & 0xFF.
struct UserBlockSpec {
    int afterAudioChunk = 0;
    int length = 0;
};

// Damage the recorder leaves behind, each off by default.
struct RecordingDamage {
    // Power cut: no index (the index sector stays zero) and the header keeps
    // 0 frames, flags 0 and stream lengths 0.
    bool noIndex = false;
    // The movie list ends where this frame's chunk starts (the index is written
    // there), so the index entries from this frame on point behind the movie data.
    std::optional<int> movieListCutAtFrame;
    // This frame's chunk starts 16 bytes past a sector boundary (its index entry
    // points at it correctly, so the entry is off the recorder's sector grid).
    std::optional<int> misalignedFrame;
    // This frame's index entry points at the previous frame's chunk (the chunk
    // is written once, the picture shows the previous frame's number).
    std::optional<int> duplicateFrame;
    // In this second (0-based) the audio chunk follows shortSecondFrames video
    // chunks instead of fps; the following seconds are whole again.
    std::optional<int> shortSecond;
    int shortSecondFrames = 23;
};

struct RecordingSpec {
    DateTime start;
    int frames = 30;
    int fps = 30;  // 15, 25 or 30
    PictureSize size{640, 480};
    int group = 0;  // 0..255
    std::array<uint8_t, 3> gsensorSensitivity{10, 10, 10};
    std::vector<GpsSample> gps;
    std::vector<GSensorSample> gsensor;
    std::vector<IqRecord> iq;
    uint32_t iqHeadValue = 0x00180001;  // the IQ head's third 32-bit word
    std::vector<UserBlockSpec> userBlocks;
    double toneHz = 1000;
    int toneAmplitude = 8000;
    // L. The recorder fixes it when recording starts; 0 ends the movie list
    // right behind the data instead (smaller files for tools that read the
    // whole movie list, such as FFmpeg; not what the recorder writes).
    uint32_t movieListSize = kRecorderMovieListSize;
    RecordingDamage damage;
};

struct IndexEntry {
    std::string id;  // "00dc" or "01wb"
    uint32_t flags = 0;
    uint32_t offset = 0;  // chunk header position - 508
    uint32_t size = 0;
};

// What was written, relative to the slot start.
struct RecordingLayout {
    uint32_t movieListSize = 0;      // L (header byte 504)
    uint64_t indexSectorOffset = 0;  // L + 500
    uint32_t riffSize = 0;
    uint64_t movieDataEnd = 0;  // end of the last chunk (and user block)
    int audioChunks = 0;
    std::vector<IndexEntry> index;  // as written (empty for a power cut)
};

// Checks a spec; throws MkcardError naming the bad field.
void validate(const RecordingSpec& spec);

// The 512-byte header of a recording (exposed for tests and the PC writer).
Bytes recordingHeader(const RecordingSpec& spec, const RecordingLayout& layout);

// Writes the recording into `image` with its slot starting at slotStart.
RecordingLayout writeRecording(ImageFile& image, uint64_t slotStart, const RecordingSpec& spec, MediaSource& media);

// Writes one slot as a file of its own: a sparse 128 MiB file holding what the
// slot would hold on a card (for readers tested on plain files).
RecordingLayout writeRecordingFile(const std::string& path, const RecordingSpec& spec, MediaSource& media);

}  // namespace mkcard
