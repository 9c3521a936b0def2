/*
 * Turns the player's recording list into table rows and groups. One pass over the list derives
 * each row's times from its header, compares it with the row before it, and either extends the
 * current group or starts a new one. A second pass then totals each finished group and writes its
 * texts. Positions and group numbers are indexes into the two vectors, so list order must stay as
 * it was given.
 */
#include "frontend/RecordingTable.h"

#include "playback/RecordingList.h"
#include "app/StringCatalogue.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t kContinuationGap = 2;
constexpr double kLineFractionStep = 0.1;

// Fills only what one header can tell; the group and time line fields keep their defaults until
// the constructor has seen the previous entry.
FileTableEntry EntryOf(const KVFileInfo& record) {
    const VendorHeader& header = record.header;
    FileTableEntry entry;
    entry.startTime = StartTimeValue(header.startTime);
    if (header.framesPerSecond > 0) {
        entry.lengthSeconds = static_cast<double>(header.totalFrames) / header.framesPerSecond;
        const double whole = std::floor(entry.lengthSeconds);
        entry.fraction = entry.lengthSeconds - whole;
        entry.endTime = entry.startTime + static_cast<int64_t>(whole);
    } else {
        // Without a frame rate the length stays 0, which also avoids dividing by zero.
        entry.endTime = entry.startTime;
    }
    entry.attribute = header.protection;
    entry.slot = header.slot;
    entry.damage = header.damage;
    entry.pictureFormat = header.pictureFormat;
    entry.sizeMiB = header.sizeMiB;
    // Only the low byte counts for grouping, so 0x101 and 0x001 compare as equal.
    entry.groupByte = static_cast<uint8_t>(header.group & 0xFF);
    entry.frames = header.totalFrames;
    entry.path = record.path;
    entry.recordedStart = header.startTime;
    return entry;
}

bool Continues(const FileTableEntry& previous, const FileTableEntry& entry) {
    // A previous recording from 100 lasting 60.5 s has endTime 160 and counts as ending at 161: a
    // start at 163 continues the group, 164 does not.
    const int64_t previousEnd = previous.endTime + (previous.fraction > 0 ? 1 : 0);
    return entry.startTime - previousEnd <= kContinuationGap && !entry.IsDamaged() &&
           entry.groupByte == previous.groupByte && entry.IsLocked() == previous.IsLocked();
}

// Needs first.lineStart already set, because the start text is made from it.
RecordingGroup GroupStartingAt(const FileTableEntry& first, int position, int number) {
    RecordingGroup group;
    group.firstEntry = position;
    char id[16];
    std::snprintf(id, sizeof id, "%03d", number + 1);
    group.id = id;
    // Locked is tested first, so a recording that is both locked and damaged is shown as locked.
    if (first.IsLocked()) {
        group.id += LoadLangString(kTextLockedSuffix);
        group.image = RecordingGroup::kLocked;
    } else if (first.IsDamaged()) {
        group.id += LoadLangString(kTextDamagedSuffix);
        group.image = RecordingGroup::kDamaged;
    }
    group.resolution = PictureFormatName(first.pictureFormat);
    group.startText = FormatTableTime(first.lineStart);
    return group;
}

}  // namespace

const char* PictureFormatName(uint8_t code) {
    switch (code) {
    case 1:
        return "HD";
    case 2:
        return "VGA";
    case 3:
        return "NTSC";
    case 4:
        return "PAL";
    case 5:
        return "2CH";
    case 6:
        return "WVGA";
    case 8:
        return "Full HD";
    default:
        return "";
    }
}

std::string FormatTableTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified; passing
    // the length yields an empty string in that case.
    return std::string(text, length);
}

std::string GroupLengthText(int64_t seconds) {
    if (seconds < 0) return {};
    char text[48];
    // 3725 seconds give "01:02:05". Hours are not wrapped, so 360000 seconds give "100:00:00".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string GroupSizeText(int64_t seconds, uint64_t sizeMiB) {
    if (seconds < 0) return {};
    if (seconds == 0) return "1 MB";
    char text[32];
    std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(sizeMiB));
    return text;
}

RecordingTable::RecordingTable(const std::vector<KVFileInfo>& list) {
    entries_.reserve(list.size());
    for (const KVFileInfo& record : list) {
        FileTableEntry entry = EntryOf(record);
        const int position = static_cast<int>(entries_.size());
        if (entries_.empty() || !Continues(entries_.back(), entry)) {
            entry.groupStart = position;
            entry.groupNumber = static_cast<int32_t>(groups_.size());
            entry.lineStart = entry.startTime;
            groups_.push_back(GroupStartingAt(entry, position, entry.groupNumber));
        } else {
            // The reference into entries_ is used up before the push_back below, which could
            // otherwise invalidate it.
            const FileTableEntry& previous = entries_.back();
            entry.groupNumber = previous.groupNumber;
            // With a previous lineEnd of 160 and a length of 30.5 s, the entry runs from 161 to
            // 191 on the line.
            entry.lineStart = previous.lineEnd + (entry.fraction >= kLineFractionStep ? 1 : 0);
        }
        entry.lineEnd = entry.lineStart + (entry.endTime - entry.startTime);
        entries_.push_back(entry);
        groups_.back().entryCount += 1;
    }
    // Totals wait until the groups are complete, since they need the last entry. Each group was
    // created together with its first entry, so entryCount is at least 1.
    for (RecordingGroup& group : groups_) {
        const FileTableEntry& first = entries_[static_cast<size_t>(group.firstEntry)];
        const FileTableEntry& last = entries_[static_cast<size_t>(group.firstEntry + group.entryCount - 1)];
        // Uses the recorded times, not the continuous line, so gaps between recordings count
        // towards the length.
        group.lengthSeconds = last.endTime - first.startTime;
        for (int k = 0; k < group.entryCount; ++k)
            group.sizeMiB += entries_[static_cast<size_t>(group.firstEntry + k)].sizeMiB;
        group.lengthText = GroupLengthText(group.lengthSeconds);
        group.sizeText = GroupSizeText(group.lengthSeconds, group.sizeMiB);
    }
}

int RecordingTable::PositionInGroup(int position) const {
    const FileTableEntry& entry = Entry(position);
    // Goes through the group's firstEntry because the entry's own groupStart is 0 unless it starts
    // a group.
    return position - Group(entry.groupNumber).firstEntry + 1;
}

std::string RecordingTable::GridId(int position) const {
    char text[32];
    std::snprintf(text, sizeof text, "G%d-%d", Entry(position).groupNumber + 1, PositionInGroup(position));
    return text;
}

// Changes this entry alone: the group's id text and image stay as built. A position outside the
// table throws std::out_of_range.
void RecordingTable::ClearLock(int position) { entries_.at(static_cast<size_t>(position)).attribute = 0; }
