/*
 * Allocates and copies pixel memory through FFmpeg's allocator, which Free matches on release. A
 * surface owns its memory alone, and one whose allocation failed falls back to the empty default
 * state.
 */
#include "VideoCtx/Surface.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstring>

int BytesPerPixel(SurfaceFormat format) { return format == SurfaceFormat::Bgra ? 4 : 2; }

void Surface::Free::operator()(uint8_t* p) const { av_free(p); }

Surface::Surface(PixelSize size, SurfaceFormat format) : m_width(size.width), m_height(size.height), m_format(format) {
    // Rounds up to a multiple of 64: 100 BGRA pixels are 400 bytes, (400 + 63) / 64 = 7, so the
    // stride is 448.
    m_stride = (m_width * BytesPerPixel(format) + 63) / 64 * 64;
    const size_t bytes = static_cast<size_t>(m_stride) * static_cast<size_t>(m_height);
    // One byte for an empty size keeps the pointer non-null, so Valid() holds.
    m_pixels.reset(static_cast<uint8_t*>(av_malloc(bytes == 0 ? 1 : bytes)));
    if (!m_pixels) {
        *this = Surface();
        return;
    }
    if (format == SurfaceFormat::Rgb565) {
        std::memset(m_pixels.get(), 0, bytes);
        return;
    }
    for (int y = 0; y < m_height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(Pixel(0, y));
        for (int x = 0; x < m_width; ++x) row[x] = 0xFF000000u;  // B, G, R = 0, alpha 255 (little-endian)
    }
}

Surface Surface::CopyOf(const SurfaceView& view) {
    Surface copy({view.width, view.height}, view.format);
    if (!copy.Valid()) return copy;
    const size_t lineBytes = static_cast<size_t>(view.width) * BytesPerPixel(view.format);
    // Line by line, since the view's stride may differ from the copy's.
    for (int y = 0; y < view.height; ++y) std::memcpy(copy.Pixel(0, y), view.Pixel(0, y), lineBytes);
    return copy;
}
