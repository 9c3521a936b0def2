// ClipOverlay: what a clip's overlay shows on each frame, and where.
//
// The pieces: the frame's date and time in local time as the player's
// stamps write it ("2024/05/17 08:30:10"), then, while the frame has a fix,
// its speed ("45 km/h", whole km/h) and position ("N25.04150 E121.56530",
// five decimals, hemisphere letters in front).
//
// The layout: white on a black band at the bottom left, 8 pixels from the
// left, the last line's cell 4 pixels above the bottom (38 on field-rate
// pictures, whose date stamp takes their last 34 lines), in the title
// overlay's font style for the clip's height (16-pixel cells below 400
// lines, 20 below 600, 35 above). Pieces share a line, two spaces apart,
// while it fits the picture's width; the next piece starts a line above.
// So the frame code band at the top of the simulator's pictures stays clear.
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

std::vector<std::u16string> ClipOverlayPieces(int64_t seconds, const std::optional<GpsValEntry>& fix);

// The overlay's font style for a clip of `height` lines (COverlayController styles).
int ClipOverlayStyle(int height);

struct OverlayLine {
    std::u16string text;
    int x = 0;
    int y = 0;  // top of the line's cell
    bool operator==(const OverlayLine&) const = default;
};

// The lines of `pieces` on a picture of `width` x `height`.
std::vector<OverlayLine> ClipOverlayLines(const std::vector<std::u16string>& pieces, int width, int height,
                                          bool fieldRate);

class FrameFixes {
public:
    // The samples of a recording's GPS block.
    explicit FrameFixes(std::span<const uint8_t> block);
    std::optional<GpsValEntry> At(uint32_t frame) const;

private:
    std::vector<GpsValEntry> entries_;  // in sample order
    std::vector<bool> fixed_;
};
