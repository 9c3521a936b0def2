// The recording table: the player's recording list (MediaPlayCtrl's
// KVFileInfo records, in play order) as the front end shows it — one
// FileTableEntry per recording and the recording groups with the texts of
// the group list ("001 -Locked", "HD", "2024/05/01 12:00:00", "00:03:00",
// "273 MB").
//
// Groups. The first recording starts group 0. Each next recording continues
// the group of the one before it when all of these hold:
//   - it starts at most 2 seconds after the previous recording's end, that
//     end counted one second later when the previous length has a
//     fractional part;
//   - it is not damaged;
//   - its group-number byte equals the previous one's;
//   - both are locked or both are unlocked.
// Otherwise it starts the next group.
//
// The continuous time line (lineStart, lineEnd) puts the recordings of a
// group end to end: a group's first recording keeps its own start; a
// continuing recording starts at the previous lineEnd, one second later when
// its own fractional length is at least 0.1; lineEnd = lineStart + whole
// seconds of the length.
//
// Group totals: length = the last recording's end − the first one's start
// (seconds), size = the sum of the size fields. Texts: length "%02d:%02d:%02d"
// when positive, "00:00:00" when 0, empty when negative; size "%d MB" when
// the length is positive, "1 MB" when it is 0, empty when negative.
//
// Times are seconds since 1970 of the recordings' local start times.
#pragma once

#include "container/KVRecords.h"

#include <cstdint>
#include <string>
#include <vector>

// One recording of the table.
struct FileTableEntry {
    int64_t startTime = 0;      // start, seconds since 1970 (local time of the header)
    int64_t endTime = 0;        // start + whole seconds of the length
    int64_t lineStart = 0;      // start on the group's continuous time line
    int64_t lineEnd = 0;        // lineStart + whole seconds of the length
    double fraction = 0;        // fractional seconds of the length
    int32_t groupStart = 0;     // list position when the recording starts a group, else 0
    int32_t groupNumber = 0;    // 0-based group of the table
    uint8_t attribute = 0;      // protection flags; 0x02 or 0x08 mark a locked recording
    uint8_t slot = 0;           // position in the card's recording table
    double lengthSeconds = 0;   // frames / frame rate (0 without a frame rate)
    uint8_t damage = 0;         // damage mark
    uint8_t pictureFormat = 0;  // picture format code
    uint16_t sizeMiB = 0;       // size in MiB
    uint8_t groupByte = 0;      // low byte of the header's group number
    uint32_t frames = 0;        // frame count
    // What a card job knows the recording by: the card entry's name or the
    // file's full path (KVFileInfo path) and the start time as recorded.
    std::string path;
    RecordTime recordedStart;

    bool IsLocked() const { return (attribute & 0x0A) != 0; }
    bool IsDamaged() const { return damage != 0; }
};

// Text of a picture format code: 1 "HD", 2 "VGA", 3 "NTSC", 4 "PAL", 5 "2CH",
// 6 "WVGA", 8 "Full HD"; empty for any other code.
const char* PictureFormatName(uint8_t code);

// "%Y/%m/%d %H:%M:%S" of a time in seconds since 1970, in local time.
std::string FormatTableTime(int64_t seconds);

// Group length texts: "%02d:%02d:%02d" / "00:00:00" / "" and
// "%d MB" / "1 MB" / "" (see above).
std::string GroupLengthText(int64_t seconds);
std::string GroupSizeText(int64_t seconds, uint64_t sizeMiB);

// One recording group: a run of table entries.
struct RecordingGroup {
    enum Image { kNormal = 0, kLocked = 1, kDamaged = 2 };

    int firstEntry = 0;
    int entryCount = 0;
    int64_t lengthSeconds = 0;  // last end − first start
    uint64_t sizeMiB = 0;       // sum of the entries' sizes
    Image image = kNormal;      // by the group's first recording: locked, else damaged
    std::string id;             // "%03d" of the 1-based number, + " -Locked" or " -Damaged"
    std::string resolution;     // PictureFormatName of the first recording
    std::string startText;      // FormatTableTime of the first recording's lineStart
    std::string lengthText;     // GroupLengthText
    std::string sizeText;       // GroupSizeText
};

class RecordingTable {
public:
    RecordingTable() = default;
    // Builds the table from the list in play order. The " -Locked" and
    // " -Damaged" texts come from the string catalogue (174, 175) in the
    // current language.
    explicit RecordingTable(const std::vector<KVFileInfo>& list);

    bool Empty() const { return entries_.empty(); }
    int Size() const { return static_cast<int>(entries_.size()); }
    const std::vector<FileTableEntry>& Entries() const { return entries_; }
    const FileTableEntry& Entry(int position) const { return entries_.at(static_cast<size_t>(position)); }
    const std::vector<RecordingGroup>& Groups() const { return groups_; }
    const RecordingGroup& Group(int number) const { return groups_.at(static_cast<size_t>(number)); }

    // 1-based position of a recording inside its group.
    int PositionInGroup(int position) const;
    // The recordings grid's ID text of a recording: "G%d-%d" (group + 1,
    // PositionInGroup).
    std::string GridId(int position) const;

    // Clears a recording's protection flags (after an unlock).
    void ClearLock(int position);

private:
    std::vector<FileTableEntry> entries_;
    std::vector<RecordingGroup> groups_;
};
