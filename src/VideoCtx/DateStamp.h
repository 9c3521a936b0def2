// The date stamp of field-rate pictures (1440x240, 1440x288, 720x240,
// 720x288): the frame's time as "%Y/%m/%d  %H:%M:%S" (two spaces) in local
// time, drawn with the title overlay in font style 0, white (Y 255, U 128,
// V 128) on black (Y 0, U 128, V 128), at y = height - 17; 1440-wide
// pictures get it twice, at x 420 and x 1140 (one per camera), 720-wide
// pictures once at x = width - 300.
#pragma once

#include "VideoCtx/Presentation.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
struct AVFrame;
}

std::u16string DateStampText(int64_t secondsSinceEpoch);

// Top-left corners of the stamps of a picture size (none when not field-rate).
struct StampPlace {
    int x = 0;
    int y = 0;
    bool operator==(const StampPlace&) const = default;
};
std::vector<StampPlace> DateStampPlaces(PixelSize picture);

// Stamps a decoded field-rate picture in place. Needs planar YUV with
// horizontally halved chroma (4:2:2 or 4:2:0) and a writable frame; false
// (picture unchanged) otherwise.
bool StampDate(AVFrame* frame, int64_t secondsSinceEpoch);
