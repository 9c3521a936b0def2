/*
 * Decodes one compressed picture per call with an FFmpeg decoder that Open sets up. Decode copies
 * the data into a padded buffer, sends it as a packet and hands back the shared frame, which the
 * next call overwrites. Open must have succeeded first; until then Decode returns null.
 */
#include "VideoCtx/VideoDecoder.h"

#include "VideoCtx/VideoFrameRecord.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace {

AVCodecID CodecIdOf(uint32_t decoderId) {
    switch (decoderId) {
    case kDecoderMjpeg:
        return AV_CODEC_ID_MJPEG;
    case kDecoderH264:
        return AV_CODEC_ID_H264;
    default:
        // No decoder is registered for this id, so Open ends with NotFound.
        return AV_CODEC_ID_NONE;
    }
}

}  // namespace

VideoDecoder::OpenResult VideoDecoder::Open(uint32_t decoderId, std::span<const uint8_t> extraData) {
    m_decoderId = decoderId;
    m_extraDataSize = static_cast<uint32_t>(extraData.size());
    // The old decoder goes first, so a failure further down leaves m_context null and Decode
    // returns null.
    m_context.reset();
    m_frame.reset();
    m_packet.reset();

    const AVCodec* codec = avcodec_find_decoder(CodecIdOf(decoderId));
    if (!codec) return OpenResult::NotFound;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return OpenResult::NotOpened;
    context->width = 0;
    context->height = 0;
    // A damaged picture (a scan cut short, a broken block) is an error, not a
    // picture with a grey rest; a missing end marker alone is not.
    context->err_recognition |= AV_EF_EXPLODE;
    if (!extraData.empty()) {
        // Allocated with FFmpeg's allocator because the codec context takes ownership. The zeroed
        // padding is needed since FFmpeg's readers may run past the end.
        context->extradata = static_cast<uint8_t*>(av_mallocz(extraData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) return OpenResult::NotOpened;
        std::memcpy(context->extradata, extraData.data(), extraData.size());
        context->extradata_size = static_cast<int>(extraData.size());
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return OpenResult::NotOpened;
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) return OpenResult::NotOpened;
    // Stored only after everything has succeeded, so a non-null m_context means that frame and
    // packet exist too.
    m_context = std::move(context);
    m_frame = std::move(frame);
    m_packet = std::move(packet);
    return OpenResult::Opened;
}

AVFrame* VideoDecoder::Decode(std::span<const uint8_t> data) {
    if (!m_context || data.empty()) return nullptr;
    // The caller's span promises no readable bytes behind it, hence the copy; the vector's memory
    // is reused between calls.
    m_input.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::copy(data.begin(), data.end(), m_input.begin());
    std::fill(m_input.begin() + static_cast<ptrdiff_t>(data.size()), m_input.end(), 0);
    m_packet->data = m_input.data();
    m_packet->size = static_cast<int>(data.size());

    av_frame_unref(m_frame.get());
    int sent = avcodec_send_packet(m_context.get(), m_packet.get());
    if (sent == AVERROR(EAGAIN)) {
        // A decoder with pictures pending: take one out, then hand the new one in.
        avcodec_receive_frame(m_context.get(), m_frame.get());
        // The pending picture is dropped, and the new data is sent just once more.
        av_frame_unref(m_frame.get());
        sent = avcodec_send_packet(m_context.get(), m_packet.get());
    }
    if (sent < 0) return nullptr;
    if (avcodec_receive_frame(m_context.get(), m_frame.get()) < 0) return nullptr;
    // FFmpeg can deliver a picture despite errors in it, so success alone isn't enough.
    if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        av_frame_unref(m_frame.get());
        return nullptr;
    }
    return m_frame.get();
}
