// The date stamper: field-rate pictures scaled with their stamps drawn into
// a band of rows of the stamper's own must come out as a stamped copy of the
// whole picture scaled in one piece does, and the decoded picture must stay
// untouched.
#include "VideoCtx/COverlayController.h"
#include "VideoCtx/DateStamp.h"
#include "VideoCtx/FfmpegPtr.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <vector>

namespace {

constexpr int64_t kTime = 1715933350;  // 2024/05/17 08:09:10 UTC

// FFmpeg picks the row alignment, so rows may be longer than the picture is wide and users of the
// frame have to step by linesize. The check is an EXPECT because an ASSERT can't be used in a
// function that returns a value.
FramePtr Picture(int width, int height, AVPixelFormat format) {
    FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

// A planar YUV picture with a different value in every byte near the stamps.
FramePtr Pattern(int width, int height, AVPixelFormat format) {
    FramePtr frame = Picture(width, height, format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma sizes round up. 4:2:0 halves the rows, 288 to 144, while 4:2:2 keeps them and
        // halves just the columns.
        const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, d->log2_chroma_h);
        const int columns = plane == 0 ? width : AV_CEIL_RSHIFT(width, d->log2_chroma_w);
        // The sum wraps at 256, but neighbours differ by 7 along a row and by 13 down a column, so
        // a picture shifted by a pixel or a row doesn't compare equal.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(x * 7 + y * 13 + plane * 50);
    }
    return frame;
}

// The visible bytes of a frame, packed with alignment 1. Row padding is left out, so frames with
// different line sizes or leftover padding bytes can be compared.
std::vector<uint8_t> Bytes(const AVFrame& frame) {
    std::vector<uint8_t> bytes(static_cast<size_t>(
        av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, 1)));
    av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), frame.data, frame.linesize,
                            static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, 1);
    return bytes;
}

// The stamps drawn into a copy of the whole picture, one overlay per place.
FramePtr StampedCopy(const AVFrame& frame) {
    // The clone shares its buffers with the source until av_frame_make_writable gives it its own.
    // Without that step the stamps would be drawn into the decoded picture too.
    FramePtr copy(av_frame_clone(&frame));
    EXPECT_GE(av_frame_make_writable(copy.get()), 0);
    PicturePlanes planes;
    for (size_t i = 0; i < 3; ++i) {
        planes.data[i] = copy->data[i];
        planes.linesize[i] = copy->linesize[i];
    }
    // 1 for 4:2:0 and 0 for 4:2:2. This shift lets the one planar writer mode below serve both
    // layouts.
    planes.chromaRowShift = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format))->log2_chroma_h;
    for (const StampPlace& place : DateStampPlaces({frame.width, frame.height})) {
        COverlayController overlay;
        overlay.Configure(frame.width, frame.height, 16, kPixelYUV422);
        overlay.SetText(DateStampText(kTime), {255, 128, 128}, place.x, place.y, true, {0, 128, 128});
        overlay.Apply(planes, 0);
    }
    return copy;
}

}  // namespace

// The reference is a fully stamped copy scaled in one call; the stamper gets the unstamped picture
// and has to give the same bytes. The cases cover both chroma layouts and targets that keep,
// stretch or shrink the picture.
TEST(DateStamper, ScalesWhatAStampedWholePictureGives) {
    const struct {
        int width;
        int height;
        AVPixelFormat format;
        int targetWidth;
        int targetHeight;
        AVPixelFormat target;
    } cases[] = {
        {1440, 240, AV_PIX_FMT_YUVJ422P, 848, 240, AV_PIX_FMT_BGRA},     // the video output
        {1440, 240, AV_PIX_FMT_YUV422P, 1440, 480, AV_PIX_FMT_YUV422P},  // the backup
        {1440, 288, AV_PIX_FMT_YUV420P, 848, 480, AV_PIX_FMT_BGRA},
        {720, 240, AV_PIX_FMT_YUV422P, 720, 480, AV_PIX_FMT_YUV422P},
        {720, 288, AV_PIX_FMT_YUV420P, 640, 256, AV_PIX_FMT_BGRA},
        {640, 480, AV_PIX_FMT_YUV422P, 640, 480, AV_PIX_FMT_BGRA},  // not field-rate: no stamp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << av_get_pix_fmt_name(c.format) << " to "
                                        << c.targetWidth << "x" << c.targetHeight);
        const FramePtr picture = Pattern(c.width, c.height, c.format);
        const std::vector<uint8_t> decoded = Bytes(*picture);
        const FramePtr stamped = StampedCopy(*picture);
        // With no stamp places the copy must equal the source; otherwise it must differ, or the
        // comparison below would pass without a stamp having been drawn.
        if (DateStampPlaces({c.width, c.height}).empty()) {
            EXPECT_EQ(Bytes(*stamped), decoded);
        } else {
            EXPECT_NE(Bytes(*stamped), decoded) << "the stamps change the picture";
        }

        // One scaler makes both the reference and the stamper's picture, so a difference in the
        // bytes can't come from different scaling settings.
        ScalerPtr scaler(sws_getContext(c.width, c.height, c.format, c.targetWidth, c.targetHeight, c.target,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr));
        ASSERT_TRUE(scaler);
        FramePtr expected = Picture(c.targetWidth, c.targetHeight, c.target);
        FramePtr scaled = Picture(c.targetWidth, c.targetHeight, c.target);
        // sws_scale returns the number of rows it put out; the full target height means that the
        // picture was finished in this one call.
        ASSERT_EQ(
            sws_scale(scaler.get(), stamped->data, stamped->linesize, 0, c.height, expected->data, expected->linesize),
            c.targetHeight);

        // Made anew for each case, so a band is reused between passes but not across picture
        // sizes.
        DateStamper stamper;
        for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the band
            ASSERT_EQ(stamper.Scale(scaler.get(), *picture, kTime, scaled->data, scaled->linesize), c.targetHeight);
            EXPECT_EQ(Bytes(*scaled), Bytes(*expected)) << "pass " << pass;
        }
        EXPECT_EQ(Bytes(*picture), decoded) << "the decoded picture is left alone";
    }
}
