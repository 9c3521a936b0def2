/*
 * Takes one compressed picture through decoding, cutting and encoding again, with failure reported
 * as a null, false or negative return. The decoder half passes its calls on to m_decoder. The
 * encoder half opens in two steps, InitEncoder and then OpenEncoder, so that the caller can fill
 * in the context between them; EncodeVideo refuses pictures until m_encoderOpen is set.
 */
#include "VideoCtx/FFCodec.h"

#include <algorithm>

VideoDecoder::OpenResult FFCodec::OpenDecoder(uint32_t decoderId) { return m_decoder.Open(decoderId, {}); }

AVFrame* FFCodec::DecodeVideo(std::span<const uint8_t> data) { return m_decoder.Decode(data); }

bool FFCodec::InitEncoder(AVCodecID codec) {
    m_encoder.reset();
    // Cleared before the lookup, so that after a failed or repeated InitEncoder EncodeVideo
    // returns -1 until OpenEncoder succeeds.
    m_encoderOpen = false;
    const AVCodec* encoder = avcodec_find_encoder(codec);
    if (!encoder) return false;
    m_encoder.reset(avcodec_alloc_context3(encoder));
    return m_encoder != nullptr;
}

bool FFCodec::OpenEncoder() {
    if (!m_encoder) return false;
    if (!m_packet) m_packet.reset(av_packet_alloc());
    m_encoderOpen = m_packet && avcodec_open2(m_encoder.get(), m_encoder->codec, nullptr) >= 0;
    return m_encoderOpen;
}

AVFrame* FFCodec::CropPicture(const AVFrame& picture, int top, int left, PixelSize size) {
    if (top < 0 || left < 0 || size.width <= 0 || size.height <= 0 || left + size.width > picture.width ||
        top + size.height > picture.height)
        return nullptr;
    if (!m_crop) m_crop.reset(av_frame_alloc());
    if (!m_crop) return nullptr;
    // av_frame_ref needs an empty destination; without this the previous crop's buffer references
    // would leak.
    av_frame_unref(m_crop.get());
    if (av_frame_ref(m_crop.get(), &picture) < 0) return nullptr;
    m_crop->crop_top = static_cast<size_t>(top);
    m_crop->crop_left = static_cast<size_t>(left);
    // The crop fields count inwards from each edge: a 640-wide area at left 640 of a 1280-wide
    // picture gives crop_right 1280 - 640 - 640 = 0.
    m_crop->crop_bottom = static_cast<size_t>(picture.height - top - size.height);
    m_crop->crop_right = static_cast<size_t>(picture.width - left - size.width);
    // Without the unaligned flag FFmpeg may round the left edge to suit its data alignment, which
    // would shift the area.
    if (av_frame_apply_cropping(m_crop.get(), AV_FRAME_CROP_UNALIGNED) < 0) return nullptr;
    return m_crop.get();
}

int FFCodec::EncodeVideo(AVFrame& picture, std::vector<uint8_t>& output, size_t limit) {
    output.clear();
    if (!m_encoderOpen || picture.width != m_encoder->width || picture.height != m_encoder->height ||
        picture.format != m_encoder->pix_fmt)
        return -1;
    picture.pict_type = AV_PICTURE_TYPE_I;
    picture.pts = 0;
    int result = avcodec_send_frame(m_encoder.get(), &picture);
    if (result < 0) return result;
    av_packet_unref(m_packet.get());
    result = avcodec_receive_packet(m_encoder.get(), m_packet.get());
    // EAGAIN means the encoder wants more input before it gives a packet; the null frame starts
    // draining, which brings the held picture out.
    if (result == AVERROR(EAGAIN)) {
        avcodec_send_frame(m_encoder.get(), nullptr);
        result = avcodec_receive_packet(m_encoder.get(), m_packet.get());
    }
    if (result < 0) return result;
    // An oversized packet is refused while `output` is still empty from the clear at the top.
    if (static_cast<size_t>(m_packet->size) > limit) return -1;
    output.assign(m_packet->data, m_packet->data + m_packet->size);
    return m_packet->size;
}

void SetSnapshotEncoderParameters(AVCodecContext& context, PixelSize size) {
    context.flags |= AV_CODEC_FLAG_QSCALE;
    context.codec_type = AVMEDIA_TYPE_VIDEO;
    context.codec_id = AV_CODEC_ID_MJPEG;
    context.bit_rate = 0;
    context.width = size.width;
    context.height = size.height;
    context.pix_fmt = AV_PIX_FMT_YUVJ422P;
    context.gop_size = 12;
    context.time_base = {33333, 1000000};
    context.qmin = 1;
    context.qmax = 1;
    context.bits_per_coded_sample = 24;
    context.global_quality = 32767;
}
