// TakeSnapshot on recorder frames of every kind: the file's size and content
// by channel selection, the date stamps of field-rate pictures, the GPS
// block only for frames with a fix, the screen capture that stays when the
// picture cannot be made, and the target name.
#include "SnapshotTestSupport.h"

#include "VideoCtx/JpegHeaders.h"

#include "support/TestJpeg.h"
#include "VideoCtx/Snapshot.h"

#include "app/DebugPrint.h"

#include "mkcard/MjpegFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using mkcard::FrameIdentity;
using snaptest::ExifGps;
using snaptest::FfmpegDecodeErrors;
using snaptest::ProbeSize;
using snaptest::ReadFile;
using snaptest::RecordOf;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLightGrey = 0xFFC8C8C8;  // BGRA, luma 200
constexpr uint32_t kDarkGrey = 0xFF323232;   // BGRA, luma 50

// The frame codes of a snapshot's picture holding `channels` pictures side by side.
std::vector<std::optional<FrameIdentity>> CodesOf(const Bytes& jpeg, int channels) {
    // A picture that does not decode gives an empty list, while a decoded one with an unreadable
    // code gives an empty entry in its place; either fails a comparison with the expected codes.
    const auto picture = mkcard::decodeJpegLuma(jpeg);
    if (!picture) return {};
    return mkcard::readFrameCodes(picture->view(), channels);
}

bool StartsWith(const Bytes& file, std::span<const uint8_t> header) {
    // The size is compared first, since std::equal reads as many bytes from the file as the header
    // has.
    return file.size() >= header.size() && std::equal(header.begin(), header.end(), file.begin());
}

class SnapshotTest : public ::testing::Test {
protected:
    snaptest::ScratchDir dir;
    mkcard::MjpegFrames frames;
    // The source of the screen capture, used when the frame's own data gives no picture. Its left
    // half is light and its right half dark, so a capture can be told from a camera picture.
    Surface surface = snaptest::TwoColourSurface({1440, 810}, kLightGrey, kDarkGrey);
};

struct FrameCase {
    // The size of the stored frame, while `expected` is the size of the file written from it.
    PixelSize frame;
    int channel;
    uint32_t gpsState;
    PixelSize expected;
    std::vector<int> codes;  // the cameras whose frame codes the snapshot shows, left to right
};

TEST_F(SnapshotTest, EverySizeAndChannelGivesACleanJpegOfTheRightSize) {
    // A single channel takes half the width, and heights of 240 and 288 are doubled if the width
    // is 720 or more per picture taken: 1440x240 gives 1440x480 for both channels and 720x480 for
    // one. Half of 720x240 stays at 360x240, and half of 1280x720 comes out as 640x480, not
    // 640x720.
    const FrameCase cases[] = {
        {{1280, 480}, kChannelBoth, kGpsNone, {1280, 480}, {1, 2}},
        {{1280, 480}, kChannel1, kGpsNone, {640, 480}, {1}},
        {{1280, 480}, kChannel2, kGpsValid, {640, 480}, {2}},
        {{1440, 240}, kChannelBoth, kGpsNone, {1440, 480}, {1, 2}},
        {{1440, 288}, kChannelBoth, kGpsValid, {1440, 576}, {1, 2}},
        {{1440, 240}, kChannel2, kGpsNone, {720, 480}, {2}},
        {{1440, 288}, kChannel1, kGpsNone, {720, 480}, {1}},
        {{720, 288}, kChannelBoth, kGpsNone, {720, 576}, {1}},
        {{720, 240}, kChannelBoth, kGpsValid, {720, 480}, {1}},
        {{720, 240}, kChannel2, kGpsNone, {360, 240}, {}},  // lower than 480: its own height
        {{640, 360}, kChannel1, kGpsNone, {320, 360}, {}},  // (half a camera shows no whole code)
        {{640, 480}, kChannelBoth, kGpsValid, {640, 480}, {1}},
        {{1280, 720}, kChannelBoth, kGpsNone, {1280, 720}, {1}},
        {{1280, 720}, kChannel1, kGpsNone, {640, 480}, {}},
    };
    const uint32_t number = 42;
    for (const FrameCase& c : cases) {
        const std::string what = std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height) + " channel " +
                                 std::to_string(c.channel) + " gps " + std::to_string(c.gpsState);
        // Every case writes to the same name, each replacing the file of the case before.
        const std::string path = dir.File("snap");
        const Bytes& jpeg = frames.frame({c.frame.width, c.frame.height}, number);
        const VideoFrameRecord record = RecordOf(jpeg, c.gpsState, 47.376888, 8.541694, 61.25);

        ::testing::internal::CaptureStdout();
        const SnapshotOutcome outcome = TakeSnapshot(path, c.channel, surface.View(), record, c.frame);
        ::testing::internal::GetCapturedStdout();
        // Checked after the capture of stdout has ended, so that a failure message is not
        // swallowed with the output.
        ASSERT_EQ(outcome, SnapshotOutcome::Picture) << what;

        const std::string file = path + ".jpg";
        EXPECT_EQ(FfmpegDecodeErrors(file), "") << what;
        EXPECT_EQ(ProbeSize(file), c.expected) << what;
        const auto tags = ExifGps(file);
        if (c.gpsState == kGpsValid) {
            ASSERT_EQ(tags.count("GPSLatitude"), 1u) << what;
            // The tolerance is a hundredth of an arc second: 1 / (3600 x 100) of a degree.
            EXPECT_NEAR(std::stod(tags.at("GPSLatitude")), 47.376888, 1.0 / 360000) << what;
            EXPECT_NEAR(std::stod(tags.at("GPSLongitude")), 8.541694, 1.0 / 360000) << what;
            // The speed keeps one decimal, and 61.25 comes out as 61.2, not 61.3.
            EXPECT_EQ(tags.at("GPSSpeed"), "61.2") << what;
        } else {
            EXPECT_TRUE(tags.empty()) << what;
        }

        const Bytes written = ReadFile(file);
        // An empty list means that there is no whole code to look for, so only size, decoding and
        // tags are checked.
        if (!c.codes.empty()) {
            std::vector<std::optional<FrameIdentity>> expected;
            // For the cameras {1, 2} this expects {42, 1} and {42, 2} in that order, so swapped
            // halves would fail as well as missing ones.
            for (int camera : c.codes) expected.push_back(FrameIdentity{number, camera});
            EXPECT_EQ(CodesOf(written, static_cast<int>(c.codes.size())), expected) << what;
        }
    }
}

TEST_F(SnapshotTest, BothChannelsOfAStoredFrameKeepItsDataBehindTheHeader) {
    const Bytes& bare = frames.frame({1280, 480}, 3);
    const Bytes jfif = snaptest::WithJfif(bare);
    // The number is the first byte of the frame that is kept. The new header takes the place of
    // the first 20 bytes when the frame has a JFIF header, and of the 2 byte start marker when it
    // has none.
    const std::pair<const Bytes*, size_t> cases[] = {{&jfif, 20}, {&bare, 2}};
    for (const auto& [jpeg, body] : cases) {
        const std::string path = dir.File("whole.jpg");
        ASSERT_EQ(TakeSnapshot(path, kChannelBoth, surface.View(), RecordOf(*jpeg, kGpsNone), {1280, 480}),
                  SnapshotOutcome::Picture);
        const PlainJpegHeader header = MakePlainJpegHeader();
        // Compared byte for byte: decoding and encoding the picture again would show here even if
        // it looked the same.
        Bytes expected(header.begin(), header.end());
        expected.insert(expected.end(), jpeg->begin() + static_cast<ptrdiff_t>(body), jpeg->end());
        EXPECT_EQ(ReadFile(path), expected) << "the frame's data from byte " << body;
        EXPECT_EQ(FfmpegDecodeErrors(path), "");
    }
}

// A frame has a position with a valid fix, or between two samples
// ("unchanged") when it carries the fix in force; no other frame gets a GPS
// block, whatever its position fields hold.
TEST_F(SnapshotTest, OnlyAFrameWithAPositionGivesAGpsBlock) {
    struct Case {
        uint32_t state;
        bool positionInForce;
        bool gps;
    };
    // Only the unchanged state depends on the flag. A valid fix counts without it, and the none
    // and clear states give no block even with it set.
    const Case cases[] = {
        {kGpsValid, false, true}, {kGpsUnchanged, true, true}, {kGpsUnchanged, false, false},
        {kGpsNone, true, false},  {kGpsClear, true, false},
    };
    const Bytes& whole = frames.frame({640, 480}, 1);
    for (const Case& c : cases) {
        // Both channels and a single one are tried because the first keeps the stored data, so the
        // header can be compared exactly, while the second cuts the picture and is checked through
        // its tags.
        for (int channel : {kChannelBoth, kChannel1}) {
            const std::string what = "state " + std::to_string(c.state) + (c.positionInForce ? " in force" : "") +
                                     " channel " + std::to_string(channel);
            // `&c - cases` is the index of the case, which gives each combination its own file. It
            // works because `c` is a reference into the array; a copy would break it.
            const std::string path =
                dir.File("snap-" + std::to_string(&c - cases) + "-" + std::to_string(channel) + ".jpg");
            VideoFrameRecord record = RecordOf(whole, c.state, -33.868820, 151.209296, 40);
            record.positionInForce = c.positionInForce;
            ::testing::internal::CaptureStdout();
            ASSERT_EQ(TakeSnapshot(path, channel, surface.View(), record, {640, 480}), SnapshotOutcome::Picture);
            ::testing::internal::GetCapturedStdout();
            const Bytes file = ReadFile(path);
            const auto tags = ExifGps(path);
            EXPECT_EQ(tags.empty(), !c.gps) << what;
            if (c.gps) {
                // EXIF stores the latitude without a sign, so -33.868820 reads back as 33.868820
                // and the south is told by the reference "S".
                EXPECT_NEAR(std::stod(tags.at("GPSLatitude")), 33.868820, 1.0 / 360000) << what;
                EXPECT_EQ(tags.at("GPSLatitudeRef"), "S") << what;
                EXPECT_EQ(tags.count("DateTimeOriginal"), 1u) << what;
            }
            if (channel == kChannelBoth) {
                // The header is rebuilt from the values given to RecordOf above; the last one has
                // to equal the time RecordOf puts in the record, or the bytes would differ.
                EXPECT_TRUE(c.gps ? StartsWith(file, MakeGpsJpegHeader({-33.868820, 151.209296, 40, 1700000000}))
                                  : StartsWith(file, MakePlainJpegHeader()))
                    << what;
            }
        }
    }
}

// On a flat grey picture everything that is not grey is the stamp: white
// text on its black box, drawn at (x, H - 17) of the field picture and then
// doubled in height with it.
TEST_F(SnapshotTest, FieldRatePicturesAreStampedThenDoubled) {
    struct Case {
        PixelSize frame;
        int channel;
        std::vector<int> stampLeft;  // in the snapshot
        int stampTop;                // in the snapshot: 2 x (H - 17)
    };
    // The tops follow from the field height: 2 x (240 - 17) = 446 and 2 x (288 - 17) = 542. A
    // frame 1440 wide holds two pictures and gets a stamp in each, 720 columns apart.
    const Case cases[] = {
        {{1440, 240}, kChannelBoth, {420, 1140}, 446}, {{1440, 288}, kChannelBoth, {420, 1140}, 542},
        {{720, 288}, kChannelBoth, {420}, 542},        {{720, 240}, kChannelBoth, {420}, 446},
        {{1440, 240}, kChannel2, {420}, 446},  // the right camera's stamp at 1140 - 720
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height) + " channel " +
                                 std::to_string(c.channel);
        // The grey has the value 128 that MarkedBoxes is given below as the background.
        const Bytes grey = orb_test::FlatJpeg(c.frame.width, c.frame.height, {128, 128, 128}, true);
        const std::string path = dir.File("stamp.jpg");
        ASSERT_EQ(TakeSnapshot(path, c.channel, surface.View(), RecordOf(grey, kGpsNone), c.frame),
                  SnapshotOutcome::Picture)
            << what;
        const std::vector<PixelRect> boxes = snaptest::MarkedBoxes(ReadFile(path), 128, 40, 100);
        // Has to stop the test on a mismatch, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(boxes.size(), c.stampLeft.size()) << what;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // JPEG coding is lossy and can blur the edge of the box, hence the 2 pixels of play.
            EXPECT_NEAR(boxes[i].left, c.stampLeft[i], 2) << what;
            EXPECT_NEAR(boxes[i].top, c.stampTop, 2) << what;
            // "2023/11/14 22:13:20": a line of about 19 characters of style 0,
            // two picture lines per text line.
            EXPECT_GT(boxes[i].Width(), 100) << what;
            EXPECT_LT(boxes[i].Width(), 330) << what;
            EXPECT_GE(boxes[i].Height(), 24) << what;
            EXPECT_LE(boxes[i].bottom, c.stampTop + 36) << what;
        }
    }
}

TEST_F(SnapshotTest, TheScreenCaptureStaysWhenThePictureCannotBeMade) {
    const Bytes broken = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Bytes h264 = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0xAB, 0xCD, 0xEF, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    // Same layout as the other surfaces, light on the left and dark on the right, but in 16 bit
    // pixels, so the expected luma does not change with the format.
    const Surface rgb565 = [] {
        Surface s({1280, 720}, SurfaceFormat::Rgb565);
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                const uint16_t v = x < 640 ? 0xCE59 : 0x3186;  // light and dark grey
                // The low byte goes first, written out by hand so that the layout does not depend
                // on the machine's byte order.
                s.Pixel(x, y)[0] = static_cast<uint8_t>(v);
                s.Pixel(x, y)[1] = static_cast<uint8_t>(v >> 8);
            }
        return s;
    }();
    const Surface split = snaptest::TwoColourSurface({1280, 720}, kLightGrey, kDarkGrey);
    // Only 300 lines high, fewer than the 480 that the capture of a 1440x240 frame asks for.
    const Surface small = snaptest::TwoColourSurface({1440, 300}, kLightGrey, kDarkGrey);

    struct Case {
        const char* what;
        // The data and the surface are held by reference, so they must be declared before the
        // table and outlive it.
        const Bytes& data;
        const Surface& from;
        PixelSize frame;
        int channel;
        PixelSize expected;
        // On a 1280 wide surface channel 1 takes the light half, 200, and channel 2 the dark one,
        // 50. In the last case the surface fills 300 of 480 lines and the rest is black: 200 x 300
        // / 480 = 125.
        double luma;  // mean luma of the capture's left quarter (surfaces: light left half, dark right)
    };
    const Case cases[] = {
        {"undecodable, channel 1", broken, split, {1280, 480}, kChannel1, {640, 480}, 200},
        {"undecodable, channel 2", broken, split, {1280, 480}, kChannel2, {640, 480}, 50},
        {"undecodable, RGB565 surface", broken, rgb565, {1280, 480}, kChannel1, {640, 480}, 200},
        {"H.264 data, both channels", h264, split, {640, 480}, kChannelBoth, {640, 480}, 200},
        {"undecodable field-rate, area below the surface", broken, small, {1440, 240}, kChannelBoth, {1440, 480}, 125},
    };
    const std::string log = dir.File("debug.txt");
    // Opened before the loop, as the message looked for at the end is written while TakeSnapshot
    // fails to make the picture.
    ASSERT_TRUE(OpenLogFile(log));
    for (const Case& c : cases) {
        const std::string path = dir.File("capture.jpg");
        ::testing::internal::CaptureStderr();
        // The record carries a valid fix on purpose: a screen capture must come out without GPS
        // tags even then.
        EXPECT_EQ(TakeSnapshot(path, c.channel, c.from.View(), RecordOf(c.data, kGpsValid, 1, 2, 3), c.frame),
                  SnapshotOutcome::ScreenCapture)
            << c.what;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(FfmpegDecodeErrors(path), "") << c.what;
        EXPECT_EQ(ProbeSize(path), c.expected) << c.what;
        EXPECT_TRUE(ExifGps(path).empty()) << c.what;
        const Bytes file = ReadFile(path);
        // Averages the left quarter over the full height, so lines the surface does not cover pull
        // the value down.
        EXPECT_NEAR(snaptest::MeanLuma(file, 0, c.expected.width / 4), c.luma, 6) << c.what;
    }
    // Closed before the file is read back, so that buffered text has reached it.
    CloseLogFile();

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The text must match to the letter, including the space before the line end; one occurrence
    // among the cases is enough.
    EXPECT_NE(text.str().find("KVCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n"), std::string::npos);
}

TEST_F(SnapshotTest, NoFileWhenNoCaptureCanBeMade) {
    const Bytes& jpeg = frames.frame({640, 480}, 0);
    const std::string path = dir.File("none.jpg");
    // The frame itself decodes, but a picture size of 0x0 leaves nothing to take, and no empty
    // file may be left behind.
    EXPECT_EQ(TakeSnapshot(path, kChannelBoth, surface.View(), RecordOf(jpeg), {0, 0}), SnapshotOutcome::Nothing);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SnapshotTest, TargetNameEndsInJpgUnlessItHoldsJpgAfterItsFirstCharacter) {
    // The search is case sensitive and a match at the very start does not count, so ".jpg" alone
    // still gets the ending. A match in the middle does count, which leaves "x.jpg.bak" as it is.
    const std::pair<std::string, std::string> names[] = {
        {"pic", "pic.jpg"},         {"a.jpg", "a.jpg"},
        {".jpg", ".jpg.jpg"},       {"x.jpg.bak", "x.jpg.bak"},
        {"pic.JPG", "pic.JPG.jpg"}, {"/backup/2024 05 01/snap", "/backup/2024 05 01/snap.jpg"},
    };
    for (const auto& [path, target] : names) EXPECT_EQ(SnapshotTargetName(path), target) << path;

    // Quotes, a semicolon and $( ) would be changed or run by a shell; the name has to reach the
    // file system literally, as one file name.
    const std::string path = dir.File("it's a \"name\"; $(no shell)");
    ASSERT_EQ(TakeSnapshot(path, kChannelBoth, surface.View(), RecordOf(frames.frame({640, 480}, 0)), {640, 480}),
              SnapshotOutcome::Picture);
    EXPECT_TRUE(std::filesystem::exists(path + ".jpg"));
}

}  // namespace
