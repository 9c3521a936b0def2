// Captions drawn on the display surface after the picture is scaled into it:
// outlined text and the speed label.
#pragma once

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"
#include "VideoCtx/TextRasterizer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

using Rgb = std::array<uint8_t, 3>;

// Draws text with its cell's top-left corner at (x, y): first in black at
// (x +- 1, y - 1), (x +- 1, y) and (x +- 1, y + 1), then in `colour` at
// (x, y), blended by coverage over what is there. With `mirror`, every pixel
// lands mirrored in both axes inside that rectangle, so that the text reads
// upright once the rectangle is shown turned by 180 degrees. Clipped to the
// surface. Returns the rectangle of the surface pixels it touched, if any.
std::optional<PixelRect> DrawOutlinedText(Surface& surface, std::u32string_view text, const FontSpec& font, Rgb colour,
                                          int x, int y, const std::optional<PixelRect>& mirror);

// Texts of the speed label indices 0 to 9: "X0", "X1", ..., "X5", "X1/2",
// "X1/3", "X1/4", "X1/5"; empty for other indices.
std::u32string_view SpeedLabelText(int index);

// Only labels 2 to 9 are drawn (normal speed shows "X1", which is not).
bool SpeedLabelDrawn(int index);

// Where the label goes: 60 pixels left of the scaled picture's right edge
// (of its middle with channel 1 selected), 16 pixels from the top, or 20
// when the picture is narrower than 640 or lower than 480.
struct LabelPlace {
    int x = 0;
    int y = 0;
    bool operator==(const LabelPlace&) const = default;
};
LabelPlace SpeedLabelPlace(PixelSize scaled, PixelSize picture, int channel);

// Arial bold at `tenthsOfPoint` / 10 points on a 96 dpi display.
FontSpec SpeedLabelFont(int tenthsOfPoint);

// The label's colour: green.
inline constexpr Rgb kSpeedLabelColour{0, 255, 0};
