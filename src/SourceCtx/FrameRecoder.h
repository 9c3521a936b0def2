// FrameRecoder: the pictures of a backup that cannot be copied as they are.
//
// Modes, chosen per output from the first recording's picture size:
//   half height   1440 or 720 wide, 240 or 288 high (field-rate pictures):
//                 decoded, stamped with the date and time of the frame
//                 (DateStamper), scaled to twice the height (bicubic) and
//                 encoded again at W x 2H, fixed quantiser 3;
//   channel crop  1280 x 480 side by side when the channel selection's low
//                 two bits are 1 (left camera) or 2 (right camera): decoded,
//                 the camera's half cut out and encoded again at 640 x 480,
//                 fixed quantiser 1, as an intra picture whose time stamp is
//                 the frame number, with a JFIF header (version 1.1, aspect
//                 1:1) leading every frame;
//   copy          everything else: the chunks are copied unchanged.
// The encoder is FFmpeg's MJPEG encoder in YUVJ422P with GOP 12, time base
// 33333/1000000, bit rate 0 and global quality 32767.
#pragma once

#include "VideoCtx/DateStamp.h"
#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/VideoDecoder.h"

#include <cstdint>
#include <span>
#include <vector>

enum class BackupMode { kCopy, kHalfHeight, kChannelCrop };

BackupMode BackupModeOf(uint32_t width, uint32_t height, int channelMask);

// Replaces what lies between a JPEG's SOI and its first segment that is
// neither APP0 nor a comment by one JFIF APP0 segment (length 16, "JFIF",
// version 1.1, density units 0, density 1 x 1, no thumbnail). False (data
// unchanged) when the data does not start with SOI or a segment is cut short.
bool PutJfifHeader(std::vector<uint8_t>& jpeg);

class FrameRecoder {
public:
    enum class Result { kOk, kDecodeFailed, kEncodeFailed };

    // Opens the decoder and the encoder for source pictures of width x
    // height; false after the failure's trace ("CSourceBoxCtx: Init
    // FFDecoder Failed \n" and so on). kCopy needs nothing and succeeds.
    bool Open(BackupMode mode, int width, int height, int channelMask);

    BackupMode Mode() const { return mode_; }
    int OutputWidth() const { return outputWidth_; }
    int OutputHeight() const { return outputHeight_; }

    // Decodes one JPEG and encodes its new picture into `out` (at most
    // `capacity` bytes). `stampSeconds` (seconds since the epoch) is the time
    // drawn in half-height mode, `frameNumber` the picture's time stamp.
    Result Recode(std::span<const uint8_t> jpeg, int64_t stampSeconds, int64_t frameNumber, size_t capacity,
                  std::vector<uint8_t>& out);

private:
    bool ScaleInto(const AVFrame& decoded, int64_t stampSeconds);

    BackupMode mode_ = BackupMode::kCopy;
    int channel_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    VideoDecoder decoder_;
    CodecContextPtr encoder_;
    FramePtr picture_;
    PacketPtr packet_;
    ScalerPtr scaler_;
    DateStamper stamper_;
};
