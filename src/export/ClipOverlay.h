// ClipOverlay: the line a clip's overlay shows on each frame, and the GPS
// fix that belongs to a frame.
//
// The line: the frame's date and time in local time as the player's stamps
// write it ("2024/05/17 08:30:10"), then, while the frame has a fix, its
// speed and position: "2024/05/17 08:30:10  45 km/h  N25.04150 E121.56530"
// (speed rounded to whole km/h, degrees with five decimals, hemisphere
// letters in front).
//
// The fix of a frame follows the playing rules: the last sample whose frame
// number is not above the frame's, when it has a fix (status 'A', 'B' or
// 'C', read as RecordingSideData's playback rules read it); none before the
// first sample, and none more than 60 frames after the last sample.
#pragma once

#include "VideoCtx/GpsValEntry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

std::u16string ClipOverlayText(int64_t seconds, const std::optional<GpsValEntry>& fix);

class FrameFixes {
public:
    // The samples of a recording's GPS block.
    explicit FrameFixes(std::span<const uint8_t> block);
    std::optional<GpsValEntry> At(uint32_t frame) const;

private:
    std::vector<GpsValEntry> entries_;  // in sample order
    std::vector<bool> fixed_;
};
