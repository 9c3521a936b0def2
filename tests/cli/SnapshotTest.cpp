// snapshot: exact frames saved as JPEG, read back by exiftool and by FFmpeg's
// decoder (the simulator's frame code tells which frame the picture shows).
#include "cli/CliTestSupport.h"
#include "mkcard/FrameCode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace cli_test;

namespace {

// Saves single frames with the snapshot command and checks them with outside programs, so that the
// tool does not vouch for its own JPEG files. ReadPicture takes the size from exiftool and the
// grey pixels from FFmpeg into this record, and FrameCodes then reads from the pixels the frame
// and camera numbers drawn there by the card simulator. A picture of the wrong frame is thus
// noticed even when the tool's message names the right one. The remaining tests read the GPS and
// time tags and check the question before overwriting.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;
};

// The JPEG's size from exiftool and its grey picture from FFmpeg.
Picture ReadPicture(const ScratchDir& dir, const std::string& jpeg) {
    Picture picture;
    // Three times -s makes exiftool print bare values, one to a line, in the order asked, which is
    // what the scan below relies on. If it fails, width and height stay 0.
    const RunResult exif = RunProgram("/usr/bin/exiftool", {"-s", "-s", "-s", "-ImageWidth", "-ImageHeight", jpeg});
    EXPECT_EQ(exif.exitCode, 0) << exif.err;
    std::sscanf(exif.out.c_str(), "%d %d", &picture.width, &picture.height);
    const std::string raw = dir.File("picture.gray");
    // Raw grey video is one byte for each pixel without header or padding. The option -y is needed
    // because calls in the same scratch folder write to the same picture.gray.
    const RunResult decode =
        RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", jpeg, "-f", "rawvideo", "-pix_fmt", "gray", raw});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    std::ifstream in(raw, std::ios::binary);
    picture.luma.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size told by exiftool must fit the number of pixels FFmpeg decoded: a 640x480 picture
    // gives 307200 bytes.
    EXPECT_EQ(picture.luma.size(), static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    return picture;
}

std::vector<std::optional<mkcard::FrameIdentity>> FrameCodes(const Picture& picture, int channels) {
    // The view borrows the pixels of picture. The width is given twice because the rows are
    // packed, so the distance between rows equals the width.
    const mkcard::LumaView view{picture.luma.data(), picture.width, picture.width, picture.height};
    return mkcard::readFrameCodes(view, channels);
}

TEST(CliSnapshot, SavesExactlyTheFrameAsked) {
    ScratchDir dir;
    // 35 frames: seconds start at frames 0 and 30; frame 34 is the last.
    MakeCard(dir.File("card.img"), {"frames=30", "frames=35,start=2024-05-17T08:30:01"}, {"--slots", "2"});
    // The landing of a seek, the frame after it, and the last frame.
    for (int frame : {1, 30, 31, 34}) {
        // The name is passed without an extension, and the message and file checked below carry
        // the .jpg that the tool adds.
        const std::string out = dir.File("frame" + std::to_string(frame));
        const RunResult snapshot =
            Cli({"snapshot", dir.File("card.img"), "--recording", "2", "--frame", std::to_string(frame), "--out", out});
        ASSERT_EQ(snapshot.exitCode, 0) << snapshot.err;
        EXPECT_NE(snapshot.out.find(out + ".jpg: frame " + std::to_string(frame) + " of recording 2 (PICT0002)"),
                  std::string::npos)
            << snapshot.out;
        const Picture picture = ReadPicture(dir, out + ".jpg");
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 480);
        const auto codes = FrameCodes(picture, 1);
        // An unreadable code comes back as an empty optional, so this must stop the test before
        // the value is used.
        ASSERT_TRUE(codes[0].has_value()) << frame;
        EXPECT_EQ(codes[0]->number, static_cast<uint32_t>(frame));
    }
}

TEST(CliSnapshot, ChannelsOfATwoCameraRecordingAndTheGpsBlock) {
    ScratchDir dir;
    // The picture is 1280 wide because two cameras of 640 lie side by side; each half carries its
    // own code, with the same frame number but channel 1 or 2.
    MakeCard(dir.File("card.img"), {"frames=45,size=1280x480,gps=AA"}, {"--slots", "1"});
    RunResult run =
        Cli({"snapshot", dir.File("card.img"), "--recording", "1", "--frame", "30", "--out", dir.File("both.jpg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture picture = ReadPicture(dir, dir.File("both.jpg"));
    EXPECT_EQ(picture.width, 1280);
    auto codes = FrameCodes(picture, 2);
    ASSERT_TRUE(codes[0] && codes[1]);
    EXPECT_EQ(*codes[0], (mkcard::FrameIdentity{30, 1}));
    EXPECT_EQ(*codes[1], (mkcard::FrameIdentity{30, 2}));
    const RunResult gps = RunProgram("/usr/bin/exiftool",
                                     {"-s", "-s", "-s", "-GPSLatitudeRef", "-GPSLongitudeRef", dir.File("both.jpg")});
    EXPECT_EQ(gps.out, "North\nEast\n");

    // With --channel the picture shrinks to one half. It is read as a single channel, yet its code
    // must still name camera 2, which proves that the right half was cut out.
    run = Cli({"snapshot", dir.File("card.img"), "--recording", "1", "--frame", "31", "--channel", "2", "--out",
               dir.File("right.jpg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    picture = ReadPicture(dir, dir.File("right.jpg"));
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    codes = FrameCodes(picture, 1);
    ASSERT_TRUE(codes[0]);
    EXPECT_EQ(*codes[0], (mkcard::FrameIdentity{31, 2}));
}

// With a fix every second, a frame between two samples has the position of
// the sample before it: its snapshot carries the GPS block (hundredths of a
// second of arc) and the frame's date and time, from a card as from a
// backup AVI file.
TEST(CliSnapshot, AFrameBetweenTwoGpsSamplesCarriesThePositionAndTheTime) {
    ScratchDir dir;
    const std::string recording = "start=2024-05-17T08:30:00,frames=60,gps=AA";
    MakeCard(dir.File("card.img"), {recording}, {"--slots", "1"});
    MakeAvi(dir.File("clip.avi"), recording);
    for (const std::string& source : {dir.File("card.img"), dir.File("clip.avi")}) {
        // At 30 frames per second the samples belong to frames 0 and 30, so 17 and 43 lie between
        // samples while 0 falls on one.
        for (const int frame : {0, 17, 43}) {
            SCOPED_TRACE(source + " frame " + std::to_string(frame));
            const std::string out = dir.File("shot" + std::to_string(frame) + ".jpg");
            // Both sources write to the same names; without this the second source would meet the
            // first one's picture and the question about overwriting.
            std::filesystem::remove(out);
            const RunResult run =
                Cli({"snapshot", source, "--recording", "1", "--frame", std::to_string(frame), "--out", out});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // With -n the references come as the letters N and E, not as words. A tag that is
            // absent prints no line, so the later values move up and the checks below fail.
            const RunResult exif =
                RunProgram("/usr/bin/exiftool", {"-s", "-s", "-s", "-n", "-GPSLatitudeRef", "-GPSLongitudeRef",
                                                 "-GPSLatitude#", "-DateTimeOriginal", out});
            ASSERT_EQ(exif.exitCode, 0) << exif.err;
            std::istringstream lines(exif.out);
            std::string north, east, latitude, taken;
            std::getline(lines, north);
            std::getline(lines, east);
            std::getline(lines, latitude);
            std::getline(lines, taken);
            EXPECT_EQ(north + " " + east, "N E") << exif.out;
            EXPECT_FALSE(latitude.empty()) << exif.out;
            // Frame 43 lies 1.43 seconds after the start, so its time is cut to 08:30:01, while
            // frames 0 and 17 keep 08:30:00.
            EXPECT_EQ(taken, frame < 30 ? "2024:05:17 08:30:00" : "2024:05:17 08:30:01") << exif.out;
        }
    }
}

TEST(CliSnapshot, ExistingFileIsOverwrittenOnlyWhenConfirmed) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), {"frames=30"}, {"--slots", "1"});
    // The temporary stream closes at the end of this statement, so the four bytes are on disk
    // before the tool runs.
    std::ofstream(dir.File("keep.jpg")) << "mine";
    RunResult run =
        Cli({"snapshot", dir.File("card.img"), "--recording", "1", "--frame", "3", "--out", dir.File("keep.jpg")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("Sure to overwrite?"), std::string::npos) << run.err;
    // Four bytes mean that the refused run neither replaced nor emptied the file.
    EXPECT_EQ(std::filesystem::file_size(dir.File("keep.jpg")), 4u);

    // Frames count from 0, so in a recording of 30 frames the number 30 is the first one too high.
    run = Cli({"snapshot", dir.File("card.img"), "--recording", "1", "--frame", "30", "--out", dir.File("x.jpg")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("has 30 frames (0 to 29)"), std::string::npos) << run.err;

    run = Cli(
        {"snapshot", dir.File("card.img"), "--recording", "1", "--frame", "3", "--out", dir.File("keep.jpg"), "--yes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Decoding the file proves that it was replaced: the old text is no picture.
    EXPECT_EQ(ReadPicture(dir, dir.File("keep.jpg")).width, 640);
}

}  // namespace
