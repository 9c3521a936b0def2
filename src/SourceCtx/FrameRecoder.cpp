/*
 * Turns one JPEG picture into another of a different shape by decoding it, scaling or cropping it
 * and encoding it again. BackupModeOf picks the mode, Open prepares the codecs and buffers, and
 * Recode then takes each picture through the decoder, ScaleInto and the encoder. picture_, packet_
 * and scaler_ are reused from call to call, so calls on one recoder must not overlap. Recode needs
 * a successful Open in a mode other than kCopy; without one encoder_ is null and it returns
 * kEncodeFailed.
 */
#include "SourceCtx/FrameRecoder.h"

#include "VideoCtx/ColourAdjust.h"
#include "VideoCtx/VideoFrameRecord.h"
#include "app/DebugPrint.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>

namespace {

// 18 bytes in all: the length field of 16 counts itself and the payload, but not the two marker
// bytes.
constexpr uint8_t kJfifSegment[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                    0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

bool IsFieldRate(uint32_t width, uint32_t height) {
    return (width == 1440 || width == 720) && (height == 240 || height == 288);
}

}  // namespace

BackupMode BackupModeOf(uint32_t width, uint32_t height, int channelMask) {
    if (IsFieldRate(width, height)) return BackupMode::kHalfHeight;
    // Only the low two bits select a camera. 3 (both) and 0 (none) match neither crop value, so
    // such a 1280 x 480 picture is copied whole.
    const int channel = channelMask & 3;
    if (width == 1280 && height == 480 && (channel == 1 || channel == 2)) return BackupMode::kChannelCrop;
    return BackupMode::kCopy;
}

bool PutJfifHeader(std::vector<uint8_t>& jpeg) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && (jpeg[at + 1] == 0xE0 || jpeg[at + 1] == 0xFE)) {
        // The length is big-endian and counts its own two bytes, so the next marker lies 2 +
        // length further on. With an APP0 of length 16 right after SOI, at goes from 2 to 20. A
        // length below 2 is malformed.
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) return false;
        at += 2 + length;
    }
    if (at + 2 > jpeg.size() || jpeg[at] != 0xFF) return false;
    // Nothing is changed before this point, which is why each failing return leaves the data as it
    // was.
    jpeg.erase(jpeg.begin() + 2, jpeg.begin() + static_cast<ptrdiff_t>(at));
    jpeg.insert(jpeg.begin() + 2, std::begin(kJfifSegment), std::end(kJfifSegment));
    return true;
}

bool FrameRecoder::Open(BackupMode mode, int width, int height, int channelMask) {
    mode_ = mode;
    channel_ = channelMask & 3;
    // Cleared first and set again only at the very end, so a failed Open cannot leave Recode
    // working with the encoder of an earlier one.
    encoder_.reset();
    picture_.reset();
    scaler_.reset();
    outputWidth_ = width;
    outputHeight_ = height;
    if (mode == BackupMode::kCopy) return true;
    // A 1280 x 480 source gives 640 x 480 in crop mode; 1440 x 288 gives 1440 x 576 in half-height
    // mode.
    outputWidth_ = mode == BackupMode::kChannelCrop ? width / 2 : width;
    outputHeight_ = mode == BackupMode::kHalfHeight ? 2 * height : height;

    if (decoder_.Open(kDecoderMjpeg, {}) != VideoDecoder::OpenResult::Opened) {
        DebugPrint("CSourceBoxCtx: Open FFDecoder Failed \n");
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    CodecContextPtr encoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!encoder) {
        DebugPrint("CSourceBoxCtx: Init FFEncoder Failed \n");
        return false;
    }
    const int quantiser = mode == BackupMode::kChannelCrop ? 1 : 3;
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    encoder->bit_rate = 0;
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->time_base = AVRational{33333, 1000000};
    encoder->width = outputWidth_;
    encoder->height = outputHeight_;
    encoder->gop_size = 12;
    encoder->pix_fmt = AV_PIX_FMT_YUVJ422P;
    // Equal bounds leave the encoder one quantiser to use, whatever global_quality asks for.
    encoder->qmin = quantiser;
    encoder->qmax = quantiser;
    encoder->bits_per_coded_sample = 24;
    encoder->global_quality = 32767;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        DebugPrint("CSourceBoxCtx: Open FFEncoder Failed \n");
        return false;
    }
    FramePtr picture(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!picture || !packet) {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return false;
    }
    picture->format = AV_PIX_FMT_YUVJ422P;
    picture->width = outputWidth_;
    picture->height = outputHeight_;
    if (av_frame_get_buffer(picture.get(), 0) < 0) {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return false;
    }
    encoder_ = std::move(encoder);
    picture_ = std::move(picture);
    packet_ = std::move(packet);
    return true;
}

// Scales the decoded picture (in half-height mode with its date stamps; in
// crop mode the selected camera's half of it) into the encoder's picture.
bool FrameRecoder::ScaleInto(const AVFrame& decoded, int64_t stampSeconds) {
    const auto format = static_cast<AVPixelFormat>(decoded.format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor) return false;
    int sourceWidth = decoded.width;
    std::array<const uint8_t*, 4> source{decoded.data[0], decoded.data[1], decoded.data[2], decoded.data[3]};
    if (mode_ == BackupMode::kChannelCrop) {
        sourceWidth = decoded.width / 2;
        if (channel_ == 2) {
            // Cropping only moves the plane pointers; the line sizes stay those of the full
            // picture, so each row still steps over the other camera's half. With 4:2:2 at 1280
            // wide, luma moves by 640 and chroma by 640 >> 1 = 320.
            source[0] += sourceWidth;
            for (int plane = 1; plane < 3 && source[plane]; ++plane)
                source[plane] += sourceWidth >> descriptor->log2_chroma_w;
        }
    }
    if (sourceWidth < 1 || decoded.height < 1) return false;
    const auto [sourceFormat, fullRange] = ScalerSourceOf(format, decoded.color_range);
    // sws_getCachedContext takes over the old context and either returns it or frees it, hence
    // release() before reset(). An unchanged picture format reuses the context.
    scaler_.reset(sws_getCachedContext(scaler_.release(), sourceWidth, decoded.height, sourceFormat, outputWidth_,
                                       outputHeight_, AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    // The encoder may still hold a reference to the last picture's buffer. Making the frame
    // writable can replace that buffer, so it must come before picture_->data is read below.
    if (!scaler_ || av_frame_make_writable(picture_.get()) < 0) return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // The target is named as plain YUV422P, so full range has to be set here (the 1 after the
    // second table) to match the encoder's YUVJ422P.
    sws_setColorspaceDetails(scaler_.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    const int lines = mode_ == BackupMode::kHalfHeight
                          ? stamper_.Scale(scaler_.get(), decoded, stampSeconds, picture_->data, picture_->linesize)
                          : sws_scale(scaler_.get(), source.data(), decoded.linesize, 0, decoded.height, picture_->data,
                                      picture_->linesize);
    return lines == outputHeight_;
}

FrameRecoder::Result FrameRecoder::Recode(std::span<const uint8_t> jpeg, int64_t stampSeconds, int64_t frameNumber,
                                          size_t capacity, std::vector<uint8_t>& out) {
    if (!encoder_) return Result::kEncodeFailed;
    AVFrame* decoded = decoder_.Decode(jpeg);
    if (!decoded) return Result::kDecodeFailed;
    if (!ScaleInto(*decoded, stampSeconds)) return Result::kEncodeFailed;

    // With AV_CODEC_FLAG_QSCALE the encoder takes the quality from each frame, so it is set on
    // every picture.
    picture_->quality = encoder_->global_quality;
    picture_->pts = frameNumber;
    picture_->pict_type = mode_ == BackupMode::kChannelCrop ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(encoder_.get(), picture_.get()) < 0) return Result::kEncodeFailed;
    // One packet is expected for each frame sent; an encoder that asks for more input first counts
    // as a failure.
    if (avcodec_receive_packet(encoder_.get(), packet_.get()) < 0) return Result::kEncodeFailed;
    out.assign(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_.get());
    if (mode_ == BackupMode::kChannelCrop && !PutJfifHeader(out)) return Result::kEncodeFailed;
    // Measured after the JFIF header is in place, as that can change the size. When the result is
    // too large, out still holds it, so callers must go by the result.
    return out.size() <= capacity ? Result::kOk : Result::kEncodeFailed;
}
