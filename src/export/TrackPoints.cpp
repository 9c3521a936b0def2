/*
 * Reads a GPS block twice, as samples for status, frame and fix time and as playback entries for
 * position, speed and heading, and pairs the two by index. Samples without a fix are skipped only
 * after pairing, so the indexes stay aligned.
 */
#include "export/TrackPoints.h"

#include "base/RecorderTime.h"
#include "container/KVRecords.h"
#include "playback/RecordingSideData.h"

#include <cmath>

namespace {

bool HasFix(uint8_t status) { return status == 'A' || status == 'B' || status == 'C'; }

// Rounds down for a positive divisor, where plain division rounds towards zero: -1 ms gives second
// -1, leaving 999 ms, not second 0 with -1 ms.
int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

}  // namespace

TrackPoints TrackPointsOf(std::span<const uint8_t> block, std::optional<FrameClock> clock) {
    TrackPoints result;
    const std::vector<GpsSample> samples = DecodeGpsSamples(block);
    if (samples.empty()) return result;
    result.content = GpsContent::kNoFix;
    std::vector<GpsValEntry> entries;
    GpsValEntry scratch;
    AppendGpsEntries(block, GpsRules::Playback, scratch, entries);
    for (size_t i = 0; i < samples.size() && i < entries.size(); ++i) {
        const GpsSample& sample = samples[i];
        if (!HasFix(sample.status)) continue;
        const GpsValEntry& entry = entries[i];
        TrackPoint point;
        point.latitude = entry.latitude;
        point.longitude = entry.longitude;
        point.speedKmh = entry.speed;
        // A heading of exactly 360 becomes 0.
        point.course = std::fmod(entry.heading, 360.0);
        point.frame = sample.frame;
        std::array<uint8_t, RecordTime::kSize> stamp{};
        sample.fixTime.Encode(stamp);
        // The fix time wins over the frame clock. With the clock, frame 45 at 30 frames per second
        // lies 1500 ms after the start.
        if (const std::optional<int64_t> seconds = CheckedRecorderTimeValue(stamp))
            point.timeMs = *seconds * 1000;
        else if (clock && clock->framesPerSecond != 0)
            point.timeMs = clock->startMs + int64_t{sample.frame} * 1000 / clock->framesPerSecond;
        result.points.push_back(point);
    }
    if (!result.points.empty()) result.content = GpsContent::kFixes;
    return result;
}

std::string PointTimeText(int64_t timeMs) {
    const int64_t seconds = FloorDiv(timeMs, 1000);
    const int milliseconds = static_cast<int>(timeMs - seconds * 1000);
    return UtcTimeText(seconds, milliseconds != 0 ? milliseconds : -1);
}
