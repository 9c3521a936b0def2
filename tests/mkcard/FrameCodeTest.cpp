// Frame pictures say which frame they are: the code is read back from
// FFmpeg-decoded pictures of every recorder size, at full size, at half size
// and at doubled height, per channel.
#include "mkcard/FrameCode.h"
#include "mkcard/MjpegFrames.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

namespace mkcard {
namespace {

// Scales a luma plane with swscale (bicubic), as the player does.
DecodedLuma scaled(const DecodedLuma& in, int width, int height) {
    SwsContext* sws = sws_getContext(in.width, in.height, AV_PIX_FMT_GRAY8, width, height, AV_PIX_FMT_GRAY8,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    EXPECT_NE(sws, nullptr);
    DecodedLuma out;
    out.width = width;
    out.height = height;
    out.luma.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const uint8_t* src[1] = {in.luma.data()};
    const int srcStride[1] = {in.width};
    uint8_t* dst[1] = {out.luma.data()};
    const int dstStride[1] = {width};
    sws_scale(sws, src, srcStride, 0, in.height, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

void expectCodes(const DecodedLuma& picture, int channels, uint32_t number) {
    const auto codes = readFrameCodes(picture.view(), channels);
    ASSERT_EQ(codes.size(), static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        ASSERT_TRUE(codes[static_cast<size_t>(c)].has_value()) << "channel " << c + 1;
        EXPECT_EQ(*codes[static_cast<size_t>(c)], (FrameIdentity{number, c + 1}));
    }
}

TEST(FrameCode, ReadsEveryNumberAtEverySizeAndScale) {
    MjpegFrames frames;
    const std::vector<uint32_t> numbers = {0, 1, 2, 7, 29, 30, 255, 1799, 4096, 65535, 123457, kMaxFrameCodeNumber};
    for (const PictureSize size : recorderPictureSizes()) {
        const int channels = pictureChannels(size);
        for (uint32_t number : numbers) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " #" +
                         std::to_string(number));
            const auto picture = decodeJpegLuma(frames.frame(size, number));
            ASSERT_TRUE(picture.has_value());
            ASSERT_EQ(picture->width, size.width);
            ASSERT_EQ(picture->height, size.height);
            expectCodes(*picture, channels, number);
            expectCodes(scaled(*picture, size.width / 2, size.height / 2), channels, number);
            expectCodes(scaled(*picture, size.width, size.height * 2), channels, number);

            // One channel cut out of a two-channel picture reads on its own.
            if (channels == 2) {
                const auto right = readFrameCode(picture->view().columns(size.width / 2, size.width / 2));
                ASSERT_TRUE(right.has_value());
                EXPECT_EQ(*right, (FrameIdentity{number, 2}));
            }
        }
    }
}

TEST(FrameCode, JpegHelperReadsEachChannel) {
    MjpegFrames frames;
    const auto codes = readJpegFrameCodes(frames.frame({1440, 288}, 812));
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], (FrameIdentity{812, 1}));
    EXPECT_EQ(codes[1], (FrameIdentity{812, 2}));
    EXPECT_TRUE(readJpegFrameCodes(Bytes{0xFF, 0xD8, 0x00}).empty());
}

TEST(FrameCode, RejectsPicturesWithoutACode) {
    MjpegFrames frames;
    // A flat picture, and a two-channel picture read as a single channel.
    std::vector<uint8_t> grey(640 * 480, 128);
    EXPECT_FALSE(readFrameCode({grey.data(), 640, 640, 480}).has_value());
    const auto both = decodeJpegLuma(frames.frame({1280, 480}, 77));
    ASSERT_TRUE(both.has_value());
    EXPECT_FALSE(readFrameCode(both->view()).has_value());
    // Too small to hold the cells.
    EXPECT_FALSE(readFrameCode({grey.data(), 640, 40, 480}).has_value());
}

TEST(FrameCode, FramesAreEncodedOncePerSizeAndNumber) {
    MjpegFrames frames;
    const Bytes& first = frames.frame({640, 480}, 3);
    const Bytes& again = frames.frame({640, 480}, 3);
    EXPECT_EQ(&first, &again);
    frames.frame({640, 360}, 3);
    EXPECT_EQ(frames.encodedCount(), 2u);
    EXPECT_THROW(frames.frame({640, 480}, kMaxFrameCodeNumber + 1), MkcardError);
    EXPECT_THROW(frames.frame({100, 480}, 0), MkcardError);
}

}  // namespace
}  // namespace mkcard
