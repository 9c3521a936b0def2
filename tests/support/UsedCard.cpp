/*
 * Builds a card with known contents and compares two snapshots of its image. The table of
 * recordings drives the writing, and frame count, tone and position are worked out from the slot
 * number, so a result shows which recording it came from. To check a job, a test takes a snapshot
 * before and after it, turns the two into changed byte ranges and has those matched against the
 * regions expected to change.
 */
#include "support/UsedCard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orb_test {

namespace {

constexpr int kFps = 15;

UsedRecording At(int slot, int hour, int minute, int second, int group, uint8_t lock = 0, bool damaged = false) {
    return {slot, mkcard::DateTime{2024, 5, 17, hour, minute, second}, group, lock, damaged};
}

}  // namespace

const std::vector<UsedRecording>& UsedCardRecordings() {
    static const std::vector<UsedRecording> recordings = {
        At(5, 8, 0, 0, 8, 0, true), At(7, 9, 0, 0, 5, 0x08),  At(8, 9, 0, 2, 5, 0x08), At(1, 9, 0, 4, 5, 0x08),
        At(3, 11, 0, 0, 5),         At(2, 9, 30, 0, 6, 0x02), At(4, 10, 0, 0, 7),      At(6, 10, 0, 2, 7),
    };
    return recordings;
}

const std::vector<std::vector<int>>& UsedCardGroups() {
    static const std::vector<std::vector<int>> groups = {{5}, {7, 8, 1}, {3}, {2}, {4, 6}};
    return groups;
}

// Slots 1 to 8 give 31 to 38 frames, so no two recordings have the same length.
int UsedCardFrames(int slot) { return 30 + slot; }
double UsedCardLatitude(int slot) { return 25 + slot / 100.0; }
double UsedCardLongitude(int slot) { return 121.5 + slot / 100.0; }

void WriteUsedCard(mkcard::Card& card) {
    for (const UsedRecording& recording : UsedCardRecordings()) {
        mkcard::RecordingSpec spec;
        spec.start = recording.start;
        spec.frames = UsedCardFrames(recording.slot);
        spec.fps = kFps;
        spec.size = {160, 120};
        spec.group = recording.group;
        spec.movieListSize = 0;
        spec.toneHz = 400 + 100 * recording.slot;
        // One GPS and one G-sensor sample for each second begun: slot 5 has 35 frames, so the
        // samples sit at frames 0, 15 and 30.
        for (int s = 0; s * kFps < spec.frames; ++s) {
            mkcard::GpsSample gps;
            gps.frame = static_cast<uint16_t>(s * kFps);
            gps.fix = {UsedCardLatitude(recording.slot), UsedCardLongitude(recording.slot), 40, 90};
            gps.time = spec.start.plusSeconds(s);
            spec.gps.push_back(gps);
            spec.gsensor.push_back({static_cast<uint16_t>(s * kFps), 1, 2, 512});
        }
        spec.iq = mkcard::iqRecords(kFps, spec.frames);
        spec.damage.noIndex = recording.damaged;
        card.writeRecording(recording.slot, spec);
        if (recording.lock != 0) card.setLock(recording.slot, recording.lock);
    }
}

ImageRegions SnapshotRegions(mkcard::ImageFile& image) {
    ImageRegions regions;
    // Reads just the ranges that hold data, so the holes of a sparse image take no memory.
    for (const auto& [offset, length] : image.dataRanges(0, image.size()))
        regions[offset] = image.read(offset, static_cast<size_t>(length));
    return regions;
}

std::vector<std::pair<uint64_t, uint64_t>> ChangedRanges(const ImageRegions& before, const ImageRegions& after) {
    auto byteAt = [](const ImageRegions& regions, uint64_t offset) -> uint8_t {
        // The region that may hold the offset is the last one starting at or before it. With
        // regions at 0 (4 bytes) and 100, offset 50 steps back to the one at 0, lies past its end
        // and reads as 0.
        auto it = regions.upper_bound(offset);
        if (it == regions.begin()) return 0;
        --it;
        return offset - it->first < it->second.size() ? it->second[offset - it->first] : 0;
    };
    std::vector<std::pair<uint64_t, uint64_t>> starts;
    for (const auto& [offset, bytes] : before) starts.emplace_back(offset, offset + bytes.size());
    for (const auto& [offset, bytes] : after) starts.emplace_back(offset, offset + bytes.size());
    std::sort(starts.begin(), starts.end());
    std::vector<std::pair<uint64_t, uint64_t>> changed;
    // End of the bytes compared so far. The ranges of the two snapshots mostly overlap: after [0,
    // 8), the range [4, 12) is taken up at 8, so no byte is compared or reported twice.
    uint64_t covered = 0;
    for (const auto& [first, last] : starts) {
        for (uint64_t offset = std::max(first, covered); offset < last; ++offset) {
            if (byteAt(before, offset) == byteAt(after, offset)) continue;
            // Neighbouring differences grow one range: changes at 4, 5 and 7 give [4, 6) and [7,
            // 8).
            if (!changed.empty() && changed.back().second == offset)
                changed.back().second = offset + 1;
            else
                changed.emplace_back(offset, offset + 1);
        }
        // The maximum, because a range may end inside a longer one that came before it.
        covered = std::max(covered, last);
    }
    return changed;
}

void ExpectChangesExactlyIn(const std::vector<std::pair<uint64_t, uint64_t>>& changed,
                            const std::vector<std::pair<uint64_t, uint64_t>>& regions) {
    std::vector<bool> touched(regions.size(), false);
    for (const auto& [first, last] : changed) {
        bool inside = false;
        for (size_t k = 0; k < regions.size(); ++k) {
            // The whole range must fit in one region. A range running across two touching regions
            // fits neither, so such regions have to be passed as one.
            if (first >= regions[k].first && last <= regions[k].second) {
                inside = true;
                touched[k] = true;
            }
        }
        EXPECT_TRUE(inside) << "unexpected change at " << std::hex << first << "-" << last;
    }
    for (size_t k = 0; k < regions.size(); ++k)
        EXPECT_TRUE(touched[k]) << "no change at " << std::hex << regions[k].first;
}

}  // namespace orb_test
