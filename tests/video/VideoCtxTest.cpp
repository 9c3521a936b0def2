// CVideoCtx on real decoded frames: channels, date stamps, centring,
// rotation and the speed label, colour adjustment against FFmpeg's own
// conversion, damaged frames, messages, Refresh and the snapshot hook.
#include "VideoTestSupport.h"

#include "VideoCtx/CVideoCtx.h"
#include "VideoCtx/Captions.h"
#include "VideoCtx/COverlayController.h"
#include "VideoCtx/DateStamp.h"
#include "support/TestVideoSinks.h"
#include "VideoCtx/ViewComposer.h"

#include "mkcard/MjpegFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace videotest;

namespace {

// Larger than the windows used here, so none of them has the 1916x1076 that would make it full
// screen; the full-screen test brings its own 1024x768.
constexpr PixelSize kScreen{1920, 1080};

// Takes a position and a size and turns them into edges: Window(100, 50, 800, 600) ends at
// 900,650.
ViewGeometry Window(int left, int top, int width, int height) {
    return {{left, top, left + width, top + height}, kScreen};
}

// Tells the speed label from its surroundings. Blended edge pixels can miss the limits, so a box
// found with it may be slightly smaller than the drawn text.
bool IsGreen(const uint8_t* rgb) { return rgb[1] > 150 && rgb[0] < 100 && rgb[2] < 100; }
// Matches the black borders and the stamp's background. The limit of 40 leaves room for conversion
// error, while the flat grey of 128 stays well clear of it.
bool IsDark(const uint8_t* rgb) { return rgb[0] < 40 && rgb[1] < 40 && rgb[2] < 40; }

// The context takes its settings from `owner`, draws to `sink` and posts to `messages`, so a test
// changes the settings, shows a frame and reads the outcome from those three.
class VideoCtxTest : public ::testing::Test {
protected:
    // The stamp is expected as the UTC reading of its time value. Fixing the zone keeps a
    // conversion to local time from giving another text on machines set elsewhere; tzset makes the
    // C library take up the new value.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // May be called again within a test to change the area. The sink and the context are then new,
    // but `owner` and its settings stay, so a speed label or channel set earlier still applies.
    void Make(ViewGeometry view, SurfaceFormat format = SurfaceFormat::Bgra) {
        sink = std::make_unique<RecordingVideoSink>(view, format);
        ctx = std::make_unique<CVideoCtx>(owner, messages, *sink, 0);
    }

    // Works on a copy and puts it back whole, so fields the caller leaves alone keep their values.
    // The tests follow it with Refresh or ShowFrame to see the change.
    void Settings(const std::function<void(PresentationSettings&)>& change) {
        PresentationSettings s = owner.Get();
        change(s);
        owner.Set(s);
    }

    // The number can be read back from the shown picture with CodeIn, which proves which frame and
    // which camera is on view.
    const mkcard::Bytes& Frame(PixelSize size, uint32_t number) {
        return frames.frame({size.width, size.height}, number);
    }

    // What the video area shows after the last presentation.
    RgbImage Shown() const {
        auto last = sink->Last();
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded here and an empty image is returned.
        EXPECT_TRUE(last);
        return last ? ComposeView(last->Presented()) : RgbImage{};
    }

    // The scaled picture in the surface (its top-left scaled-size part).
    RgbImage ScaledPicture() const {
        // Call this after a presentation, because `last` is used directly.
        auto last = sink->Last();
        const PixelSize scaled = owner.scaled();
        // The surface can be wider than the scaled picture, so the wanted part is not one
        // continuous block and is copied row by row below.
        const RgbImage whole = SurfaceToRgb(last->picture.View());
        RgbImage out{scaled.width, scaled.height, {}};
        for (int y = 0; y < scaled.height; ++y)
            out.rgb.insert(out.rgb.end(), whole.Pixel(0, y), whole.Pixel(scaled.width, y));
        return out;
    }

    FakeOwner owner;
    MessageRecorder messages;
    // Declared before `ctx`, which is built on it: members are destroyed in reverse order, so at
    // the end of a test the context goes first.
    std::unique_ptr<RecordingVideoSink> sink;
    std::unique_ptr<CVideoCtx> ctx;
    mkcard::MjpegFrames frames;
};

// The frame code of the picture shown in `area` of an image.
std::optional<mkcard::FrameIdentity> CodeIn(const RgbImage& image, PixelRect area) {
    // Has to outlive the view below, which points into its pixels without owning them.
    const LumaPlane luma = LumaOf(image);
    // Starts at the area's first pixel but keeps the full image width as row step, so no pixels
    // are copied. For {85, 60, 715, 540} in an image 800 wide the start is 60 * 800 + 85 = 48085.
    // The area must lie inside the image, as nothing here clips it.
    const mkcard::LumaView view{luma.luma.data() + static_cast<size_t>(area.top) * luma.width + area.left, luma.width,
                                area.Width(), area.Height()};
    return mkcard::readFrameCode(view);
}

TEST_F(VideoCtxTest, ChannelSelectionShowsOneHalfOfATwoCameraPicture) {
    Make(Window(0, 0, 1280, 480));
    const auto& jpeg = Frame({1280, 480}, 7);
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg, 7)));
    {
        const LumaPlane luma = LumaOf(Shown());
        const auto codes = mkcard::readFrameCodes(luma.View(), 2);
        // Stops the test on a wrong count, because the next lines index both entries.
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[0], (mkcard::FrameIdentity{7, 1}));
        EXPECT_EQ(codes[1], (mkcard::FrameIdentity{7, 2}));
    }
    for (int channel : {1, 2}) {
        Settings([&](PresentationSettings& s) { s.channel = channel; });
        // No new frame is sent: the context draws the one it kept, with the new channel.
        ctx->Refresh();
        auto last = sink->Last();
        EXPECT_EQ(last->destination, (PixelRect{317, 0, 963, 480}));
        EXPECT_EQ(last->source, (channel == 1 ? PixelRect{0, 0, 639, 480} : PixelRect{640, 0, 1280, 480}));
        const RgbImage shown = Shown();
        EXPECT_EQ(CodeIn(shown, {317, 0, 963, 480}), (mkcard::FrameIdentity{7, channel})) << channel;
        // Columns 200 and 1100 lie outside 317..963. They showed picture while both channels were
        // on view and have to be black now.
        EXPECT_TRUE(IsDark(shown.Pixel(200, 240)));
        EXPECT_TRUE(IsDark(shown.Pixel(1100, 240)));
    }
}

TEST_F(VideoCtxTest, SixFortyByFourEightyIsCentredAt630x480NotEnlarged) {
    Make(Window(100, 50, 800, 600));
    ASSERT_TRUE(ctx->ShowFrame(Record(Frame({640, 480}, 3), 3)));
    EXPECT_EQ(owner.picture(), (PixelSize{640, 480}));
    EXPECT_EQ(owner.scaled(), (PixelSize{640, 480}));
    auto last = sink->Last();
    EXPECT_EQ(last->destination, (PixelRect{185, 110, 815, 590}));
    EXPECT_EQ(last->source, (PixelRect{0, 0, 630, 480}));
    const RgbImage shown = Shown();
    // The image starts at the window's corner, while the destination above is in screen
    // coordinates: 185 - 100 = 85 and 110 - 50 = 60.
    EXPECT_EQ(CodeIn(shown, {85, 60, 715, 540}), (mkcard::FrameIdentity{3, 1}));
    // These are the nearest pixels outside the picture on three sides. Right and bottom edges are
    // exclusive, so column 715 is already border.
    EXPECT_TRUE(IsDark(shown.Pixel(84, 300)));
    EXPECT_TRUE(IsDark(shown.Pixel(715, 300)));
    EXPECT_TRUE(IsDark(shown.Pixel(400, 59)));
}

// Places are in pixels of the scaled picture. A picture 1440 wide holds two cameras of 720
// columns, hence a second stamp at 420 + 720 = 1140.
struct StampCase {
    PixelSize picture;
    ViewGeometry view;
    std::vector<StampPlace> places;
};

TEST_F(VideoCtxTest, DateStampOnFieldRatePicturesAtTheirPlaces) {
    const int64_t time = 1715933350;  // 2024/05/17 08:09:10 UTC
    // Monochrome matters: a pixel is either set or clear, so the comparison further down can
    // demand an exact match.
    const TextBitmap text = RenderText(U"2024/05/17  08:09:10", OverlayFont(0), TextRendering::Monochrome);
    // The stamp starts 17 rows above the bottom edge, 240 - 17 = 223 and 288 - 17 = 271, so its 16
    // rows leave one row of picture below.
    const StampCase cases[] = {
        {{720, 240}, Window(0, 0, 720, 480), {{420, 223}}},
        {{1440, 288}, Window(0, 0, 1440, 288), {{420, 271}, {1140, 271}}},
        {{720, 288}, Window(0, 0, 720, 576), {{420, 271}}},
    };
    for (const StampCase& c : cases) {
        Make(c.view);
        // A flat grey picture has no dark or white pixels of its own, so those found later belong
        // to the stamp.
        ASSERT_TRUE(ctx->ShowFrame(Record(FlatJpeg(c.picture.width, c.picture.height, {128, 128, 128}), 0, time)));
        ASSERT_EQ(owner.scaled(), c.picture) << "the test wants the picture unscaled";
        const RgbImage picture = ScaledPicture();
        for (const StampPlace& p : c.places) {
            SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height << " at " << p.x);
            // The stamp runs up to 6 pixels past the right edge; it is cut there.
            const int visible = std::min(text.width, c.picture.width - p.x);
            EXPECT_GE(visible, text.width - 6);
            // Opposite corners of the cell must be black and the pixels just outside still grey,
            // which pins the cell to the rows p.y to p.y + 15.
            EXPECT_TRUE(IsDark(picture.Pixel(p.x, p.y)));
            EXPECT_TRUE(IsDark(picture.Pixel(p.x + visible - 1, p.y + 15)));
            EXPECT_FALSE(IsDark(picture.Pixel(p.x - 1, p.y)));
            EXPECT_FALSE(IsDark(picture.Pixel(p.x, p.y - 1)));
            EXPECT_FALSE(IsDark(picture.Pixel(p.x, p.y + 16)));
            // Where the text reaches the right edge there is no pixel beside it to look at.
            if (p.x + text.width < c.picture.width) {
                EXPECT_FALSE(IsDark(picture.Pixel(p.x + text.width, p.y + 8)));
            }
            // Inside the cell: white where the text bitmap is set, black elsewhere.
            int wrong = 0;
            for (int y = 0; y < text.height; ++y)
                for (int x = 0; x < visible; ++x) {
                    const uint8_t* pixel = picture.Pixel(p.x + x, p.y + y);
                    // Adds 1 for a mismatch: a set bit wants at least 200 in the first component,
                    // a clear bit wants a dark pixel.
                    wrong += text.At(x, y) ? pixel[0] < 200 : !IsDark(pixel);
                }
            EXPECT_EQ(wrong, 0);
        }
    }

    Make(Window(0, 0, 640, 480));
    ASSERT_TRUE(ctx->ShowFrame(Record(FlatJpeg(640, 480, {128, 128, 128}), 0, time)));
    EXPECT_FALSE(BoxOf(ScaledPicture(), IsDark)) << "pictures that are not field-rate get no stamp";
}

TEST_F(VideoCtxTest, SpeedLabelX2IsDrawnSixtyPixelsFromTheRightAndX1IsNot) {
    Make(Window(0, 0, 640, 480));
    const auto flat = FlatJpeg(640, 480, {128, 128, 128});
    for (int label : {0, 1}) {
        Settings([&](PresentationSettings& s) { s.speedLabel = label; });
        ASSERT_TRUE(ctx->ShowFrame(Record(flat)));
        EXPECT_FALSE(BoxOf(Shown(), IsGreen)) << label;
    }
    Settings([](PresentationSettings& s) { s.speedLabel = 2; });
    ASSERT_TRUE(ctx->ShowFrame(Record(flat)));
    const auto box = BoxOf(Shown(), IsGreen);
    ASSERT_TRUE(box);
    // Rendered to learn the size of the text, which bounds the box on the right and below.
    const TextBitmap x2 = RenderText(U"X2", SpeedLabelFont(168), TextRendering::Antialiased);
    EXPECT_GE(box->left, 640 - 60);
    // The 2 pixels allow for the outline and soft edge of the first letter, which need not count
    // as green.
    EXPECT_LE(box->left, 640 - 60 + 2);
    EXPECT_GE(box->top, 16);
    EXPECT_LE(box->bottom, 16 + x2.height);
    EXPECT_LE(box->right, 640 - 60 + x2.width);
    EXPECT_GT(box->Width(), x2.width / 2);
    // The outline: black around the green.
    EXPECT_TRUE(BoxOf(Shown(), [](const uint8_t* p) { return p[0] < 20 && p[1] < 20 && p[2] < 20; }));

    // Pictures below 640x480 carry the label 4 pixels lower.
    Make(Window(0, 0, 640, 360));
    // The label is still X2, since Make keeps the owner's settings.
    ASSERT_TRUE(ctx->ShowFrame(Record(FlatJpeg(640, 360, {128, 128, 128}))));
    const auto lower = BoxOf(Shown(), IsGreen);
    ASSERT_TRUE(lower);
    // Comparing the two tops cancels the soft upper edge of the glyphs, so the shift can be
    // checked exactly.
    EXPECT_EQ(lower->top - box->top, 4);
}

// Works in two steps: a picture with content must come out reversed in both axes, and a flat one,
// which turning leaves unchanged, must look the same with the label on it.
TEST_F(VideoCtxTest, RotationMirrorsThePictureAndKeepsTheLabelUpright) {
    Make(Window(0, 0, 640, 480));
    const auto& jpeg = Frame({640, 480}, 12);
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
    const RgbImage upright = Shown();
    Settings([](PresentationSettings& s) { s.rotate180 = true; });
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
    // The turn travels with the frame as a flag and is applied when the view is composed, so the
    // label has to be drawn turned beforehand to read upright.
    EXPECT_TRUE(sink->Last()->rotate180);
    const RgbImage turned = Shown();
    ASSERT_EQ(turned.rgb.size(), upright.rgb.size());
    // Samples every fifth column of every seventh row. Pixel (5, 7) must equal (639 - 5, 479 - 7)
    // = (634, 472).
    for (int y = 0; y < upright.height; y += 7)
        for (int x = 0; x < upright.width; x += 5)
            ASSERT_TRUE(std::equal(upright.Pixel(x, y), upright.Pixel(x, y) + 3,
                                   turned.Pixel(upright.width - 1 - x, upright.height - 1 - y)))
                << x << "," << y;

    // On a flat picture the turned view equals the upright one only when the
    // label reads the same way in both.
    const auto flat = FlatJpeg(640, 480, {100, 128, 128});
    Settings([](PresentationSettings& s) {
        s.rotate180 = false;
        s.speedLabel = 6;  // "X1/2"
    });
    ASSERT_TRUE(ctx->ShowFrame(Record(flat)));
    const RgbImage labelUpright = Shown();
    Settings([](PresentationSettings& s) { s.rotate180 = true; });
    ASSERT_TRUE(ctx->ShowFrame(Record(flat)));
    const RgbImage labelTurned = Shown();
    // Without a label both boxes would be empty and the next comparison would pass without testing
    // anything.
    ASSERT_TRUE(BoxOf(labelTurned, IsGreen));
    EXPECT_EQ(BoxOf(labelTurned, IsGreen), BoxOf(labelUpright, IsGreen));
    // Covers the outline and the soft edges too, which the green box does not see.
    EXPECT_EQ(labelTurned.rgb, labelUpright.rgb);

    // The same with one channel of a two-camera picture: the label stays in
    // the shown half.
    Make(Window(0, 0, 1280, 480));
    const auto twoFlat = FlatJpeg(1280, 480, {100, 128, 128});
    // Label 6 from the settings above stays in force, because it is not touched here.
    Settings([](PresentationSettings& s) {
        s.channel = 1;
        s.rotate180 = false;
    });
    ASSERT_TRUE(ctx->ShowFrame(Record(twoFlat)));
    const RgbImage channelUpright = Shown();
    Settings([](PresentationSettings& s) { s.rotate180 = true; });
    ASSERT_TRUE(ctx->ShowFrame(Record(twoFlat)));
    const auto channelBox = BoxOf(Shown(), IsGreen);
    const auto channelUprightBox = BoxOf(channelUpright, IsGreen);
    ASSERT_TRUE(channelBox && channelUprightBox);
    // Within a pixel: the crop is stretched 639 -> 646 columns either way round.
    EXPECT_NEAR(channelBox->left, channelUprightBox->left, 1);
    EXPECT_NEAR(channelBox->right, channelUprightBox->right, 1);
    // The 480 rows are shown one to one, so no tolerance is needed.
    EXPECT_EQ(channelBox->top, channelUprightBox->top);
    EXPECT_EQ(channelBox->bottom, channelUprightBox->bottom);
    // The shown half spans 317..963, so these two limits place the label in its right part.
    EXPECT_LT(channelBox->right, 963);
    EXPECT_GT(channelBox->left, 800);
}

// Needs a picture with pixels: with none the division gives NaN, and the greater and less checks
// fail on NaN.
double MeanLuma(const RgbImage& image) {
    const LumaPlane luma = LumaOf(image);
    double sum = 0;
    for (uint8_t v : luma.luma) sum += v;
    return sum / static_cast<double>(luma.luma.size());
}

// Standard deviation of the luma. Adding the same amount to the values leaves it unchanged as long
// as nothing clips, so it reacts to contrast and not to plain brightness.
double LumaSpread(const RgbImage& image) {
    const LumaPlane luma = LumaOf(image);
    const double mean = MeanLuma(image);
    double sum = 0;
    for (uint8_t v : luma.luma) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(luma.luma.size()));
}

// Mean gap between the largest and smallest component of a pixel: (200, 150, 100) counts 100, a
// grey pixel 0.
double Colourfulness(const RgbImage& image) {
    double sum = 0;
    // Written as `i + 2 < size`, because `size - 2` would wrap round for an empty image, the size
    // being unsigned.
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        sum += std::max({image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]}) -
               std::min({image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]});
    return sum / static_cast<double>(image.rgb.size() / 3);
}

// Component c of the RGB picture is at offset 2 - c in BGRA, so red is at 2, green at 1 and blue
// at 0; the fourth byte is left out. The largest gap is returned because a mean would hide a
// single wrong pixel. `bgra` must hold at least four bytes for each picture pixel.
int MaxDifference(const RgbImage& picture, const std::vector<uint8_t>& bgra) {
    int worst = 0;
    for (int i = 0; i < picture.width * picture.height; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int{picture.rgb[static_cast<size_t>(i) * 3 + c]} -
                                             int{bgra[static_cast<size_t>(i) * 4 + 2 - c]}));
    return worst;
}

TEST_F(VideoCtxTest, NeutralColourLeavesThePictureAsFfmpegConvertsIt) {
    const auto& jpeg = Frame({1280, 480}, 21);
    // The first area takes the picture in its own size and the second scales it to 800x450, so the
    // exact match must hold with and without scaling.
    for (ViewGeometry view : {Window(0, 0, 1280, 480), Window(0, 0, 800, 450)}) {
        Make(view);
        ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
        const PixelSize scaled = owner.scaled();
        EXPECT_EQ(MaxDifference(ScaledPicture(), ReferenceBgra(jpeg, scaled)), 0) << scaled.width;
    }
    // A 16-bit surface shows the same picture within RGB565's steps and swscale's dither.
    Make(Window(0, 0, 1280, 480), SurfaceFormat::Rgb565);
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
    // Makes sure the sink's format was really used; a 32-bit surface would meet the wide limit
    // below without testing anything.
    EXPECT_EQ(sink->Last()->picture.Format(), SurfaceFormat::Rgb565);
    EXPECT_LE(MaxDifference(ScaledPicture(), ReferenceBgra(jpeg, {1280, 480})), 16);
}

TEST_F(VideoCtxTest, BrightnessContrastAndSaturationMoveTheShownPixels) {
    Make(Window(0, 0, 1280, 480));
    const auto& jpeg = Frame({1280, 480}, 5);
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
    const RgbImage neutral = ScaledPicture();

    // Sets the three values together, so an adjustment from an earlier call cannot leak into the
    // next.
    const auto adjusted = [&](int b, int c, int s) {
        Settings([&](PresentationSettings& p) {
            p.brightness = b;
            p.contrast = c;
            p.saturation = s;
        });
        ctx->Refresh();  // shows the last frame again with the new values at once
        return ScaledPicture();
    };
    EXPECT_GT(MeanLuma(adjusted(40, 0, 0)), MeanLuma(neutral) + 20);
    EXPECT_LT(MeanLuma(adjusted(-40, 0, 0)), MeanLuma(neutral) - 20);
    EXPECT_GT(LumaSpread(adjusted(0, 60, 0)), LumaSpread(neutral) * 1.3);
    EXPECT_LT(LumaSpread(adjusted(0, -60, 0)), LumaSpread(neutral) * 0.7);
    EXPECT_GT(Colourfulness(adjusted(0, 0, 80)), Colourfulness(neutral) * 1.4);
    // At -100 the colour is gone; the 2.0 leaves room for rounding between the components.
    EXPECT_LT(Colourfulness(adjusted(0, 0, -100)), 2.0);
    // Back to neutral: the unadjusted picture at once.
    EXPECT_EQ(adjusted(0, 0, 0).rgb, neutral.rgb);
}

TEST_F(VideoCtxTest, DamagedFrameIsSkippedSilentlyAndTheNextGoodFrameShows) {
    Make(Window(0, 0, 640, 480));
    const auto& first = Frame({640, 480}, 1);
    ASSERT_TRUE(ctx->ShowFrame(Record(first, 1)));
    ASSERT_EQ(sink->PresentCount(), 1u);

    // Begins like a good picture and ends halfway, so the damage lies in the missing data and not
    // in the header.
    std::vector<uint8_t> truncated(first.begin(), first.begin() + static_cast<ptrdiff_t>(first.size() / 2));
    std::vector<uint8_t> garbage(3000);
    // A computed pattern instead of random bytes keeps a failure repeatable.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> headerOnly(first.begin(), first.begin() + 200);
    for (const auto* bad : {&truncated, &garbage, &headerOnly}) {
        EXPECT_FALSE(ctx->ShowFrame(Record(*bad, 2)));
        // The count stands still, so the last good picture stays on view.
        EXPECT_EQ(sink->PresentCount(), 1u);
    }
    // Covers two kinds of unusable record: a valid pointer with no bytes, then a null pointer with
    // a size.
    VideoFrameRecord empty = Record(first, 2);
    empty.size = 0;
    EXPECT_FALSE(ctx->ShowFrame(empty));
    empty.data = nullptr;
    empty.size = 100;
    EXPECT_FALSE(ctx->ShowFrame(empty));

    // Goes through the same context, which shows that the failures did not spoil it for later
    // frames.
    ASSERT_TRUE(ctx->ShowFrame(Record(Frame({640, 480}, 3), 3)));
    EXPECT_EQ(sink->PresentCount(), 2u);
    EXPECT_EQ(CodeIn(Shown(), {0, 0, 640, 480}), (mkcard::FrameIdentity{3, 1}));
}

TEST_F(VideoCtxTest, EveryFramePostsItsPositionAndItsGpsState) {
    Make(Window(0, 0, 640, 480));
    const auto& jpeg = Frame({640, 480}, 0);
    // The coordinates stay filled in for the four states tried below, so a state that must not
    // pass them on is really put to the test.
    VideoFrameRecord record = Record(jpeg, 41);
    record.latitude = 24.5;
    record.longitude = 121.25;
    record.speed = 57.36;
    record.heading = 270;

    record.gpsState = kGpsUnchanged;
    ctx->ShowFrame(record);
    // Take empties the recorder as well, so the counts below belong to one frame.
    auto posted = messages.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, UM_PLAY_POS);
    EXPECT_EQ(posted[0].value, 41);

    record.gpsState = kGpsValid;
    ctx->ShowFrame(record);
    posted = messages.Take();
    ASSERT_EQ(posted.size(), 2u);
    // The position comes first and the GPS message second; the checks below index by that order.
    EXPECT_EQ(posted[1].message, UM_GPS_SAMPLE);
    ASSERT_TRUE(posted[1].gps);
    EXPECT_EQ(*posted[1].gps, (GpsValEntry{41, 1, 24.5, 121.25, 57.36, 270}));

    record.gpsState = kGpsNone;
    ctx->ShowFrame(record);
    posted = messages.Take();
    ASSERT_EQ(posted.size(), 2u);
    ASSERT_TRUE(posted[1].gps);
    // The sample keeps the frame's position, but the second field and the values are zero although
    // the record still carries coordinates.
    EXPECT_EQ(*posted[1].gps, (GpsValEntry{41, 0, 0, 0, 0, 0}));

    record.gpsState = kGpsClear;
    ctx->ShowFrame(record);
    posted = messages.Take();
    ASSERT_EQ(posted.size(), 2u);
    // Clearing is a message of its own without a sample, unlike kGpsNone, which sends a zeroed
    // one.
    EXPECT_EQ(posted[1].message, UM_GPS_CLEAR);
    EXPECT_FALSE(posted[1].gps);

    // Also for a frame that does not decode.
    const std::vector<uint8_t> broken(100, 0xFF);
    VideoFrameRecord bad = Record(broken, 42);
    bad.gpsState = kGpsValid;
    EXPECT_FALSE(ctx->ShowFrame(bad));
    posted = messages.Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].value, 42);
    EXPECT_EQ(posted[1].message, UM_GPS_SAMPLE);
}

// A sink that holds the drawing thread inside Present until released.
class GateSink : public RecordingVideoSink {
public:
    using RecordingVideoSink::RecordingVideoSink;
    // Reports its arrival before waiting and records the frame once the gate is open. `m_open` is
    // not reset, so later calls pass straight through.
    void Present(const PresentedFrame& frame) override {
        std::unique_lock lock(m_gate);
        m_inside = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, which lets WaitInside and Open take it. The condition covers
        // spurious wake-ups and an Open that came earlier.
        m_changed.wait(lock, [this] { return m_open; });
        lock.unlock();
        RecordingVideoSink::Present(frame);
    }
    void WaitInside() {
        std::unique_lock lock(m_gate);
        // Returns at once if the drawing thread got there first, since the flag remembers it.
        m_changed.wait(lock, [this] { return m_inside; });
    }
    void Open() {
        std::lock_guard lock(m_gate);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Guards both flags; they are read and written under it.
    std::mutex m_gate;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_open = false;
};

TEST_F(VideoCtxTest, RefreshRedrawsTheLastFrameAndNeverWaitsForADrawing) {
    Make(Window(0, 0, 640, 480));
    // With no frame shown yet there is nothing to draw, so neither a presentation nor an
    // invalidation may reach the sink.
    ctx->Refresh();
    EXPECT_EQ(sink->PresentCount(), 0u);
    EXPECT_EQ(sink->InvalidateCount(), 0u);

    const auto& jpeg = Frame({640, 480}, 9);
    {
        // The frame's bytes live only for the call.
        std::vector<uint8_t> borrowed(jpeg.begin(), jpeg.end());
        ASSERT_TRUE(ctx->ShowFrame(Record(borrowed, 9)));
        // Overwritten so that the redraw below can succeed only if the context kept something of
        // its own.
        std::fill(borrowed.begin(), borrowed.end(), 0);
    }
    // Drops the message of the first drawing, so the one counted below comes from Refresh.
    messages.Take();
    ctx->Refresh();
    EXPECT_EQ(sink->PresentCount(), 2u);
    auto posted = messages.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].value, 9);
    EXPECT_EQ(CodeIn(Shown(), {0, 0, 640, 480}), (mkcard::FrameIdentity{9, 1}));

    // Without a last frame, Refresh presents the surface as it is.
    ctx->ForgetLastFrame();
    ctx->Refresh();
    EXPECT_EQ(sink->PresentCount(), 3u);
    // No frame is behind this presentation, so no position is posted.
    EXPECT_TRUE(messages.Take().empty());
    EXPECT_EQ(CodeIn(Shown(), {0, 0, 640, 480}), (mkcard::FrameIdentity{9, 1}));

    // While a frame is being drawn, Refresh returns at once.
    GateSink gate(Window(0, 0, 640, 480));
    CVideoCtx gated(owner, messages, gate, 0);
    std::thread playback([&] { gated.ShowFrame(Record(jpeg, 10)); });
    // Makes sure the other thread is inside Present; otherwise Refresh could run before the
    // drawing has started.
    gate.WaitInside();
    // If this waited for the drawing, the test would hang, since the gate is opened by the next
    // line.
    gated.Refresh();
    gate.Open();
    playback.join();
    // One presentation, not two: the Refresh was dropped, not put off until later.
    EXPECT_EQ(gate.PresentCount(), 1u);
}

TEST_F(VideoCtxTest, SnapshotHookRunsOnceBeforeTheCaptions) {
    Make(Window(0, 0, 640, 480));
    Settings([](PresentationSettings& s) { s.speedLabel = 2; });
    owner.RequestSnapshot();
    const auto flat = FlatJpeg(640, 480, {128, 128, 128});
    ASSERT_TRUE(ctx->ShowFrame(Record(flat, 4)));
    ASSERT_EQ(owner.snapshots().size(), 1u);
    EXPECT_EQ(owner.snapshots()[0].greenPixels, 0);
    EXPECT_TRUE(BoxOf(Shown(), IsGreen)) << "the label comes after the snapshot";
    EXPECT_EQ(owner.snapshots()[0].frameIndex, 4u);
    EXPECT_EQ(owner.snapshots()[0].picture, (PixelSize{640, 480}));
    // The first frame used the request up, which is why the second one adds no snapshot.
    EXPECT_FALSE(owner.SnapshotRequested(0));
    ASSERT_TRUE(ctx->ShowFrame(Record(Frame({640, 480}, 5), 5)));
    EXPECT_EQ(owner.snapshots().size(), 1u);
}

TEST_F(VideoCtxTest, StretchedFullScreenOnASmallScreenFitsTheSurface) {
    // 1020x764 on a 1024x768 screen, the size that counts as full screen.
    Make({{2, 2, 1022, 766}, {1024, 768}});
    Settings([](PresentationSettings& s) {
        s.stretch = true;
        s.channel = 2;
        s.speedLabel = 5;
        s.rotate180 = true;
    });
    ASSERT_TRUE(ctx->ShowFrame(Record(Frame({1280, 480}, 30), 30)));
    EXPECT_EQ(owner.scaled(), (PixelSize{1024, 768}));
    auto last = sink->Last();
    // Stretching scales the whole two-camera picture to 1024x768, so camera 2 is the half from
    // column 512 on.
    EXPECT_EQ(last->source, (PixelRect{512, 0, 1024, 768}));
    // The picture is 480 high and its 16:9 box 720, both less than the 768 rows needed here, so
    // the surface has to be higher than either.
    EXPECT_GE(last->picture.Size().height, 768);
    const RgbImage shown = Shown();
    // The code is read from an upright picture. Reversing the pixel order undoes the half turn:
    // pixel i goes to count - 1 - i, with its three bytes kept in order.
    std::vector<uint8_t> unturned(shown.rgb.size());
    for (int i = 0; i < shown.width * shown.height; ++i)
        std::copy_n(&shown.rgb[static_cast<size_t>(i) * 3], 3,
                    &unturned[(static_cast<size_t>(shown.width) * shown.height - 1 - i) * 3]);
    const RgbImage upright{shown.width, shown.height, unturned};
    EXPECT_EQ(CodeIn(upright, {0, 0, shown.width, shown.height}), (mkcard::FrameIdentity{30, 2}));
}

TEST_F(VideoCtxTest, LabelOutsideThePictureLeavesNoTraceWhenItChanges) {
    // Both channels in an area higher than the picture: the shown source
    // reaches below the scaled picture, and with rotation the label lands there.
    Make(Window(0, 0, 1200, 700));
    Settings([](PresentationSettings& s) {
        s.rotate180 = true;
        s.speedLabel = 7;  // "X1/3"
    });
    const auto& jpeg = Frame({1280, 480}, 3);
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
    // The height is capped at the picture's 480 in an area 700 high, so drawing the next picture
    // does not cover the rows below, where the old label sits.
    EXPECT_EQ(owner.scaled(), (PixelSize{1200, 480}));
    const auto label = BoxOf(Shown(), IsGreen);
    ASSERT_TRUE(label);
    // The turn brings the bottom of the shown source to the top of the view, so the label appears
    // near the upper edge.
    EXPECT_LT(label->bottom, 60);
    Settings([](PresentationSettings& s) { s.speedLabel = 1; });
    ASSERT_TRUE(ctx->ShowFrame(Record(jpeg)));
    EXPECT_FALSE(BoxOf(Shown(), IsGreen));
}

TEST_F(VideoCtxTest, EmptyVideoAreaShowsNothingUntilItHasPixels) {
    Make(Window(0, 0, 0, 0));
    const auto& jpeg = Frame({640, 480}, 6);
    EXPECT_FALSE(ctx->ShowFrame(Record(jpeg, 6)));
    EXPECT_EQ(sink->PresentCount(), 0u);
    // Just the sink is told; the context has to pick up the new geometry with the next frame.
    sink->SetGeometry(Window(0, 0, 640, 480));
    EXPECT_TRUE(ctx->ShowFrame(Record(jpeg, 6)));
    EXPECT_EQ(CodeIn(Shown(), {0, 0, 640, 480}), (mkcard::FrameIdentity{6, 1}));
}

TEST_F(VideoCtxTest, UnknownDecoderIsTracedAndMjpegRecovers) {
    Make(Window(0, 0, 640, 480));
    const auto& jpeg = Frame({640, 480}, 2);
    VideoFrameRecord record = Record(jpeg, 2);
    record.decoderId = 99;
    EXPECT_FALSE(ctx->ShowFrame(record));
    // Sent twice, since the second call meets whatever state the first failure left behind.
    EXPECT_FALSE(ctx->ShowFrame(record));
    EXPECT_TRUE(ctx->ShowFrame(Record(jpeg, 2)));
    EXPECT_EQ(sink->PresentCount(), 1u);
}

TEST_F(VideoCtxTest, H264FramesDecodeWithTheirExtraDataAndMjpegFollows) {
    const H264Stream h264 = EncodeH264(320, 240, 3);
    if (h264.pictures.empty() || h264.extraData.empty()) GTEST_SKIP() << "FFmpeg has no libx264 encoder";
    Make(Window(0, 0, 320, 240));
    // The record points into `h264`, so the stream has to stay alive while its records are shown.
    const auto asH264 = [&](size_t n, bool withExtraData) {
        VideoFrameRecord record = Record(h264.pictures[n], static_cast<uint32_t>(n));
        record.decoderId = kDecoderH264;
        if (withExtraData) {
            record.extraData = h264.extraData.data();
            record.extraDataSize = static_cast<uint32_t>(h264.extraData.size());
        }
        return record;
    };
    ASSERT_TRUE(ctx->ShowFrame(asH264(0, true)));
    EXPECT_EQ(owner.picture(), (PixelSize{320, 240}));
    const RgbImage shown = Shown();
    // The test stream is dark on the left and bright on the right, measured here in the green
    // component at columns 60 and 260.
    EXPECT_LT(shown.Pixel(60, 120)[1], 70);
    EXPECT_GT(shown.Pixel(260, 120)[1], 180);
    EXPECT_TRUE(ctx->ShowFrame(asH264(1, true)));
    // Another extra-data size makes a new decoder: without the parameter
    // sets the next picture cannot be decoded.
    EXPECT_FALSE(ctx->ShowFrame(asH264(2, false)));
    // 640x480 has the same 4:3 ratio as the 320x240 area and fills it, so the code is read from
    // the whole area.
    EXPECT_TRUE(ctx->ShowFrame(Record(Frame({640, 480}, 8), 8)));
    EXPECT_EQ(CodeIn(Shown(), {0, 0, 320, 240}), (mkcard::FrameIdentity{8, 1}));
}

// Runs ffprobe on a file and returns "width,height" of its picture.
std::string ProbeSize(const std::filesystem::path& file) {
    // The codec name comes before the size in the output, for example `png,1440,576`. The path is
    // put in single quotes for the shell, so it must not contain one.
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
        file.string() + "'";
    // Closes the pipe on return. If the pipe cannot be opened, the reading loop is passed over and
    // the empty result fails the caller's comparison.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[128];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(VideoCtxTest, PngSinkWritesWhatTheVideoAreaShows) {
    const char* binary = std::getenv("ORB_BINARY_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(binary ? binary : std::filesystem::temp_directory_path().string()) / "video-png";
    // Clears the output of an earlier run, so the files checked below were written by this one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    // The area is twice as high as the 1440x288 picture, and the PNG must have the area's size,
    // not the picture's.
    PngVideoSink png(folder, Window(0, 0, 1440, 576));
    CVideoCtx video(owner, messages, png, 0);
    Settings([](PresentationSettings& s) { s.speedLabel = 2; });
    ASSERT_TRUE(video.ShowFrame(Record(Frame({1440, 288}, 1234), 1234, 1715933350)));
    const std::filesystem::path fieldRate = png.LastFile();
    ASSERT_FALSE(fieldRate.empty());
    EXPECT_EQ(ProbeSize(fieldRate), "png,1440,576");

    png.SetGeometry(Window(0, 0, 1280, 480));
    Settings([](PresentationSettings& s) {
        s.channel = 2;
        s.rotate180 = true;
        s.speedLabel = 8;  // "X1/4"
    });
    ASSERT_TRUE(video.ShowFrame(Record(Frame({1280, 480}, 77), 77)));
    EXPECT_NE(png.LastFile(), fieldRate);
    EXPECT_EQ(ProbeSize(png.LastFile()), "png,1280,480");
}

}  // namespace
