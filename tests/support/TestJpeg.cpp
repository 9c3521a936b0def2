/*
 * Encodes one picture per call with FFmpeg's MJPEG encoder. The colour callback fills a planar
 * frame, and the packet that comes back is the finished JPEG. A flat picture takes the same path
 * with a callback that ignores the position.
 */
#include "support/TestJpeg.h"

#include "VideoCtx/FfmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <stdexcept>

namespace orb_test {

std::vector<uint8_t> EncodeJpeg(int width, int height, const std::function<Yuv(int x, int y)>& colour, bool bitExact) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    // The encoder needs a time base to open, though a single picture has no timing.
    context->time_base = {1, 30};
    context->flags |= AV_CODEC_FLAG_QSCALE | (bitExact ? AV_CODEC_FLAG_BITEXACT : 0);
    // Quantiser 2 in FFmpeg's lambda units; the QSCALE flag above makes the encoder hold to it.
    context->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) throw std::runtime_error("MJPEG encoder does not open");
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUVJ422P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::runtime_error("no picture buffer for the MJPEG encoder");
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Yuv c = colour(x, y);
            frame->data[0][y * frame->linesize[0] + x] = c[0];
            // 4:2:2 halves chroma across but not down: columns 4 and 5 share sample 2, taken from
            // column 4.
            if (x % 2 == 0) {
                frame->data[1][y * frame->linesize[1] + x / 2] = c[1];
                frame->data[2][y * frame->linesize[2] + x / 2] = c[2];
            }
        }
    frame->quality = context->global_quality;
    PacketPtr packet(av_packet_alloc());
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0)
        throw std::runtime_error("MJPEG encoding failed");
    // Copied out because the packet frees its bytes on return.
    return {packet->data, packet->data + packet->size};
}

std::vector<uint8_t> FlatJpeg(int width, int height, Yuv colour, bool bitExact) {
    return EncodeJpeg(
        width, height, [colour](int, int) { return colour; }, bitExact);
}

}  // namespace orb_test
