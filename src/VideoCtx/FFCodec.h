// A decoder and an encoder of FFmpeg held together for one snapshot: the
// frame's picture is decoded, cut or rescaled, and encoded again as MJPEG.
//
//   FFCodec codec;
//   codec.OpenDecoder(kDecoderMjpeg);
//   codec.InitEncoder(AV_CODEC_ID_MJPEG);
//   SetSnapshotEncoderParameters(*codec.EncoderContext(), {640, 480});
//   codec.OpenEncoder();
//   AVFrame* picture = codec.DecodeVideo(jpeg);
//   AVFrame* half = codec.CropPicture(*picture, 0, 640, {640, 480});
//   int size = codec.EncodeVideo(*half, output, limit);
//
// Both halves use FFmpeg's send/receive API. Everything is freed with the
// object.
#pragma once

#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/Presentation.h"
#include "VideoCtx/VideoDecoder.h"

#include <cstdint>
#include <span>
#include <vector>

class FFCodec {
public:
    // Decoder half: a decoder for a decoder id (kDecoderMjpeg or
    // kDecoderH264) without extra data, replacing any previous one.
    VideoDecoder::OpenResult OpenDecoder(uint32_t decoderId);

    // Decodes one compressed picture; the picture stays valid until the next
    // call, null when the data gives no complete picture.
    AVFrame* DecodeVideo(std::span<const uint8_t> data);

    // Encoder half: finds the encoder and allocates its context (false when
    // FFmpeg has no such encoder); set the context up, then open it.
    bool InitEncoder(AVCodecID codec);
    AVCodecContext* EncoderContext() { return m_encoder.get(); }
    bool OpenEncoder();

    // The `size` area of `picture` at (left, top), sharing its pixels; valid
    // until the next call. Null when the area does not lie inside the picture.
    AVFrame* CropPicture(const AVFrame& picture, int top, int left, PixelSize size);

    // Encodes one picture as an intra picture with time stamp 0 into
    // `output`. Returns the encoded size, or a negative value when the
    // encoder is not open, the picture does not have the encoder's size and
    // pixel format, encoding fails, or the result would exceed `limit` bytes.
    int EncodeVideo(AVFrame& picture, std::vector<uint8_t>& output, size_t limit);

private:
    VideoDecoder m_decoder;
    CodecContextPtr m_encoder;
    bool m_encoderOpen = false;
    FramePtr m_crop;
    PacketPtr m_packet;
};

// The encoder settings of snapshot pictures: MJPEG with a fixed quantiser of
// 1 (the finest), full-range 4:2:2 (YUVJ422P), bit rate 0, 12-picture GOP,
// time base 33333/1000000, 24 bits per coded sample, global quality 32767,
// at the given size.
void SetSnapshotEncoderParameters(AVCodecContext& context, PixelSize size);
