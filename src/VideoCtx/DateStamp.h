// The date stamp of field-rate pictures (1440x240, 1440x288, 720x240,
// 720x288): the frame's time as "%Y/%m/%d  %H:%M:%S" (two spaces) in local
// time, drawn with the title overlay in font style 0, white (Y 255, U 128,
// V 128) on black (Y 0, U 128, V 128), at y = height - 17; 1440-wide
// pictures get it twice, at x 420 and x 1140 (one per camera), 720-wide
// pictures once at x = width - 300.
//
// The stamps are drawn on the way into the scaler, not into the decoded
// picture, which the decoder may still hold (making it writable would copy
// all of it for every frame): DateStamper copies the rows from the stamps'
// top line down to the picture's bottom into a band of its own, stamps the
// band, and hands the scaler the rows above the band from the picture and
// then the band. The scaler takes a picture in slices from the top down
// with the same result as in one piece, so the scaled picture is the one a
// stamped decoded picture gives.
#pragma once

#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/Presentation.h"

#include <cstdint>
#include <string>
#include <vector>

// A time in local time through strftime's `format` (empty when it cannot
// be told), and the video output's stamp text made that way.
std::u16string LocalTimeText(int64_t secondsSinceEpoch, const char* format);
std::u16string DateStampText(int64_t secondsSinceEpoch);

// Top-left corners of the stamps of a picture size (none when not field-rate).
struct StampPlace {
    int x = 0;
    int y = 0;
    bool operator==(const StampPlace&) const = default;
};
std::vector<StampPlace> DateStampPlaces(PixelSize picture);

class DateStamper {
public:
    // sws_scale of the whole of `frame` into `target`, with the date stamps
    // of `secondsSinceEpoch` when the picture is field-rate. Pictures that
    // are not planar 8-bit YUV with horizontally halved chroma (4:2:2 or
    // 4:2:0), and all pictures when the band's memory cannot be had, are
    // scaled without stamps. Returns the output lines written, as sws_scale.
    int Scale(SwsContext* scaler, const AVFrame& frame, int64_t secondsSinceEpoch, uint8_t* const target[],
              const int targetStride[]);

private:
    // Copies the rows from `top` down of `frame` into the band and stamps
    // it; false when the band cannot be had.
    bool StampBand(const AVFrame& frame, int top, int chromaRowShift, const std::vector<StampPlace>& places,
                   int64_t secondsSinceEpoch);

    FramePtr m_band;
};
