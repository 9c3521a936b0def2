// The display surface: the picture the video output scales into, draws its
// captions on and hands to a VideoSink. 32-bit BGRA (alpha 255) or 16-bit
// RGB565 little-endian; lines are 64-byte aligned, so use `stride`.
#pragma once

#include "VideoCtx/Presentation.h"

#include <cstddef>
#include <cstdint>
#include <memory>

enum class SurfaceFormat { Bgra, Rgb565 };

int BytesPerPixel(SurfaceFormat format);

// A borrowed, read-only look at a surface.
struct SurfaceView {
    const uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    SurfaceFormat format = SurfaceFormat::Bgra;

    const uint8_t* Pixel(int x, int y) const {
        return data + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * BytesPerPixel(format);
    }
};

class Surface {
public:
    Surface() = default;
    // A surface of the given size, cleared to black; not Valid() when the
    // memory cannot be had.
    Surface(PixelSize size, SurfaceFormat format);

    bool Valid() const { return m_pixels != nullptr; }
    PixelSize Size() const { return {m_width, m_height}; }
    SurfaceFormat Format() const { return m_format; }
    int Stride() const { return m_stride; }
    uint8_t* Data() { return m_pixels.get(); }
    uint8_t* Pixel(int x, int y) {
        return m_pixels.get() + static_cast<ptrdiff_t>(y) * m_stride +
               static_cast<ptrdiff_t>(x) * BytesPerPixel(m_format);
    }
    SurfaceView View() const { return {m_pixels.get(), m_stride, m_width, m_height, m_format}; }
    // A deep copy of a view.
    static Surface CopyOf(const SurfaceView& view);

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    SurfaceFormat m_format = SurfaceFormat::Bgra;
};
