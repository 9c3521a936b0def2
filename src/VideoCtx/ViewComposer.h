// What a video area shows for one presentation, as an RGB picture of the
// area's size: the source rectangle scaled (bilinear) into the destination
// rectangle, turned by 180 degrees when asked, clipped to the area; the rest
// is black. Used by the PNG sink and by tests that look at the output.
#pragma once

#include "VideoCtx/VideoSink.h"

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // R, G, B per pixel, lines of width x 3 bytes

    const uint8_t* Pixel(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
    uint8_t* Pixel(int x, int y) { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

RgbImage ComposeView(const PresentedFrame& frame);

// The whole surface as RGB (no presentation applied).
RgbImage SurfaceToRgb(const SurfaceView& surface);

// Writes the picture as a PNG file (FFmpeg's PNG encoder). False with the
// reason traced when encoding or writing fails.
bool WritePng(const RgbImage& image, const std::string& path);
