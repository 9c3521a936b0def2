// Brightness, contrast and saturation in swscale's 16.16 colour details.
#include "VideoCtx/ColourAdjust.h"

#include "VideoCtx/FfmpegPtr.h"

#include <gtest/gtest.h>

namespace {

// Factors are 16.16 fixed point, 65536 being 1.0. The expected values fit adding 50 before an
// integer division by 100: contrast 10 gives (110 * 65536 + 50) / 100 = 72090, and brightness -100
// gives (-6553600 + 50) / 100 = -65535.
TEST(ColourAdjust, PercentOffsetsBecomeFixedPointFactors) {
    const struct {
        int b, c, s;
        ColourDetails details;
    } cases[] = {
        {0, 0, 0, {0, 65536, 65536}},  // neutral: contrast factor 65 536
        {100, 100, 100, {65536, 131072, 131072}},
        {-100, -80, -100, {-65535, 13107, 0}},  // integer division truncates towards zero
        {50, 10, -50, {32768, 72090, 32768}},
        {1, -1, 1, {655, 64881, 66191}},
    };
    for (const auto& c : cases) EXPECT_EQ(ColourDetailsOf(c.b, c.c, c.s), c.details) << c.b << " " << c.c << " " << c.s;
}

TEST(ColourAdjust, DetailsAndSourceRangeReachTheScaler) {
    ScalerPtr scaler(
        sws_getContext(64, 48, AV_PIX_FMT_YUV422P, 32, 24, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    ASSERT_TRUE(scaler);
    // Both ranges go through the same scaler, so the second pass shows that settings already made
    // are replaced.
    for (bool fullRange : {true, false}) {
        const ColourDetails wanted = ColourDetailsOf(20, -30, 40);
        ASSERT_TRUE(ApplyColourDetails(scaler.get(), wanted, fullRange));
        int* inverse = nullptr;
        int* table = nullptr;
        // Starts at a value that is neither range, so a flag left unset can't pass for limited
        // range.
        int sourceRange = -1;
        int targetRange = -1;
        ColourDetails read;
        ASSERT_GE(sws_getColorspaceDetails(scaler.get(), &inverse, &sourceRange, &table, &targetRange, &read.brightness,
                                           &read.contrast, &read.saturation),
                  0);
        EXPECT_EQ(read, wanted);
        EXPECT_EQ(sourceRange, fullRange ? 1 : 0);
    }
}

}  // namespace
