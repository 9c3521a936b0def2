// Recordings written into card slots, read back by FFmpeg's command-line
// tools as independent readers.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mkcard::test {
namespace {

// One recording to write and what both tools must then report about it; frames need not be a
// multiple of fps.
struct ProbeCase {
    PictureSize size;
    int fps;
    int frames;
    bool recorderMovieList;  // the recorder's fixed L (FFmpeg then reads ~127 MiB)
};

std::ostream& operator<<(std::ostream& out, const ProbeCase& c) {
    return out << c.size.width << "x" << c.size.height << "@" << c.fps << "/" << c.frames;
}

class RecordingProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(RecordingProbe, ReadsAsMjpegWithImaAdpcmAndDecodesCleanly) {
    const ProbeCase& c = GetParam();
    ScratchDir dir;
    Card card = Card::create(dir.File("card.img"), 4);
    RecordingSpec spec;
    spec.size = c.size;
    spec.fps = c.fps;
    spec.frames = c.frames;
    // Zero replaces the size the spec starts with; the other cases keep that default.
    if (!c.recorderMovieList) spec.movieListSize = 0;
    const auto layout = card.writeRecording(3, spec);
    const std::string file = dir.File("slot.avi");
    // A RIFF size field leaves out the 4-byte tag and itself, so 8 more bytes take the file
    // exactly to the end of the RIFF chunk.
    cutSlot(card, 3, layout.riffSize + 8, file);

    std::ostringstream expected;
    // Compared as a whole, so stream and key order matter, video first. The division is meant to
    // be integral: 31 frames at 30 fps give one chunk of kAdpcmBlocksPerChunk blocks, not two.
    expected << "codec_name=mjpeg\nwidth=" << c.size.width << "\nheight=" << c.size.height << "\nr_frame_rate=" << c.fps
             << "/1\nnb_read_frames=" << c.frames
             << "\ncodec_name=adpcm_ima_wav\nsample_rate=16160\nchannels=1\nr_frame_rate=0/0"
             << "\nnb_read_frames=" << c.frames / c.fps * kAdpcmBlocksPerChunk << "\n";
    const auto probe =
        run("ffprobe -v error -count_frames -show_entries "
            "stream=codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels "
            "-of default=noprint_wrappers=1 " +
            quoted(file));
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.output, expected.str());

    const auto decode = run("ffmpeg -nostdin -v error -i " + quoted(file) + " -f null -");
    EXPECT_EQ(decode.exitCode, 0);
    // ffmpeg can report damaged frames and still exit with 0. run() merges standard error into the
    // output, so the text must be empty too.
    EXPECT_EQ(decode.output, "");
}

// 31 frames at 30 fps and 26 at 25 fps end just past a whole second, which exercises the sound
// count for a partial second.
INSTANTIATE_TEST_SUITE_P(PictureSizes, RecordingProbe,
                         ::testing::Values(ProbeCase{{640, 480}, 30, 60, true}, ProbeCase{{1280, 720}, 30, 31, false},
                                           ProbeCase{{1280, 480}, 25, 50, false}, ProbeCase{{1440, 240}, 15, 30, true},
                                           ProbeCase{{1440, 288}, 25, 25, false}, ProbeCase{{720, 240}, 30, 30, false},
                                           ProbeCase{{720, 288}, 25, 26, false}, ProbeCase{{640, 360}, 15, 45, false}));

}  // namespace
}  // namespace mkcard::test
