// IndexRebuild: the repair of a card recording that the recorder could not
// close (a power cut): its AVI index is rebuilt from the movie chunks in its
// slot and the frame counts of its header are set.
//
// Slot (offsets from the recording's start Z):
//   0         header sector; 48 total frames, 140 video stream length,
//             408 audio stream length, 504 movie-list length L
//   512       movie chunks, each on a sector boundary: "00dc" video, "01wb"
//             one second of audio after the second's video chunks
//   L + 500   index sector: {"00dc", 16, "idx1", index bytes}, then entries
//             of 16 bytes {id, 0x10, offset from the "movi" tag, size}
//   0x7FE8000 IQ block, 0x7FF0000 G-sensor block, 0x7FF8000 GPS block
//
// The walk reads chunk after chunk until a chunk is neither video nor audio
// or would reach past the movie list. Each second's entries are kept until
// its audio chunk; at 21 frames per second and more a second with fewer video
// chunks than frames per second repeats some of them so that it has exactly
// F (FillUpSecond). Trailing video chunks after the last audio chunk are
// indexed but for the last one. The frame count K written into the header
// is the number of video entries indexed (repeated ones included), as the
// recorder counts a closed recording's frames.
//
// Room: at most kPendingRoom entries are kept for one second (video, repeated
// and audio entries) and the index must end before the IQ block; a
// recording that would need more ends (cleanly, as if its movie data ended)
// where the room runs out, with a trace.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Sector reads and writes at byte positions (multiples of 512).
class SectorAccess {
public:
    virtual ~SectorAccess() = default;
    virtual bool Read(uint64_t position, std::span<uint8_t> buffer) = 0;
    virtual bool Write(uint64_t position, std::span<const uint8_t> buffer) = 0;
};

struct RepairIndexEntry {
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    bool operator==(const RepairIndexEntry&) const = default;
};

constexpr size_t kPendingRoom = 64;

// Stretches the `videoEntries` of one second to `framesPerSecond` entries
// by repeating some of them, spread evenly (25 entries at 30 fps repeat
// entries 1, 5, 10, 15 and 20, counted from 1). Returns the entries added;
// nothing changes at 20 frames per second or less, without entries, or when
// there are already enough.
size_t FillUpSecond(std::vector<RepairIndexEntry>& videoEntries, int framesPerSecond);

enum class RepairOutcome {
    kRepaired,     // index and header written
    kIndexFull,    // repaired up to where the room ran out
    kBadHeader,    // the movie-list length does not fit the slot: nothing written
    kDeviceError,  // a read or write failed; what was written stays
};

struct RepairResult {
    RepairOutcome outcome = RepairOutcome::kDeviceError;
    uint32_t frames = 0;  // K, as written into the header
};

// Repairs the recording whose slot starts at `start`, at `framesPerSecond`
// (the entry's byte 13). Clears its G-sensor and GPS blocks first.
RepairResult RebuildIndex(SectorAccess& device, uint64_t start, int framesPerSecond);
