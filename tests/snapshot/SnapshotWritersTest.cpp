// SaveJPEG, SaveJPEGWithGps and SaveJPEG2 on real recorder frames, read back
// with ffmpeg, ffprobe and exiftool; their messages on the standard streams.
#include "SnapshotTestSupport.h"

#include "VideoCtx/JpegHeaders.h"
#include "VideoCtx/SnapshotWriters.h"

#include "mkcard/MjpegFrames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using snaptest::ExifGps;
using snaptest::FfmpegDecodeErrors;
using snaptest::ProbeSize;
using snaptest::ReadFile;
using snaptest::RecordOf;
using Bytes = std::vector<uint8_t>;

class SnapshotWritersTest : public ::testing::Test {
protected:
    snaptest::ScratchDir dir;
    mkcard::MjpegFrames frames;
    // Must stay below frames, whose method it calls while the members are initialised in order.
    // The added JFIF segment gives the picture the 20-byte start that the header writers replace.
    const Bytes frame = snaptest::WithJfif(frames.frame({1280, 480}, 7));
};

TEST_F(SnapshotWritersTest, SaveJpegPutsThePlainHeaderInPlaceOfTheFramesFirst20Bytes) {
    const std::string path = dir.File("plain.jpg");
    ASSERT_TRUE(SaveJPEG(frame, path));

    const PlainJpegHeader header = MakePlainJpegHeader();
    Bytes expected(header.begin(), header.end());
    // The 20 bytes skipped are the start-of-image marker (2) and the JFIF segment (18) that
    // WithJfif put there; everything after them must reach the file unchanged.
    expected.insert(expected.end(), frame.begin() + 20, frame.end());
    EXPECT_EQ(ReadFile(path), expected);
    // The byte comparison relies on the library's own header maker, so a wrong header would pass
    // it; the external tools check that others can read the result.
    EXPECT_EQ(FfmpegDecodeErrors(path), "");
    EXPECT_EQ(ProbeSize(path), (PixelSize{1280, 480}));
    // The plain header must bring neither GPS tags nor a date.
    EXPECT_TRUE(ExifGps(path).empty());
}

TEST_F(SnapshotWritersTest, SaveJpegWithGpsCarriesTheFixThatExiftoolReads) {
    struct Case {
        double latitude;
        double longitude;
        double speed;
        const char* latitudeRef;
        const char* longitudeRef;
    };
    // The two fixes lie in opposite hemispheres, so both letters of each reference tag occur. The
    // speeds tell truncation from rounding: 57.36 must become 57.3, not 57.4, and 104.99 must
    // become 104.9, not 105.
    const Case cases[] = {
        {52.520008, 13.404954, 57.36, "N", "E"},
        {-33.868820, -151.209296, 104.99, "S", "W"},
    };
    for (const Case& c : cases) {
        // Both cases use the same path, so the second also has to replace the first one's file.
        const std::string path = dir.File("gps.jpg");
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(SaveJPEGWithGps(RecordOf(frame, kGpsValid, c.latitude, c.longitude, c.speed), path));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Wrote file " + path + "\n");

        // The time is RecordOf's default, which the record above was given; the two must stay
        // equal.
        const GpsJpegHeader header = MakeGpsJpegHeader({c.latitude, c.longitude, c.speed, 1700000000});
        Bytes expected(header.begin(), header.end());
        expected.insert(expected.end(), frame.begin() + 20, frame.end());
        EXPECT_EQ(ReadFile(path), expected);
        EXPECT_EQ(FfmpegDecodeErrors(path), "");
        EXPECT_EQ(ProbeSize(path), (PixelSize{1280, 480}));

        const auto tags = ExifGps(path);
        // Seven tags were asked for, so seven means none is missing. The assertion stops the test
        // here, before at() could throw on an absent tag.
        ASSERT_EQ(tags.size(), 7u) << "exiftool sees every GPS tag and the date";
        // Hundredths of a second of arc and tenths of km/h, truncated.
        constexpr double kHundredthOfASecond = 1.0 / 360000;
        // EXIF keeps the sign in the reference letter, hence the absolute values. 52.520008 is 52°
        // 31' 12.0288"; cut to 12.02" it reads back as about 52.5200056, less than one hundredth
        // of a second too low. The second check rules out rounding up.
        EXPECT_NEAR(std::stod(tags.at("GPSLatitude")), std::fabs(c.latitude), kHundredthOfASecond);
        EXPECT_LE(std::stod(tags.at("GPSLatitude")), std::fabs(c.latitude));
        EXPECT_NEAR(std::stod(tags.at("GPSLongitude")), std::fabs(c.longitude), kHundredthOfASecond);
        EXPECT_LE(std::stod(tags.at("GPSLongitude")), std::fabs(c.longitude));
        EXPECT_EQ(tags.at("GPSLatitudeRef"), c.latitudeRef);
        EXPECT_EQ(tags.at("GPSLongitudeRef"), c.longitudeRef);
        EXPECT_DOUBLE_EQ(std::stod(tags.at("GPSSpeed")), std::floor(c.speed * 10) / 10);
        const auto date = ExifDateTime(1700000000);
        EXPECT_EQ(tags.at("DateTimeOriginal"), std::string(date.begin(), date.end()));
        EXPECT_EQ(tags.at("GPSSpeedRef"), "K");
    }
}

TEST_F(SnapshotWritersTest, SaveJpeg2WritesTheDataAsItIs) {
    const std::string path = dir.File("as-is.jpg");
    ASSERT_TRUE(SaveJPEG2(frame, path));
    EXPECT_EQ(ReadFile(path), frame);
}

TEST_F(SnapshotWritersTest, AnExistingFileIsReplaced) {
    const std::string path = dir.File("again.jpg");
    // The filler is no JPEG, yet SaveJPEG2 takes it because it writes any data as it is. As long
    // as the picture that follows is shorter, a file that was not truncated would keep a tail and
    // fail the size check.
    ASSERT_TRUE(SaveJPEG2(Bytes(100000, 0x55), path));
    ASSERT_TRUE(SaveJPEG(frame, path));
    EXPECT_EQ(ReadFile(path).size(), kPlainJpegHeaderSize + frame.size() - 20);
}

TEST_F(SnapshotWritersTest, DataThatIsNoJpegIsNotPutBehindAHeader) {
    // At 22 bytes the data is longer than the 20 a header replaces, so its content and not its
    // length has to be the reason for the refusal.
    const Bytes h264 = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0xAB, 0xCD, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::string path = dir.File("h264.jpg");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveJPEG(h264, path));
    EXPECT_FALSE(SaveJPEGWithGps(RecordOf(h264, kGpsValid, 1, 2, 3), path));
    // One capture spans both calls, so the messages must come in call order and nothing else may
    // be printed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SaveJPEG - Not a JPEG picture, " + path + " not written\n" +
                                                            "SaveJPEGWithGps - Not a JPEG picture, " + path +
                                                            " not written\n");
    // The check has to come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SnapshotWritersTest, FailuresAreToldOnStandardErrorInEachWritersWords) {
    const std::string missing = dir.File("no-such-folder/snap.jpg");
    // Linux lets this device be opened but fails each write with "no space left", which reaches
    // the write error that the missing folder cannot.
    const std::string full = "/dev/full";
    ASSERT_TRUE(std::filesystem::exists(full));
    const VideoFrameRecord record = RecordOf(frame, kGpsValid, 1, 2, 3);

    struct Case {
        std::string path;
        // The call is deferred so that it runs inside the captures below. The lambdas hold
        // references to the locals above, which outlive the list.
        std::function<bool()> write;
        std::string message;
    };
    // For these two failures SaveJPEGWithGps does not put its name in front of the message, unlike
    // the other writers and unlike its own message for data that is no JPEG.
    const std::vector<Case> cases = {
        {missing, [&] { return SaveJPEG(frame, missing); }, "SaveJPEG - Error creating file " + missing + "\n"},
        {missing, [&] { return SaveJPEGWithGps(record, missing); }, "Error creating file " + missing + "\n"},
        {missing, [&] { return SaveJPEG2(frame, missing); }, "SaveJPEG2 - Error creating file " + missing + "\n"},
        {full, [&] { return SaveJPEG(frame, full); }, "SaveJPEG - Error writing to file " + full + "\n"},
        {full, [&] { return SaveJPEGWithGps(record, full); }, "Error writing to file " + full + "\n"},
        {full, [&] { return SaveJPEG2(frame, full); }, "SaveJPEG2 - Error writing to file " + full + "\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.write()) << c.message;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no \"Wrote file\" after a failure";
    }
}

}  // namespace
