// ClipPictures: the pictures of a clip. Each compressed frame of a
// recording is decoded (VideoDecoder), the chosen camera cut out, scaled
// into the clip's size in the encoders' 4:2:0 video range (bicubic), and
// written over with the texts:
//   - field-rate pictures (1440 or 720 wide, 240 or 288 high) get the date
//     stamp the player draws into them (DateStamper: "%Y/%m/%d  %H:%M:%S" at
//     the bottom of each camera's picture), as every other output of such
//     recordings has it;
//   - with the overlay, the frame's date and time, speed and position
//     (ClipOverlay.h), drawn by the title overlay (COverlayController) in
//     white on a black band.
// A frame that does not decode gives no picture; the caller shows the
// previous one again, so that the clip keeps its timing.
#pragma once

#include "VideoCtx/DateStamp.h"
#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/Presentation.h"
#include "VideoCtx/VideoDecoder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class ClipChannel { kBoth = 0, kCamera1 = 1, kCamera2 = 2 };

// True for the pictures that hold both cameras side by side: 1280x480 and
// 1440 wide field-rate pictures.
bool HoldsTwoCameras(PixelSize picture);

// The clip's picture size for recordings of `picture` and the chosen
// channel: a camera of a two-camera picture is its half, field-rate
// pictures double their height, and both sides are made even (4:2:0).
// Nullopt when camera 2 is asked of a picture with one camera.
std::optional<PixelSize> ClipPictureSize(PixelSize picture, ClipChannel channel);

class ClipPictures {
public:
    // Prepares pictures of `size` for `channel`; false when a picture
    // cannot be allocated.
    bool Open(PixelSize size, ClipChannel channel);

    // The clip picture of one compressed frame (valid until the next call),
    // or null when the frame gives no picture. `seconds` is the frame's
    // time (seconds since the epoch) for the date stamp; `overlay` the
    // pieces of the overlay to draw, none without one.
    AVFrame* Make(std::span<const uint8_t> data, uint32_t decoderId, int64_t seconds,
                  const std::vector<std::u16string>& overlay);
    // The picture Make gave last; black before it gave any.
    AVFrame* Previous();

private:
    bool PrepareScaler(const AVFrame& source);

    PixelSize size_;
    ClipChannel channel_ = ClipChannel::kBoth;
    VideoDecoder decoder_;
    DateStamper stamper_;
    ScalerPtr scaler_;
    int scalerWidth_ = 0;
    int scalerHeight_ = 0;
    int scalerFormat_ = -1;
    FramePtr view_;
    FramePtr picture_;
    bool made_ = false;
};
