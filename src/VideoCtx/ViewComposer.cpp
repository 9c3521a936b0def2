/*
 * Turns surfaces into packed RGB pictures and writes such pictures as PNG files. ComposeView and
 * SurfaceToRgb both go through Scale, where swscale converts and resizes a rectangle in one pass;
 * ComposeView then copies the result into the view pixel by pixel, turning and clipping it on the
 * way. WritePng encodes a picture completely in memory before it opens the file, so a failed
 * encoding leaves an existing file untouched.
 */
#include "VideoCtx/ViewComposer.h"

#include "VideoCtx/FfmpegPtr.h"

#include "app/DebugPrint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

AVPixelFormat FormatOf(SurfaceFormat format) {
    return format == SurfaceFormat::Bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB565LE;
}

// Scales a rectangle of a surface into an RGB picture of the given size.
RgbImage Scale(const SurfaceView& surface, PixelRect source, int width, int height, int flags) {
    // The vector starts zeroed, so a caller gets a black picture of the requested size when no
    // scaler can be created.
    RgbImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    ScalerPtr scaler(sws_getContext(source.Width(), source.Height(), FormatOf(surface.format), width, height,
                                    AV_PIX_FMT_RGB24, flags, nullptr, nullptr, nullptr));
    if (!scaler) return out;
    // The pointer starts at the rectangle's top-left pixel while the stride stays that of the
    // whole surface, so each line step skips what lies outside the rectangle.
    const uint8_t* in[4] = {surface.Pixel(source.left, source.top), nullptr, nullptr, nullptr};
    const int inStride[4] = {surface.stride, 0, 0, 0};
    uint8_t* target[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {width * 3, 0, 0, 0};
    sws_scale(scaler.get(), in, inStride, 0, source.Height(), target, targetStride);
    return out;
}

}  // namespace

RgbImage SurfaceToRgb(const SurfaceView& surface) {
    return Scale(surface, {0, 0, surface.width, surface.height}, surface.width, surface.height, SWS_POINT);
}

RgbImage ComposeView(const PresentedFrame& frame) {
    const PixelRect window = frame.view.window;
    // A negative window size is raised to 0 before the multiplication; the pixel vector is then
    // empty and the check below returns early.
    RgbImage view{
        window.Width(), window.Height(),
        std::vector<uint8_t>(static_cast<size_t>(std::max(0, window.Width())) * std::max(0, window.Height()) * 3)};
    const PixelRect d = frame.destination;
    if (view.rgb.empty() || d.Empty() || frame.source.Empty()) return view;
    const RgbImage shown = Scale(frame.picture, frame.source, d.Width(), d.Height(), SWS_BILINEAR);
    for (int y = 0; y < shown.height; ++y) {
        // Destination and window are both in screen coordinates, and the difference is the
        // position in the view. With window.left 100 and d.left 80, x = 0 gives -20 and is
        // skipped, while x = 20 lands in column 0.
        const int vy = d.top + y - window.top;
        if (vy < 0 || vy >= view.height) continue;
        for (int x = 0; x < shown.width; ++x) {
            const int vx = d.left + x - window.left;
            if (vx < 0 || vx >= view.width) continue;
            const uint8_t* pixel =
                frame.rotate180 ? shown.Pixel(shown.width - 1 - x, shown.height - 1 - y) : shown.Pixel(x, y);
            std::copy_n(pixel, 3, view.Pixel(vx, vy));
        }
    }
    return view;
}

bool WritePng(const RgbImage& image, const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    CodecContextPtr context(codec ? avcodec_alloc_context3(codec) : nullptr);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !frame || !packet || image.width <= 0 || image.height <= 0) {
        DebugPrint("WritePng: no PNG encoder for %s\n", path.c_str());
        return false;
    }
    context->width = image.width;
    context->height = image.height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    context->time_base = {1, 25};
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        DebugPrint("WritePng: the PNG encoder does not open for %s\n", path.c_str());
        return false;
    }
    frame->width = image.width;
    frame->height = image.height;
    frame->format = AV_PIX_FMT_RGB24;
    // The frame borrows the image's bytes without owning them, so `image` must outlive the
    // encoding and hold width x height x 3 bytes.
    frame->data[0] = const_cast<uint8_t*>(image.rgb.data());
    frame->linesize[0] = image.width * 3;
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0) {
        DebugPrint("WritePng: encoding failed for %s\n", path.c_str());
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    bool written = file != nullptr;
    if (file) {
        written =
            std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), file) == static_cast<size_t>(packet->size);
        // fclose stands first so that it runs even after a short fwrite; it also flushes buffered
        // bytes, so a full disk may show up only here.
        written = std::fclose(file) == 0 && written;
    }
    if (!written) DebugPrint("WritePng: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return written;
}
