/*
 * Renders one line of text to a coverage bitmap and passes its visible rows to a pixel writer as
 * horizontal runs. Apply draws nothing until Configure has succeeded once, because the writer is
 * made there. SetText only stores values; the rasterizing happens on each Apply, which drops the
 * bitmap again at its end.
 */
#include "VideoCtx/COverlayController.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

FontSpec OverlayFont(int style) {
    switch (style) {
    case 1:
        return FontSpec::Cell(20, 18, 600);
    case 2:
        return FontSpec::Cell(70, 30, 600);
    case 3:
        return FontSpec::Cell(18, 18, 600);
    case 4:
        return FontSpec::Cell(35, 20, 600);
    default:
        return FontSpec::Cell(16, 14, 500);
    }
}

bool COverlayController::Configure(int width, int height, int bitCount, int mode) {
    std::unique_ptr<CBasePixel> writer = MakePixelWriter(mode);
    if (!writer) return false;
    m_writer = std::move(writer);
    m_width = width;
    m_height = std::abs(height);
    m_bottomUp = height < 0;
    m_stride = (bitCount / 8 * width + 3) / 4 * 4;
    return true;
}

void COverlayController::SetText(std::u16string text, Colour3 foreground, int x, int y, bool withBackground,
                                 Colour3 background) {
    m_text = std::move(text);
    m_foreground = foreground;
    m_x = x;
    m_y = y;
    m_withBackground = withBackground;
    m_background = background;
}

void COverlayController::Prepare(int style) {
    m_bitmap = RenderText(CodePointsOf(m_text), OverlayFont(style), TextRendering::Monochrome);
}

void COverlayController::Apply(const PicturePlanes& picture, int style) {
    if (!m_writer) return;
    Prepare(style);
    m_writer->SetColours(m_foreground, m_background);
    const TextBitmap& bitmap = *m_bitmap;
    // The bitmap columns inside the canvas.
    const int first = std::max(0, -m_x);
    // At x = -5, a bitmap 100 wide on a canvas 60 wide gives first = 5 and end = min(100, 65) =
    // 65, so 60 columns go to canvas column 0 onwards. Without overlap first >= end and the loop
    // is not entered, so no run has a zero or negative length.
    const int end = std::min(bitmap.width, m_width - m_x);
    for (int by = 0; by < bitmap.height && first < end; ++by) {
        const int y = m_y + by;
        if (y < 0 || y >= m_height) continue;
        const int row = m_bottomUp ? m_height - 1 - y : y;
        m_writer->WriteRun(picture, m_x + first, row, &bitmap.coverage[static_cast<size_t>(by) * bitmap.width + first],
                           end - first, m_withBackground);
    }
    Release();
}

void COverlayController::Release() { m_bitmap.reset(); }
