// Brightness, contrast and saturation as swscale applies them in its
// colour-space details: 16.16 fixed point computed from the facade's percent
// offsets b, c, s (0 = neutral, integer division):
//   brightness = (b x 65536 + 50) / 100
//   contrast   = ((c + 100) x 65536 + 50) / 100
//   saturation = ((s + 100) x 65536 + 50) / 100
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

// A decoded picture's format as swscale takes it: FFmpeg's full-range ("J")
// formats become their plain twins, and the source range is given apart —
// full for those and for any picture marked full range.
struct ScalerSource {
    AVPixelFormat format;
    bool fullRange;
};
ScalerSource ScalerSourceOf(AVPixelFormat format, AVColorRange range);

struct ColourDetails {
    int brightness = 0;
    int contrast = 1 << 16;
    int saturation = 1 << 16;
    bool operator==(const ColourDetails&) const = default;
};

ColourDetails ColourDetailsOf(int brightness, int contrast, int saturation);

// Sets the details on a scaler, keeping its conversion tables and ranges
// except the source range, which is `fullRangeSource` (JPEG pictures are full
// range; a wrong range shifts the picture). False when the scaler refuses.
bool ApplyColourDetails(SwsContext* scaler, const ColourDetails& details, bool fullRangeSource);
