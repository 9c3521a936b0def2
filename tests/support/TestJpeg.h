// JPEG pictures for tests, made by FFmpeg's MJPEG encoder at a high quality.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace orb_test {

using Yuv = std::array<uint8_t, 3>;

// A full-range 4:2:2 JPEG whose pixels come from `colour` (chroma taken at
// even columns). `bitExact` leaves out the encoder's version comment.
std::vector<uint8_t> EncodeJpeg(int width, int height, const std::function<Yuv(int x, int y)>& colour,
                                bool bitExact = false);

// A JPEG of one colour all over.
std::vector<uint8_t> FlatJpeg(int width, int height, Yuv colour, bool bitExact = false);

}  // namespace orb_test
