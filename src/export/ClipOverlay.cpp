#include "export/ClipOverlay.h"

#include "VideoCtx/DateStamp.h"
#include "export/ExportText.h"
#include "playback/RecordingSideData.h"

#include <cmath>

namespace {

constexpr uint32_t kFixLastsFrames = 60;

std::string Coordinate(double degrees, char positive, char negative) {
    std::string text(1, degrees < 0 ? negative : positive);
    text += FixedText(std::fabs(degrees), 5);
    return text;
}

}  // namespace

std::u16string ClipOverlayText(int64_t seconds, const std::optional<GpsValEntry>& fix) {
    std::u16string text = LocalTimeText(seconds, "%Y/%m/%d %H:%M:%S");
    if (!fix) return text;
    const std::string gps = "  " + std::to_string(std::lround(fix->speed)) + " km/h  " +
                            Coordinate(fix->latitude, 'N', 'S') + " " + Coordinate(fix->longitude, 'E', 'W');
    return text + std::u16string(gps.begin(), gps.end());
}

FrameFixes::FrameFixes(std::span<const uint8_t> block) {
    GpsValEntry scratch;
    AppendGpsEntries(block, GpsRules::Playback, scratch, entries_);
    for (size_t at = 0; at + 32 <= block.size(); at += 32) {
        const uint8_t status = block[at + 2];
        fixed_.push_back(status == 'A' || status == 'B' || status == 'C');
    }
}

std::optional<GpsValEntry> FrameFixes::At(uint32_t frame) const {
    // The last sample (in sample order) whose frame is not above this one.
    std::optional<size_t> found;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (static_cast<uint32_t>(entries_[i].timeKey) <= frame) found = i;
    if (!found || !fixed_[*found]) return std::nullopt;
    if (*found + 1 == entries_.size() && frame > static_cast<uint32_t>(entries_[*found].timeKey) + kFixLastsFrames)
        return std::nullopt;
    return entries_[*found];
}
