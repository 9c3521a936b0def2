// The title overlay: draws one line of text into a picture, such as the date
// stamp of field-rate pictures. Used by the video output, the snapshot and
// the backup job in four steps:
//
//   COverlayController overlay;
//   overlay.Configure(width, height, bitCount, kPixelYUV422);   // the canvas
//   overlay.SetText(u"2024/05/01  12:00:00", {255, 128, 128}, x, y, true, {0, 128, 128});
//   overlay.Apply(planes, 0);                                     // font style 0
//
// The text is rendered as a 1-bit bitmap in "Arial" of the style's size and
// written line by line (the pixel writer's WriteRun) from (x, y): set pixels
// in the foreground colour, clear pixels in the background colour when the
// background is on. Pixels outside the canvas are left alone. A negative canvas height marks a
// bottom-up canvas (row 0 is the last line in memory).
#pragma once

#include "VideoCtx/PixelWriters.h"
#include "VideoCtx/TextRasterizer.h"

#include <memory>
#include <optional>
#include <string>

// Font of a style: cell height, average width and weight ("Arial").
// 1 -> 20, 18, 600; 2 -> 70, 30, 600; 3 -> 18, 18, 600; 4 -> 35, 20, 600;
// any other -> 16, 14, 500.
FontSpec OverlayFont(int style);

class COverlayController {
public:
    // False (and the canvas unchanged) for an unknown pixel mode.
    bool Configure(int width, int height, int bitCount, int mode);
    void SetText(std::u16string text, Colour3 foreground, int x, int y, bool withBackground, Colour3 background);
    // Renders the text bitmap for a font style; Apply does this itself.
    void Prepare(int style);
    // Prepares, writes the text into the picture and releases the bitmap.
    void Apply(const PicturePlanes& picture, int style);
    void Release();

    // Bytes per packed line: bit count / 8 x width, rounded up to a multiple of 4.
    int Stride() const { return m_stride; }

private:
    std::u16string m_text;
    int m_x = 0;
    int m_y = 0;
    Colour3 m_foreground{};
    Colour3 m_background{};
    bool m_withBackground = false;
    int m_width = 0;
    int m_height = 0;
    bool m_bottomUp = false;
    int m_stride = 0;
    std::unique_ptr<CBasePixel> m_writer;
    std::optional<TextBitmap> m_bitmap;
};
