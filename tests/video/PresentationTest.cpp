// Presentation geometry: display format codes, the scaler's destination
// size, the 16:9 surface box and the blit rectangles for windows, single
// channels and full screen.
#include "VideoCtx/Presentation.h"

#include <gtest/gtest.h>

#include <ostream>

// gtest finds this printer by argument-dependent lookup, which searches the global namespace where
// PixelRect lives and not the unnamed namespace below. Moved in there, it would be missed and a
// failure would print raw bytes.
static std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

// Serves gtest's own value printing as well as the explicit `<< c.size` and `<< c.picture` in the
// loops below.
static std::ostream& operator<<(std::ostream& out, const PixelSize& s) { return out << s.width << "x" << s.height; }

namespace {

// Screen behind the windowed cases. IsFullScreen looks for a window 4 pixels smaller than the
// screen, here 1916x1076, and no window in the tables has that size, so they take the windowed
// path.
constexpr PixelSize kBigScreen{1920, 1080};

// The four numbers are edges, not a position and a size: {100, 50, 900, 650} is a window of
// 800x600.
ViewGeometry Windowed(PixelRect window) { return {window, kBigScreen}; }

// The video area of a full screen: 2 pixels in from each edge.
ViewGeometry FullScreen(PixelSize screen) { return {{2, 2, screen.width - 2, screen.height - 2}, screen}; }

// A code belongs to an exact pair of width and height: 480x640 is not 640x480, and 0x0 falls to
// kFormatOther like an unlisted size.
TEST(DisplayFormat, CodesOfPictureSizes) {
    const struct {
        PixelSize size;
        DisplayFormatCode code;
    } cases[] = {
        {{640, 480}, kFormat640x480}, {{1280, 720}, kFormat1280x720}, {{1280, 480}, kFormat1280x480},
        {{720, 480}, kFormat720x480}, {{720, 576}, kFormat720x576},   {{640, 390}, kFormat640x390},
        {{640, 360}, kFormat640x360}, {{1440, 240}, kFormat1440x240}, {{720, 240}, kFormat720x240},
        {{720, 288}, kFormat720x288}, {{1440, 288}, kFormatOther},    {{480, 640}, kFormatOther},
        {{0, 0}, kFormatOther},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayFormatOf(c.size), c.code) << c.size;
}

TEST(DisplayFormat, FullScreenAndFieldRate) {
    // The area is 4 pixels smaller than the screen in both directions: 1024x768 gives the edges
    // 2,2 to 1022,766, which is 1020x764.
    EXPECT_TRUE(IsFullScreen(FullScreen({1024, 768})));
    EXPECT_TRUE(IsFullScreen({{100, 100, 1120, 864}, {1024, 768}}));  // only the size counts
    // A window that covers the whole screen does not count, since 1024x768 is not 1020x764. The
    // next line misses by a single row, 765 for 764.
    EXPECT_FALSE(IsFullScreen({{0, 0, 1024, 768}, {1024, 768}}));
    EXPECT_FALSE(IsFullScreen({{0, 0, 1020, 765}, {1024, 768}}));

    // 1440x288 counts as field-rate although it has no display format code of its own, so
    // kFormatOther does not rule out a field-rate picture.
    for (PixelSize s : {PixelSize{1440, 240}, PixelSize{1440, 288}, PixelSize{720, 240}, PixelSize{720, 288}})
        EXPECT_TRUE(IsFieldRate(s)) << s;
    // Width and height both matter: 640x240 has a field's height and 720x480 a field's width, yet
    // neither is field-rate.
    for (PixelSize s : {PixelSize{720, 480}, PixelSize{1280, 480}, PixelSize{640, 240}})
        EXPECT_FALSE(IsFieldRate(s)) << s;
}

// The box keeps one side of the picture and grows the other until the ratio is 16:9, rounding
// down. 640x480 is too narrow, so the width becomes 480 * 16 / 9 = 853; 1280x480 is too low, so
// the height becomes 1280 * 9 / 16 = 720.
TEST(DisplaySurface, SmallestSixteenNineBox) {
    const struct {
        PixelSize picture;
        PixelSize box;
    } cases[] = {
        {{1280, 720}, {1280, 720}}, {{640, 480}, {853, 480}},  {{1280, 480}, {1280, 720}},
        {{1440, 240}, {1440, 810}}, {{720, 576}, {1024, 576}}, {{640, 360}, {640, 360}},
    };
    for (const auto& c : cases) EXPECT_EQ(SixteenNineBox(c.picture), c.box) << c.picture;
}

// A ratio is fitted into the window first, then the picture's own size caps width and height
// separately. 720x288 in 600x400: 5:4 at 400 high gives 500 wide, then the height drops to 288, so
// the result itself need not keep the ratio.
TEST(ScalerDestination, FittedToThePictureAndNeverLarger) {
    const struct {
        const char* what;
        PixelSize picture;
        ViewGeometry view;
        // Matters on a full screen smaller than the picture: 1280x480 on 1024x768 becomes 1024x768
        // when set, which is higher than the picture's 480, and 1020x380 when not.
        bool stretch;
        PixelSize scaled;
    } cases[] = {
        {"640x480 takes the width from the height", {640, 480}, Windowed({0, 0, 600, 400}), true, {532, 400}},
        {"640x480 is not enlarged", {640, 480}, Windowed({100, 50, 900, 650}), true, {640, 480}},
        {"1280x720 letter-boxed 16:9", {1280, 720}, Windowed({0, 0, 1000, 700}), true, {1000, 562}},
        {"720x240 fitted 3:2, then its own height", {720, 240}, Windowed({0, 0, 720, 480}), true, {720, 240}},
        {"720x480 pillar-boxed 3:2", {720, 480}, Windowed({0, 0, 700, 400}), true, {600, 400}},
        {"720x576 fitted 5:4", {720, 576}, Windowed({0, 0, 800, 700}), true, {720, 576}},
        {"720x288 fitted 5:4", {720, 288}, Windowed({0, 0, 600, 400}), true, {500, 288}},
        {"two channels follow the window", {1280, 480}, Windowed({0, 0, 800, 450}), true, {800, 450}},
        {"unknown size follows the window", {320, 240}, Windowed({0, 0, 500, 300}), true, {320, 240}},
        {"full screen 720x240 keeps its size", {720, 240}, FullScreen({1920, 1080}), false, {720, 240}},
        {"full screen larger than the picture", {1280, 720}, FullScreen({1920, 1080}), false, {1280, 720}},
        {"small screen, stretch: the screen", {1280, 480}, FullScreen({1024, 768}), true, {1024, 768}},
        {"small screen, keep: 1280x480", {1280, 480}, FullScreen({1024, 768}), false, {1020, 380}},
        {"small screen, keep: 1280x720", {1280, 720}, FullScreen({1024, 768}), false, {1020, 572}},
        {"small screen, keep: other sizes as fitted", {1440, 240}, FullScreen({1024, 768}), false, {1020, 240}},
    };
    for (const auto& c : cases) EXPECT_EQ(ScaledSize(c.picture, c.view, c.stretch), c.scaled) << c.what;
}

// One row of the three rectangle tables. Rows are filled by position, so adding or moving a field
// means changing the rows in all three.
struct RectsCase {
    const char* what;
    PixelSize picture;
    ViewGeometry view;
    // 0 shows the whole picture, 1 the left half and 2 the right half of a two-camera picture.
    int channel;
    bool stretch;
    // Uses the coordinates of the view's window, so a window starting at 100,50 shifts it:
    // centring 630x480 in 800x600 leaves 85 and 60, which puts the top left at 185,110.
    PixelRect destination;
    // Its columns are those of the scaled picture, not of the decoded one: 1280x480 in a window
    // 800 wide is split near column 400.
    PixelRect source;
};

// Checks the two rectangles separately, so a wrong source is still reported when the destination
// is wrong too.
void ExpectRects(const RectsCase& c) {
    const BlitRects rects = PresentationRects(c.picture, c.view, c.channel, c.stretch);
    EXPECT_EQ(rects.destination, c.destination) << c.what;
    EXPECT_EQ(rects.source, c.source) << c.what;
}

// The fitted size is placed in the middle of the window and the spare pixels are split evenly.
// 640x480 in 600x400 becomes 532 wide, (600 - 532) / 2 = 34, so it runs from 34 to 566.
TEST(PresentationRects, WindowFitTable) {
    // Some rows leave that pattern. 720x240 is shifted to 5..725, past the window's right edge at
    // 720, and the 1600x900 window is filled completely while the source stops 5 columns short, at
    // 1275 of 1280.
    const RectsCase cases[] = {
        {"640x480 in a larger window: 630x480 centred",
         {640, 480},
         Windowed({100, 50, 900, 650}),
         0,
         true,
         {185, 110, 815, 590},
         {0, 0, 630, 480}},
        {"640x480 in its own size",
         {640, 480},
         Windowed({0, 0, 640, 480}),
         0,
         true,
         {0, 0, 640, 480},
         {0, 0, 640, 480}},
        {"640x480 in a smaller window: width from height",
         {640, 480},
         Windowed({0, 0, 600, 400}),
         0,
         true,
         {34, 0, 566, 400},
         {0, 0, 532, 400}},
        {"640x480 in a narrow high window: 480 high",
         {640, 480},
         Windowed({0, 0, 640, 600}),
         0,
         true,
         {0, 60, 640, 540},
         {0, 0, 640, 480}},
        {"640x480 in a wide low window",
         {640, 480},
         Windowed({0, 0, 800, 400}),
         0,
         true,
         {134, 0, 666, 400},
         {0, 0, 532, 400}},
        {"720x240 fitted 3:2 and moved 5 right",
         {720, 240},
         Windowed({0, 0, 720, 480}),
         0,
         true,
         {5, 0, 725, 480},
         {0, 0, 720, 240}},
        {"720x480 in a high window",
         {720, 480},
         Windowed({0, 0, 720, 600}),
         0,
         true,
         {0, 60, 720, 540},
         {0, 0, 720, 480}},
        {"720x480 in a wide high window",
         {720, 480},
         Windowed({0, 0, 900, 600}),
         0,
         true,
         {90, 60, 810, 540},
         {0, 0, 720, 480}},
        {"720x576 in a larger window: 630x480",
         {720, 576},
         Windowed({0, 0, 800, 700}),
         0,
         true,
         {85, 110, 715, 590},
         {0, 0, 630, 480}},
        {"720x288 in a smaller window: 5:4",
         {720, 288},
         Windowed({0, 0, 600, 400}),
         0,
         true,
         {50, 0, 550, 400},
         {0, 0, 500, 288}},
        {"640x390 in a wide low window: 16:9 width",
         {640, 390},
         Windowed({0, 0, 700, 300}),
         0,
         true,
         {86, 0, 614, 300},
         {0, 0, 528, 300}},
        {"640x360 in a high window",
         {640, 360},
         Windowed({0, 0, 640, 500}),
         0,
         true,
         {0, 70, 640, 430},
         {0, 0, 640, 360}},
        {"1280x720 letter-boxed",
         {1280, 720},
         Windowed({0, 0, 1000, 700}),
         0,
         true,
         {0, 69, 1000, 631},
         {0, 0, 1000, 562}},
        {"1280x720 in a window above 1280x720: the slot's rectangle",
         {1280, 720},
         Windowed({0, 0, 1600, 900}),
         0,
         true,
         {0, 0, 1600, 900},
         {0, 0, 1275, 720}},
        {"unknown size: window as it is",
         {320, 240},
         Windowed({10, 10, 510, 310}),
         0,
         true,
         {10, 10, 510, 310},
         {0, 0, 500, 300}},
    };
    for (const RectsCase& c : cases) ExpectRects(c);
}

// A half is laid out as 4:3 from the window height, centred, then widened by 3 on both sides. At
// 800x450: 450 * 4 / 3 = 600 and (800 - 600) / 2 = 100, so the destination runs from 97 to 703.
TEST(PresentationRects, OneChannelCropsAndWidens) {
    // The left half stops one column before the middle and the right half starts at it: 0..639 and
    // 640..1280. In the window 1440 wide, 1435 columns are split, so the right half starts at 717.
    const RectsCase cases[] = {
        {"1280x480 channel 1: left half, 4:3, 3 wider each side",
         {1280, 480},
         Windowed({0, 0, 1280, 480}),
         1,
         true,
         {317, 0, 963, 480},
         {0, 0, 639, 480}},
        {"1280x480 channel 2: right half",
         {1280, 480},
         Windowed({0, 0, 1280, 480}),
         2,
         true,
         {317, 0, 963, 480},
         {640, 0, 1280, 480}},
        {"1280x480 both channels",
         {1280, 480},
         Windowed({0, 0, 1280, 480}),
         0,
         true,
         {0, 0, 1280, 480},
         {0, 0, 1280, 480}},
        {"1280x480 channel 1 in a smaller window",
         {1280, 480},
         Windowed({0, 0, 800, 450}),
         1,
         true,
         {97, 0, 703, 450},
         {0, 0, 399, 480}},
        {"1440x240 channel 1: field height",
         {1440, 240},
         Windowed({0, 0, 1280, 480}),
         1,
         true,
         {317, 0, 963, 480},
         {0, 0, 639, 240}},
        {"1440x240 channel 2 in a window above 1280 wide",
         {1440, 240},
         Windowed({0, 0, 1440, 480}),
         2,
         true,
         {397, 0, 1043, 480},
         {717, 0, 1435, 240}},
    };
    for (const RectsCase& c : cases) ExpectRects(c);
}

// Keeping the aspect works from the whole screen, while stretching a single picture uses the area
// 2 pixels in. 640x480 on 1920x1080: 1080 * 4 / 3 = 1440 and (1920 - 1440) / 2 = 240, so it spans
// 240..1680 when kept and 2..1918 when stretched.
TEST(PresentationRects, FullScreen) {
    // Both channels together are 8:3: 1024 * 3 / 8 = 384 high, with (768 - 384) / 2 = 192 rows
    // above and below. One channel is 4:3 and so fills a 1024x768 screen. Its source width is half
    // the scaled width: 510 of 1020 when kept, 512 of 1024 when stretched.
    const RectsCase cases[] = {
        {"1024x768, channel 1, keep aspect",
         {1280, 480},
         FullScreen({1024, 768}),
         1,
         false,
         {0, 0, 1024, 768},
         {0, 0, 510, 384}},
        {"1024x768, channel 2, keep aspect",
         {1280, 480},
         FullScreen({1024, 768}),
         2,
         false,
         {0, 0, 1024, 768},
         {510, 0, 1020, 384}},
        {"1024x768, channel 1, stretch",
         {1280, 480},
         FullScreen({1024, 768}),
         1,
         true,
         {0, 2, 1024, 766},
         {0, 0, 512, 768}},
        {"1024x768, channel 2, stretch",
         {1280, 480},
         FullScreen({1024, 768}),
         2,
         true,
         {0, 2, 1024, 766},
         {512, 0, 1024, 768}},
        {"1024x768, both channels, keep aspect: the 8:3 band",
         {1280, 480},
         FullScreen({1024, 768}),
         0,
         false,
         {0, 192, 1024, 576},
         {0, 0, 1024, 480}},
        {"1440x240 both channels on a wide screen: 8:3",
         {1440, 240},
         FullScreen({1920, 1080}),
         0,
         false,
         {0, 180, 1920, 900},
         {0, 0, 1435, 240}},
        {"1280x720, keep aspect: screen fitted 16:9",
         {1280, 720},
         FullScreen({1920, 1200}),
         0,
         false,
         {0, 60, 1920, 1140},
         {0, 0, 1275, 720}},
        {"640x480, keep aspect: screen fitted 4:3",
         {640, 480},
         FullScreen({1920, 1080}),
         0,
         false,
         {240, 0, 1680, 1080},
         {0, 0, 635, 480}},
        {"640x480, stretch: the whole area",
         {640, 480},
         FullScreen({1920, 1080}),
         0,
         true,
         {2, 2, 1918, 1078},
         {0, 0, 635, 480}},
        {"small screen: the source never exceeds it",
         {1280, 720},
         FullScreen({800, 600}),
         0,
         true,
         {2, 2, 798, 598},
         {0, 0, 796, 596}},
    };
    for (const RectsCase& c : cases) ExpectRects(c);
}

}  // namespace
