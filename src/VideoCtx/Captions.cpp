/*
 * Draws antialiased text with a black outline straight into the display surface, and holds the
 * texts, place and font of the speed label. DrawOutlinedText rasterizes the text once and draws
 * that bitmap seven times, six shifted copies in black and one in colour. Each pass blends pixel
 * by pixel and widens one shared rectangle, which tells the caller what has to be cleaned up
 * later.
 */
#include "VideoCtx/Captions.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Blends `colour` over the pixel with coverage 0..255.
void BlendPixel(Surface& surface, int x, int y, Rgb colour, uint8_t coverage) {
    uint8_t* pixel = surface.Pixel(x, y);
    const auto mix = [coverage](int under, int over) {
        // Adding 127 before the division rounds instead of cutting off: 255 over 0 at coverage 128
        // gives (32640 + 127) / 255 = 128.
        return static_cast<uint8_t>(under + ((over - under) * coverage + 127) / 255);
    };
    if (surface.Format() == SurfaceFormat::Bgra) {
        // The surface stores blue first while an Rgb starts with red, hence the crossed indices.
        // The alpha byte is left as it is.
        pixel[0] = mix(pixel[0], colour[2]);
        pixel[1] = mix(pixel[1], colour[1]);
        pixel[2] = mix(pixel[2], colour[0]);
        return;
    }
    // The 5-6-5 channels are widened to 0..255, blended and packed again with rounding. A red of
    // 16 widens to 131 and packs back to (131 x 31 + 127) / 255 = 16, so a channel the blend
    // leaves alone keeps its bits.
    const unsigned value = pixel[0] | pixel[1] << 8;
    const int r = ((value >> 11) & 31) * 255 / 31;
    const int g = ((value >> 5) & 63) * 255 / 63;
    const int b = (value & 31) * 255 / 31;
    const unsigned packed = (mix(r, colour[0]) * 31 + 127) / 255 << 11 | (mix(g, colour[1]) * 63 + 127) / 255 << 5 |
                            (mix(b, colour[2]) * 31 + 127) / 255;
    pixel[0] = static_cast<uint8_t>(packed & 0xFF);
    pixel[1] = static_cast<uint8_t>(packed >> 8);
}

// Grows `box` to hold pixel (x, y).
void Include(std::optional<PixelRect>& box, int x, int y) {
    if (!box) {
        // Right and bottom are exclusive, so a single pixel makes a box one wide and one high.
        box = PixelRect{x, y, x + 1, y + 1};
        return;
    }
    box->left = std::min(box->left, x);
    box->top = std::min(box->top, y);
    box->right = std::max(box->right, x + 1);
    box->bottom = std::max(box->bottom, y + 1);
}

void DrawBitmap(Surface& surface, const TextBitmap& bitmap, Rgb colour, int x, int y,
                const std::optional<PixelRect>& mirror, std::optional<PixelRect>& touched) {
    const PixelSize size = surface.Size();
    for (int by = 0; by < bitmap.height; ++by) {
        for (int bx = 0; bx < bitmap.width; ++bx) {
            const uint8_t coverage = bitmap.At(bx, by);
            if (coverage == 0) continue;
            int px = x + bx;
            int py = y + by;
            if (mirror) {
                // The right edge is exclusive, hence the -1: in a rectangle from 0 to 640, column
                // 580 lands on 59. Clipping comes after mirroring, so it tests the place where the
                // pixel really goes.
                px = mirror->left + mirror->right - 1 - px;
                py = mirror->top + mirror->bottom - 1 - py;
            }
            if (px >= 0 && py >= 0 && px < size.width && py < size.height) {
                BlendPixel(surface, px, py, colour, coverage);
                Include(touched, px, py);
            }
        }
    }
}

}  // namespace

std::optional<PixelRect> DrawOutlinedText(Surface& surface, std::u32string_view text, const FontSpec& font, Rgb colour,
                                          int x, int y, const std::optional<PixelRect>& mirror) {
    std::optional<PixelRect> touched;
    const TextBitmap bitmap = RenderText(text, font, TextRendering::Antialiased);
    static constexpr std::array<std::pair<int, int>, 6> kOutline = {
        {{-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}}};
    for (const auto& [dx, dy] : kOutline) DrawBitmap(surface, bitmap, {0, 0, 0}, x + dx, y + dy, mirror, touched);
    // The shifted black copies overlap the strokes of the text, so the coloured pass has to come
    // last or they would darken it.
    DrawBitmap(surface, bitmap, colour, x, y, mirror, touched);
    return touched;
}

std::u32string_view SpeedLabelText(int index) {
    static constexpr std::array<std::u32string_view, 10> kLabels = {U"X0", U"X1",   U"X2",   U"X3",   U"X4",
                                                                    U"X5", U"X1/2", U"X1/3", U"X1/4", U"X1/5"};
    if (index < 0 || index >= static_cast<int>(kLabels.size())) return {};
    return kLabels[static_cast<size_t>(index)];
}

bool SpeedLabelDrawn(int index) { return index >= 2 && index <= 9; }

LabelPlace SpeedLabelPlace(PixelSize scaled, PixelSize picture, int channel) {
    const int x = channel == kChannel1 ? scaled.width / 2 - 60 : scaled.width - 60;
    // The decoded picture's size decides here, not the scaled one, so resizing the window moves
    // the label sideways but never up or down.
    const bool small = picture.width < 640 || picture.height < 480;
    return {x, small ? 20 : 16};
}

FontSpec SpeedLabelFont(int tenthsOfPoint) {
    // A point size becomes an em height the way Windows does it: points x dpi / 72, rounded.
    return FontSpec::Em((tenthsOfPoint * 96 + 360) / 720, 700);
}
