// A card the recorder has used for a while, for the tests of the jobs that
// work on chosen recordings, and the comparison of a card image before and
// after a job.
//
// The card (8 slots, every recording 160x120 at 15 fps, 30 + slot frames,
// one GPS fix per second at latitude 25 + slot / 100, longitude
// 121.5 + slot / 100):
//   slot  start     group number  lock  the player lists it in
//   5     08:00:00  8                   group 1, damaged (power cut, no index)
//   7     09:00:00  5             0x08  group 2, wrapping around the end of
//   8     09:00:02  5             0x08           the table: slots 7, 8, 1
//   1     09:00:04  5             0x08
//   3     11:00:00  5                   group 3: a later drive reusing number 5
//   2     09:30:00  6             0x02  group 4: a locked neighbour of slot 1
//   4     10:00:00  7                   group 5, interleaved with group 3 in
//   6     10:00:02  7                             the table: slots 4 and 6
// (2024/05/17, local time). The player gathers its list by group number
// (slot 3 follows slot 1), so list positions, start-time order and table
// order name different recordings.
#pragma once

#include "mkcard/Card.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace orb_test {

inline constexpr int kUsedCardSlots = 8;

struct UsedRecording {
    int slot = 0;
    mkcard::DateTime start;
    int group = 0;  // the group number written
    uint8_t lock = 0;
    bool damaged = false;
};

// The recordings of the card in the player's order, and its groups (as the
// player and `orbplayer-cli list` number them from 1) by slot.
const std::vector<UsedRecording>& UsedCardRecordings();
const std::vector<std::vector<int>>& UsedCardGroups();

// Writes the recordings and lock marks into `card` (8 slots).
void WriteUsedCard(mkcard::Card& card);

// The recording of slot n: its frame count and the position of its fixes.
int UsedCardFrames(int slot);
double UsedCardLatitude(int slot);
double UsedCardLongitude(int slot);

// The data regions of a sparse image: offset -> bytes.
using ImageRegions = std::map<uint64_t, std::vector<uint8_t>>;
ImageRegions SnapshotRegions(mkcard::ImageFile& image);
// Byte ranges [first, last) where two snapshots differ (missing bytes read as 0).
std::vector<std::pair<uint64_t, uint64_t>> ChangedRanges(const ImageRegions& before, const ImageRegions& after);
// Every changed byte lies in one of `regions`, and each region changed.
void ExpectChangesExactlyIn(const std::vector<std::pair<uint64_t, uint64_t>>& changed,
                            const std::vector<std::pair<uint64_t, uint64_t>>& regions);

}  // namespace orb_test
