// TrackPoints: the position fixes of GPS samples as points of a track.
//
// Positions, speeds and courses are read as the player shows them while a
// recording plays (RecordingSideData.h, playback rules): status 'A' degrees
// and minutes with the speed in knots, 'C' degrees and minutes with km/h,
// 'B' decimal degrees with km/h; south and west are negative. Samples of
// any other status ('V': no fix) give no point.
//
// A point's time is the fix time the sample carries (bytes 23-28, the
// recorder's local time read in the PC's time zone, see RecorderTime.h).
// When those bytes name no real moment, a sample of a recording is placed
// at its frame's time (recording start + frame / frames per second); a
// sample of the GPS log then has no time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TrackPoint {
    double latitude = 0;   // degrees, south negative
    double longitude = 0;  // degrees, west negative
    double speedKmh = 0;
    double course = 0;              // degrees clockwise from north, 0 up to 360
    std::optional<int64_t> timeMs;  // milliseconds since the epoch (UTC)
    uint16_t frame = 0;             // video frame of the recording the sample belongs to
};

// Where a recording's frames lie in time, for samples without a fix time.
struct FrameClock {
    int64_t startMs = 0;  // milliseconds since the epoch of frame 0
    uint32_t framesPerSecond = 0;
};

// What a GPS block held.
enum class GpsContent { kNoSamples, kNoFix, kFixes };

struct TrackPoints {
    GpsContent content = GpsContent::kNoSamples;
    std::vector<TrackPoint> points;
};

// The points of the whole 32-byte samples of `block`, in sample order.
TrackPoints TrackPointsOf(std::span<const uint8_t> block, std::optional<FrameClock> clock);

// "2024-05-17T00:30:10Z", with ".250" before the Z when the time has milliseconds.
std::string PointTimeText(int64_t timeMs);
