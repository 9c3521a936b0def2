// The title overlay: pixel writers on small pictures, font styles, text
// placement, clipping and bottom-up canvases.
#include "VideoCtx/COverlayController.h"
#include "VideoCtx/PixelWriters.h"
#include "VideoCtx/TextRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// A packed picture of w x h pixels of `bytes` bytes inside a larger buffer
// filled with a sentinel, so stray writes show.
struct PackedPicture {
    static constexpr uint8_t kSentinel = 0x5A;
    int width;
    int height;
    int bytes;
    int stride;
    std::vector<uint8_t> buffer;

    // Rows are rounded up to 4 bytes and get 8 spare bytes: 3 pixels of 3 bytes take 9, rounded to
    // 12, so the stride is 20. The two extra rows are guards, one above the picture and one below.
    PackedPicture(int w, int h, int bytesPerPixel)
        : width(w),
          height(h),
          bytes(bytesPerPixel),
          stride((w * bytesPerPixel + 3) / 4 * 4 + 8),
          buffer(static_cast<size_t>(stride) * (h + 2), kSentinel) {}
    // Starts one stride in, past the upper guard row; At() skips the same row, so the two have to
    // change together.
    PicturePlanes Planes() { return {{buffer.data() + stride, nullptr, nullptr}, {stride, 0, 0}, 0}; }
    const uint8_t* At(int x, int y) const { return buffer.data() + stride * (y + 1) + x * bytes; }
    std::vector<uint8_t> Bytes(int x, int y) const { return {At(x, y), At(x, y) + bytes}; }
};

// The 16-bit modes drop the low bits of each channel and store the low byte first. In RGB555, {8,
// 16, 24} becomes 1, 2 and 3, or 1 * 1024 + 2 * 32 + 3 = 0x0443, stored as 43 04. The 24 and
// 32-bit modes store blue first, and the 8-bit mode stores a palette index.
TEST(PixelWriters, PackedModesEncodeColours) {
    const struct {
        PixelMode mode;
        int bytes;
        Colour3 rgb;
        std::vector<uint8_t> expected;
    } cases[] = {
        {kPixelRGB8, 1, {255, 255, 255}, {255}},
        {kPixelRGB8, 1, {250, 10, 5}, {249}},
        {kPixelRGB8, 1, {130, 2, 0}, {1}},
        {kPixelRGB8, 1, {100, 100, 100}, {248}},
        {kPixelRGB555, 2, {255, 255, 255}, {0xFF, 0x7F}},
        {kPixelRGB555, 2, {255, 0, 0}, {0x00, 0x7C}},
        {kPixelRGB555, 2, {0, 255, 0}, {0xE0, 0x03}},
        {kPixelRGB555, 2, {8, 16, 24}, {0x43, 0x04}},
        {kPixelRGB565, 2, {255, 255, 255}, {0xFF, 0xFF}},
        {kPixelRGB565, 2, {0, 255, 0}, {0xE0, 0x07}},
        {kPixelRGB565, 2, {8, 8, 8}, {0x41, 0x08}},
        {kPixelRGB24, 3, {10, 20, 30}, {30, 20, 10}},
        {kPixelRGB32, 4, {10, 20, 30}, {30, 20, 10, 0}},
    };
    for (const auto& c : cases) {
        PackedPicture picture(3, 2, c.bytes);
        auto writer = MakePixelWriter(c.mode);
        ASSERT_TRUE(writer);
        writer->SetColours(c.rgb, {0, 0, 0});
        writer->Write(picture.Planes(), 2, 1, true);
        EXPECT_EQ(picture.Bytes(2, 1), c.expected)
            << "mode " << c.mode << " colour " << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]};
        // Nothing else changed.
        size_t changed = 0;
        // None of the expected bytes equals the sentinel, so the pixel itself uses up the whole
        // allowance and one stray byte goes over it.
        for (uint8_t b : picture.buffer) changed += b != PackedPicture::kSentinel;
        EXPECT_LE(changed, static_cast<size_t>(c.bytes));
    }
}

TEST(PixelWriters, BackgroundAndInvertingWrites) {
    for (PixelMode mode : {kPixelRGB8, kPixelRGB555, kPixelRGB565, kPixelRGB24, kPixelRGB32}) {
        // The two 16-bit modes are what is left for the final 2.
        const int bytes = mode == kPixelRGB8 ? 1 : mode == kPixelRGB24 ? 3 : mode == kPixelRGB32 ? 4 : 2;
        PackedPicture picture(2, 2, bytes);
        auto writer = MakePixelWriter(mode);
        writer->SetColours({0, 0, 0}, {255, 255, 255});
        writer->Write(picture.Planes(), 0, 0, false);
        const std::vector<uint8_t> white = picture.Bytes(0, 0);
        writer->Write(picture.Planes(), 1, 0, true);
        EXPECT_NE(picture.Bytes(1, 0), white) << "mode " << mode;

        // Pixel (0, 1) has not been written yet, so it still holds the sentinel: 0x5A turns into
        // 0xA5, and inverting again brings it back. This holds for each byte of the pixel, the
        // fourth of RGB32 included.
        writer->WriteInverted(picture.Planes(), 0, 1);
        for (uint8_t b : picture.Bytes(0, 1))
            EXPECT_EQ(b, static_cast<uint8_t>(~PackedPicture::kSentinel)) << "mode " << mode;
        writer->WriteInverted(picture.Planes(), 0, 1);
        for (uint8_t b : picture.Bytes(0, 1)) EXPECT_EQ(b, PackedPicture::kSentinel) << "mode " << mode;
    }
}

TEST(PixelWriters, SystemPaletteNearestIndex) {
    CPixelRGB8 writer;
    EXPECT_EQ(writer.NearestIndex({0, 0, 0}), 0);
    EXPECT_EQ(writer.NearestIndex({190, 190, 190}), 7);
    EXPECT_EQ(writer.NearestIndex({0, 0, 250}), 252);
    EXPECT_EQ(writer.NearestIndex({255, 250, 235}), 246);
    // The answer is the palette index given with the colour, not its place in the list. {180, 20,
    // 0} is 20 away from entry 9 in red and green but 170 away from entry 3 in red, so 9 wins.
    CPixelRGB8 custom({{3, {10, 10, 10}}, {9, {200, 0, 0}}});
    EXPECT_EQ(custom.NearestIndex({180, 20, 0}), 9);
}

// Planar 4:2:2 (or 4:2:0) picture of 4 x 4 with sentinels around.
struct PlanarPicture {
    // Luma is 4 x 4; the chroma planes are 2 wide and 4 rows high, as 4:2:2 needs. With a chroma
    // row shift of 1 just their first two rows are used.
    std::vector<uint8_t> y = std::vector<uint8_t>(4 * 4, 0x10);
    std::vector<uint8_t> u = std::vector<uint8_t>(2 * 4, 0x20);
    std::vector<uint8_t> v = std::vector<uint8_t>(2 * 4, 0x30);
    PicturePlanes Planes(int chromaRowShift = 0) { return {{y.data(), u.data(), v.data()}, {4, 2, 2}, chromaRowShift}; }
};

// A write sets the pixel's luma and one chroma sample, U where x + y is even and V where it is
// odd. A neighbouring pixel supplies the other sample of the pair.
TEST(PixelWriters, PlanarYuvWritesLumaAndAlternatingChroma) {
    PlanarPicture picture;
    CPixelYUV422 writer;
    writer.SetColours({235, 100, 200}, {16, 128, 128});
    writer.Write(picture.Planes(), 0, 0, true);   // x + y even: U
    writer.Write(picture.Planes(), 3, 0, true);   // odd: V at x / 2 = 1
    writer.Write(picture.Planes(), 1, 1, false);  // even: U, row 1
    EXPECT_EQ(picture.y[0], 235);
    EXPECT_EQ(picture.y[3], 235);
    // Pixel (1, 1) is luma byte 1 * 4 + 1 = 5, and its U sample is byte 1 * 2 + 0 = 2.
    EXPECT_EQ(picture.y[5], 16);
    EXPECT_EQ(picture.u[0], 100);
    EXPECT_EQ(picture.v[1], 200);
    EXPECT_EQ(picture.u[2], 128);
    // Two of the three writes went to U and one to V, which leaves 6 and 7 of the 8 samples
    // untouched.
    EXPECT_EQ(std::count(picture.u.begin(), picture.u.end(), 0x20), 6);
    EXPECT_EQ(std::count(picture.v.begin(), picture.v.end(), 0x30), 7);

    // Inverting picks its chroma plane by the same parity: 2 + 2 is even, so luma byte 2 * 4 + 2 =
    // 10 and U byte 2 * 2 + 1 = 5 are flipped.
    writer.WriteInverted(picture.Planes(), 2, 2);
    EXPECT_EQ(picture.y[10], static_cast<uint8_t>(~0x10));
    EXPECT_EQ(picture.u[5], static_cast<uint8_t>(~0x20));

    // 4:2:0: row 3 writes chroma row 1.
    PlanarPicture halfHeight;
    writer.Write(halfHeight.Planes(1), 0, 3, true);  // odd: V
    // Row 3 shifted right by 1 is chroma row 1, and 1 * 2 + 0 is byte 2.
    EXPECT_EQ(halfHeight.v[2], 200);
}

// A run of pixels written at once gives what writing them one by one from
// left to right gives, for every writer, both chroma layouts, either row
// parity and with or without the background.
TEST(PixelWriters, RunsWriteWhatSinglePixelsWrite) {
    // Unset pixels at both ends and in the middle, with set runs of one and two pixels, so a run
    // writer has to start, stop and resume within one call.
    const std::vector<uint8_t> set = {0, 255, 255, 0, 0, 255, 0};
    const int count = static_cast<int>(set.size());
    for (PixelMode mode : {kPixelRGB8, kPixelRGB555, kPixelRGB565, kPixelRGB24, kPixelRGB32, kPixelYUV422}) {
        for (int chromaRowShift : {0, 1}) {
            for (int y : {2, 3}) {
                for (bool withBackground : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " shift " << chromaRowShift << " y " << y
                                                    << " background " << withBackground);
                    // Ten pixels a line, four bytes each at most, in three planes.
                    std::vector<uint8_t> byRun(3 * 40 * 6, 0x5A);
                    std::vector<uint8_t> byPixel = byRun;
                    const auto planes = [chromaRowShift](std::vector<uint8_t>& b) {
                        // A plane is 6 lines of 40 bytes, hence the steps of 240.
                        return PicturePlanes{{b.data(), b.data() + 240, b.data() + 480}, {40, 40, 40}, chromaRowShift};
                    };
                    auto writer = MakePixelWriter(mode);
                    writer->SetColours({235, 100, 200}, {16, 128, 90});
                    // The run starts at x = 1, so row 2 begins on odd x + y, a V sample, and row 3
                    // on an even one, a U sample.
                    writer->WriteRun(planes(byRun), 1, y, set.data(), count, withBackground);
                    // The reference goes from left to right because pixels two apart can share a
                    // chroma sample, where the later write stays. Unset pixels are skipped when
                    // there is no background.
                    for (int i = 0; i < count; ++i)
                        if (set[static_cast<size_t>(i)] != 0 || withBackground)
                            writer->Write(planes(byPixel), 1 + i, y, set[static_cast<size_t>(i)] != 0);
                    EXPECT_EQ(byRun, byPixel);
                    // Guards against two buffers that match because nothing was written to either.
                    EXPECT_NE(byRun, std::vector<uint8_t>(byRun.size(), 0x5A));
                }
            }
        }
    }
}

// Styles 1 to 4 have sizes of their own; 0 and 7 stand for numbers outside that range and share
// the default of 16 by 14 at weight 500.
TEST(OverlayFont, StylesGiveCellHeightWidthAndWeight) {
    const struct {
        int style;
        int height;
        int width;
        int weight;
    } cases[] = {{1, 20, 18, 600}, {2, 70, 30, 600}, {3, 18, 18, 600},
                 {4, 35, 20, 600}, {0, 16, 14, 500}, {7, 16, 14, 500}};
    for (const auto& c : cases) {
        const FontSpec font = OverlayFont(c.style);
        EXPECT_EQ(font.family, "Arial");
        EXPECT_EQ(font.cellHeight, c.height) << c.style;
        EXPECT_EQ(font.averageWidth, c.width) << c.style;
        EXPECT_EQ(font.weight, c.weight) << c.style;
        const TextBitmap bitmap = RenderText(U"0123456789", font, TextRendering::Monochrome);
        EXPECT_EQ(bitmap.height, c.height) << c.style;
        // The width request is the average character width; Arial's digits
        // are 1139/904 of its average width.
        const double digits = 10.0 * c.width * 1139 / 904;
        // The default width of 14 gives 10 * 14 * 1139 / 904, about 176 pixels for ten digits, and
        // the bitmap may be a tenth off to allow for rounding and font differences.
        EXPECT_NEAR(bitmap.width, digits, digits / 10) << c.style;
    }
}

TEST(TextRasterizer, MonochromeAndAntialiasedCoverage) {
    const FontSpec font = FontSpec::Em(22, 700);
    const TextBitmap mono = RenderText(U"X1/5", font, TextRendering::Monochrome);
    const TextBitmap smooth = RenderText(U"X1/5", font, TextRendering::Antialiased);
    ASSERT_GT(mono.width, 0);
    // Monochrome text is fully on or off, while the smoothed text must have some values in
    // between.
    EXPECT_TRUE(std::all_of(mono.coverage.begin(), mono.coverage.end(), [](uint8_t c) { return c == 0 || c == 255; }));
    EXPECT_TRUE(
        std::any_of(smooth.coverage.begin(), smooth.coverage.end(), [](uint8_t c) { return c > 0 && c < 255; }));
    EXPECT_GT(std::count(mono.coverage.begin(), mono.coverage.end(), 255), 20);

    // Total coverage measures how heavy the strokes are: at the same size, weight 700 must lay
    // down more than 400. The sum starts at 0L so that it is added up as a long, not in the bytes'
    // own type.
    const auto ink = [](const TextBitmap& b) { return std::accumulate(b.coverage.begin(), b.coverage.end(), 0L); };
    EXPECT_GT(ink(RenderText(U"Wide", FontSpec::Em(30, 700), TextRendering::Antialiased)),
              ink(RenderText(U"Wide", FontSpec::Em(30, 400), TextRendering::Antialiased)));
    EXPECT_TRUE(RenderText(U"", font, TextRendering::Monochrome).coverage.empty());
    // A surrogate pair joins into one code point; a high surrogate with no partner becomes the
    // replacement character U+FFFD.
    EXPECT_EQ(CodePointsOf(u"A\U0001F600\xD800"), U"A\U0001F600\uFFFD");
}

// Rendered bitmaps are kept per request: a request that differs from the one
// before it in one part only (the date stamp's next second, another size,
// weight, width or rendering) must get its own bitmap, and a request seen
// before must get the same bitmap again, also after others pushed it out.
TEST(TextRasterizer, KeptBitmapsBelongToTheirOwnRequest) {
    struct Request {
        std::u32string text;
        FontSpec font;
        TextRendering rendering;
    };
    const Request stamp{U"2024/05/17  08:09:10", OverlayFont(0), TextRendering::Monochrome};
    // Copies the base request and lets the caller change one part, so a neighbour differs from the
    // stamp in nothing else.
    const auto with = [&stamp](auto change) {
        Request r = stamp;
        change(r);
        return r;
    };
    // Em(16, 500) repeats the default style's height number and weight, but its 16 is an em height
    // and not a cell height, which the result must reflect.
    const struct {
        const char* what;
        Request request;
    } neighbours[] = {
        {"next second", with([](Request& r) { r.text = U"2024/05/17  08:09:11"; })},
        {"cell height", with([](Request& r) { r.font.cellHeight = 20; })},
        {"em height", with([](Request& r) { r.font = FontSpec::Em(16, 500); })},
        {"average width", with([](Request& r) { r.font.averageWidth = 20; })},
        {"weight", with([](Request& r) { r.font.weight = 800; })},
        {"rendering", with([](Request& r) { r.rendering = TextRendering::Antialiased; })},
    };
    const auto render = [](const Request& r) { return RenderText(r.text, r.font, r.rendering); };
    const auto same = [](const TextBitmap& a, const TextBitmap& b) {
        return a.width == b.width && a.height == b.height && a.ascent == b.ascent && a.coverage == b.coverage;
    };

    const TextBitmap first = render(stamp);
    ASSERT_GT(first.width, 0);
    for (const auto& n : neighbours) {
        EXPECT_FALSE(same(render(n.request), first)) << n.what;
        // Asking for the stamp again between neighbours means that the next one also follows
        // directly on the request it resembles.
        EXPECT_TRUE(same(render(stamp), first)) << "after " << n.what;
    }
    for (int second = 0; second < 40; ++second)
        render(with([second](Request& r) {
            // Second 27 gives the digits '2' and '7'. The texts run from 08:10:00 to 08:10:39, so
            // none repeats the stamp at 08:09:10 or another in the loop.
            r.text =
                U"2024/05/17  08:10:" + std::u32string(1, U'0' + second / 10) + std::u32string(1, U'0' + second % 10);
        }));
    EXPECT_TRUE(same(render(stamp), first)) << "rendered again after 40 other texts";
}

TEST(COverlayController, WritesTheTextCellFromItsPosition) {
    PackedPicture picture(200, 30, 3);
    COverlayController overlay;
    ASSERT_TRUE(overlay.Configure(200, 30, 24, kPixelRGB24));
    // The canvas row is 200 pixels of 3 bytes, 600 in all, but the picture's rows lie 608 bytes
    // apart. Apply has to step by the linesize it is given, or the text would slant.
    EXPECT_EQ(overlay.Stride(), 600);
    overlay.SetText(u"12:34", {255, 255, 255}, 10, 5, true, {0, 0, 0});
    overlay.Apply(picture.Planes(), 0);

    // Rendered directly in style 0 to serve as the expected cell; its size also marks where the
    // overlay may write.
    const TextBitmap cell = RenderText(U"12:34", OverlayFont(0), TextRendering::Monochrome);
    int ink = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::vector<uint8_t> px = picture.Bytes(x, y);
            // With the background on, the whole cell is written, unset pixels in black. White and
            // black have equal bytes, so the byte order plays no part here.
            const bool inside = x >= 10 && x < 10 + cell.width && y >= 5 && y < 5 + cell.height;
            if (!inside) {
                EXPECT_EQ(px, std::vector<uint8_t>(3, PackedPicture::kSentinel)) << x << "," << y;
                continue;
            }
            const bool set = cell.At(x - 10, y - 5) != 0;
            EXPECT_EQ(px, std::vector<uint8_t>(3, set ? 255 : 0)) << x << "," << y;
            ink += set;
        }
    EXPECT_GT(ink, 30);
}

TEST(COverlayController, ClipsToTheCanvasAndWritesNoBackgroundWhenOff) {
    // A canvas narrower than the picture buffer, text running past its right
    // and bottom edges.
    PackedPicture picture(60, 20, 4);
    COverlayController overlay;
    // The canvas is 40 x 12 inside a 60 x 20 picture, so text placed at (20, 4) may touch columns
    // 20 to 39 and rows 4 to 11 and nothing beyond.
    ASSERT_TRUE(overlay.Configure(40, 12, 32, kPixelRGB32));
    overlay.SetText(u"88888888", {255, 0, 0}, 20, 4, false, {0, 0, 255});
    overlay.Apply(picture.Planes(), 0);
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::vector<uint8_t> px = picture.Bytes(x, y);
            if (px == std::vector<uint8_t>(4, PackedPicture::kSentinel)) continue;
            EXPECT_TRUE(x >= 20 && x < 40 && y >= 4 && y < 12) << x << "," << y;
            // Red is stored as 0, 0, 255, 0. A blue background pixel would be 255, 0, 0, 0 and
            // fail here, which shows that the unset pixels were left alone.
            EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 255, 0})) << x << "," << y;
            ++ink;
        }
    EXPECT_GT(ink, 10);
    // 9 is not a pixel mode, and Configure reports that by returning false.
    EXPECT_FALSE(overlay.Configure(40, 12, 32, 9));
}

// The same text goes onto two canvases that differ just in the sign of the height. "Ty" looks
// different upside down, so a canvas that was not flipped would be noticed.
TEST(COverlayController, NegativeHeightIsABottomUpCanvas) {
    PackedPicture topDown(80, 24, 1);
    PackedPicture bottomUp(80, 24, 1);
    for (auto [picture, height] : {std::pair{&topDown, 24}, std::pair{&bottomUp, -24}}) {
        COverlayController overlay;
        overlay.Configure(80, height, 8, kPixelRGB8);
        overlay.SetText(u"Ty", {255, 255, 255}, 2, 1, true, {0, 0, 0});
        overlay.Apply(picture->Planes(), 3);
    }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x) EXPECT_EQ(*topDown.At(x, y), *bottomUp.At(x, 23 - y)) << x << "," << y;
}

}  // namespace
