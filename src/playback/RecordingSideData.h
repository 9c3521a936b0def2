// The player's view of a recording's side data: GPS samples turned into
// GpsValEntry records and G-sensor samples scaled by their gains.
//
// GPS samples are 32 bytes (layout in KVRecords.h). The conversion reuses
// one scratch entry, so fields a sample does not set keep the values of the
// sample before it. By the status byte:
//   'A'  time key, valid 1, latitude/longitude from degrees and minutes
//        (negative unless the hemisphere byte is 'N' or 'E'), speed in knots
//        turned into km/h, heading
//   'V'  time key, valid 0; position, speed and heading stay
//   'B'  time key, valid 1, decimal degrees, speed in km/h, heading; the
//        list rules apply no sign, the playback rules make a coordinate
//        negative when its hemisphere byte is 'S' or 'W'
//   'C'  playback rules only: position as 'A', speed as 'B'
//   any other status: the scratch entry is appended unchanged.
#pragma once

#include "VideoCtx/GpsValEntry.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

enum class GpsRules {
    List,      // the GPS track of a range of recordings (map window, KML)
    Playback,  // the track of the recording that plays
};

// Converts every whole 32-byte sample of `block` and appends the entries.
void AppendGpsEntries(std::span<const uint8_t> block, GpsRules rules, GpsValEntry& scratch,
                      std::vector<GpsValEntry>& out);

// One G-sensor sample as the G-sensor window draws it.
struct GSensorPoint {
    uint16_t key = 0;  // frame number
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    bool operator==(const GSensorPoint&) const = default;
};

// What the G-sensor window learns when a recording opens: the byte length
// of the G-sensor block (0 without one) and the X, Y, Z gains.
struct GSensorSummary {
    uint32_t length = 0;
    std::array<uint8_t, 3> gains{};
    bool operator==(const GSensorSummary&) const = default;
};

// Scales the whole 8-byte samples of `block`: each axis becomes
// ⌊(gain × 0.05 + 1) × raw⌋, clamped to −1024 … 1024.
std::vector<GSensorPoint> ScaleGSensorSamples(std::span<const uint8_t> block, const std::array<uint8_t, 3>& gains);
