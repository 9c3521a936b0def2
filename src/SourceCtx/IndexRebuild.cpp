/*
 * Rebuilds the AVI index of one recording by walking its movie chunks, then corrects the counts in
 * its header. RebuildIndex checks the movie-list length and hands over to Rebuild, whose Run
 * clears the side data, calls Step until the walk ends, and writes the index head and the header
 * last. Step queues entries in pending_ until an audio chunk closes the second; FillUpSecond may
 * then stretch them, and MovePending packs them into sector_ and writes each full sector. The
 * counters total_ and frames_ must change together with the queue, since the head and header are
 * computed from them.
 */
#include "SourceCtx/IndexRebuild.h"

#include "container/AviFormat.h"
#include "app/DebugPrint.h"
#include "storage/CardLayout.h"

#include <array>

namespace {

constexpr uint32_t kJunk = 0x4B4E554A;  // "JUNK"
constexpr uint64_t kIndexSectorBias = 500;
constexpr uint64_t kIQBlockOffset = 0x7FE8000;
constexpr uint64_t kGSensorBlockOffset = 0x7FF0000;
// Reaches from the G-sensor block over the GPS block behind it, so one write clears both; the IQ
// block before them is left alone.
constexpr uint32_t kClearedSideBytes = 0x10000;
constexpr int kNoFillUpRate = 20;
constexpr size_t kSlotsPerSector = kSectorSize / 16;

void WriteLe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The walk over one recording's movie chunks and the index it writes.
class Rebuild {
public:
    Rebuild(SectorAccess& device, uint64_t start, int framesPerSecond, uint32_t movieListLength)
        : device_(device),
          start_(start),
          fps_(framesPerSecond),
          movieEnd_(start + movieListLength + kIndexSectorBias),
          write_((start + movieListLength + kIndexSectorBias + 16) / kSectorSize * kSectorSize),
          maxEntries_((kIQBlockOffset - movieListLength - kIndexSectorBias) / 16 - 1) {}

    RepairResult Run();

private:
    // After kEnd and kFull, Run still completes the index and header; kDeviceError abandons the
    // repair where it stands.
    enum class Walk { kGoOn, kEnd, kFull, kDeviceError };

    Walk Step();
    // total_ counts the head slot too, so total_ - 1 is the number of entries counted so far,
    // pending ones included.
    bool Room(size_t added) const { return total_ - 1 + added <= maxEntries_; }
    bool MovePending();
    bool WriteIndexSector();

    SectorAccess& device_;
    const uint64_t start_;
    const int fps_;
    const uint64_t movieEnd_;  // the index sector: chunks end before it
    uint64_t write_;           // W
    const uint64_t maxEntries_;
    uint64_t read_ = 0;         // R
    uint32_t movieOffset_ = 4;  // M
    size_t slot_ = 1;           // s (slot 0 of the first sector: the index chunk head)
    uint32_t total_ = 1;        // T
    uint32_t frames_ = 0;       // K
    std::vector<RepairIndexEntry> pending_;
    Sector sector_{};
};

bool Rebuild::WriteIndexSector() { return device_.Write(write_, sector_); }

bool Rebuild::MovePending() {
    for (const RepairIndexEntry& entry : pending_) {
        const size_t at = slot_ * 16;
        WriteLe32(sector_, at, entry.id);
        WriteLe32(sector_, at + 4, entry.flags);
        WriteLe32(sector_, at + 8, entry.offset);
        WriteLe32(sector_, at + 12, entry.size);
        // Sectors go out only when their last slot is filled: the first takes 31 entries after the
        // head slot, later ones 32. A partly filled sector stays in memory for Run to write.
        if (++slot_ == kSlotsPerSector) {
            if (!WriteIndexSector()) return false;
            write_ += kSectorSize;
            sector_.fill(0);
            slot_ = 0;
        }
    }
    pending_.clear();
    return true;
}

Rebuild::Walk Rebuild::Step() {
    Sector chunk{};
    if (read_ >= movieEnd_) return Walk::kEnd;
    if (!device_.Read(read_, chunk)) return Walk::kDeviceError;
    const uint32_t id = ReadLe32(chunk, 0);
    const uint32_t length = ReadLe32(chunk, 4);
    // The 8-byte chunk head plus the data, rounded up to whole sectors: length 1000 gives 1024.
    // The sum is 64 bits wide so that a damaged length near the 32-bit limit cannot wrap to a
    // small stride.
    const uint64_t stride = (uint64_t{length} + 8 + kSectorSize - 1) / kSectorSize * kSectorSize;
    if (id != avi::kCompressedVideoChunk && id != avi::kAudioChunk) {
        DebugPrint("Not Find AVI_HEADER_VIDEO AND AVI_HEADER_AUDIO");
        return Walk::kEnd;
    }
    if (read_ + stride > movieEnd_) return Walk::kEnd;
    const RepairIndexEntry entry{id, avi::kKeyFrameFlag, movieOffset_, length};

    if (id == avi::kCompressedVideoChunk) {
        // Stops at 63 video entries, so that the audio entry closing the second still finds a
        // place among the 64.
        if (pending_.size() + 1 >= kPendingRoom || !Room(1)) return Walk::kFull;
        pending_.push_back(entry);
        ++frames_;
        ++total_;
    } else {
        const size_t video = pending_.size();
        // Must state the same condition as FillUpSecond: the room is checked here for entries
        // which that function adds afterwards.
        const bool fills = fps_ > kNoFillUpRate && video > 0 && video < static_cast<size_t>(fps_);
        const size_t needed = fills ? static_cast<size_t>(fps_) + 1 : video + 1;
        if (needed > kPendingRoom || !Room(needed - video)) return Walk::kFull;
        const size_t added = FillUpSecond(pending_, fps_);
        total_ += static_cast<uint32_t>(added);
        frames_ += static_cast<uint32_t>(added);
        // Queued after the filling, so the audio entry is never repeated and follows its second's
        // video in the index.
        pending_.push_back(entry);
        if (!MovePending()) return Walk::kDeviceError;
        ++total_;
    }
    movieOffset_ += static_cast<uint32_t>(stride);
    read_ += stride;
    return Walk::kGoOn;
}

RepairResult Rebuild::Run() {
    RepairResult result;
    std::vector<uint8_t> zeros(kClearedSideBytes, 0);
    // The result starts out as kDeviceError, so each early return in this function reports a
    // failed read or write.
    if (!device_.Write(start_ + kGSensorBlockOffset, zeros)) return result;
    read_ = start_ + kSectorSize;

    Walk walk = Walk::kGoOn;
    while (walk == Walk::kGoOn) walk = Step();
    if (walk == Walk::kDeviceError) return result;
    if (walk == Walk::kFull)
        DebugPrint(
            "CSourceBoxCtx::RepairByGroup - more index entries than the repair can hold at frame %u, "
            "the recording ends there\n",
            frames_);
    if (!pending_.empty()) {
        // Only video entries can be left here, since an audio entry is written out in the step
        // that queues it. Both counters included the dropped entry and are taken back by one.
        pending_.pop_back();
        if (!MovePending()) return result;
        --total_;
        --frames_;
    }
    // When the entries filled the last sector before the IQ block exactly, write_ already points
    // at that block, and writing the empty sector would overwrite it.
    if (write_ + kSectorSize <= start_ + kIQBlockOffset && !WriteIndexSector()) return result;

    Sector sector{};
    const uint64_t indexHead = movieEnd_;
    // Read back after the entries are written, because the rest of this sector already holds the
    // first 31 of them; only the 16 head bytes change.
    if (!device_.Read(indexHead, sector)) return result;
    // An empty JUNK chunk takes the first 8 bytes, so "idx1" starts at byte 8. With 30 video and 1
    // audio entry total_ is 32 and the index length 31 * 16 = 496.
    WriteLe32(sector, 0, kJunk);
    WriteLe32(sector, 4, 0);
    WriteLe32(sector, 8, avi::kIdx1);
    WriteLe32(sector, 12, (total_ - 1) * 16);
    if (!device_.Write(indexHead, sector)) return result;

    if (!device_.Read(start_, sector)) return result;
    WriteLe32(sector, 48, frames_);
    WriteLe32(sector, 140, frames_);
    if (!device_.Write(start_, sector)) return result;
    if (!device_.Read(start_, sector)) return result;
    // Integer division rounds down: 900 frames give 960, 100 give 106.
    WriteLe32(sector, 408, static_cast<uint32_t>(uint64_t{frames_} * 32 / 30));
    if (!device_.Write(start_, sector)) return result;

    result.outcome = walk == Walk::kFull ? RepairOutcome::kIndexFull : RepairOutcome::kRepaired;
    result.frames = frames_;
    return result;
}

}  // namespace

size_t FillUpSecond(std::vector<RepairIndexEntry>& videoEntries, int framesPerSecond) {
    const size_t video = videoEntries.size();
    // The rate is tested first, so a zero or negative one never reaches the cast to size_t.
    if (framesPerSecond <= kNoFillUpRate || video == 0 || video >= static_cast<size_t>(framesPerSecond)) return 0;
    const size_t added = static_cast<size_t>(framesPerSecond) - video;
    const double step = static_cast<double>(video) / static_cast<double>(added);
    std::vector<RepairIndexEntry> filled;
    filled.reserve(static_cast<size_t>(framesPerSecond));
    double sum = 0;
    size_t source = 1;
    for (int position = 1; position <= framesPerSecond; ++position) {
        filled.push_back(videoEntries[source - 1]);
        // Each pass emits one entry; source moves on only while it is below sum, otherwise sum
        // grows and the same entry comes again. With 28 entries at 30, step is 14: entries 1 and
        // 14 come twice, the others once. With 10 at 30, step is 0.5 and entry 1 comes four times.
        if (static_cast<double>(source) < sum) {
            if (source < video) ++source;
        } else {
            sum += step;
        }
    }
    videoEntries = std::move(filled);
    return added;
}

RepairResult RebuildIndex(SectorAccess& device, uint64_t start, int framesPerSecond) {
    Sector header{};
    if (!device.Read(start, header)) return {};
    const uint32_t movieListLength = ReadLe32(header, 504);
    // Checked before anything is written. 12 is the smallest length that fits: the index sector
    // then directly follows the header, with no chunks between. The last test keeps at least one
    // index sector before the IQ block.
    if (movieListLength < 12 || (movieListLength + kIndexSectorBias) % kSectorSize != 0 ||
        uint64_t{movieListLength} + kIndexSectorBias + kSectorSize > kIQBlockOffset) {
        DebugPrint("CSourceBoxCtx::RepairByGroup - movie list of %u bytes does not fit the slot\n", movieListLength);
        return {RepairOutcome::kBadHeader, 0};
    }
    return Rebuild(device, start, framesPerSecond, movieListLength).Run();
}
