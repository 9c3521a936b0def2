// cards and the exports on simulator cards: clips read back by ffprobe and
// ffmpeg (the frame codes the simulator draws show every frame once and in
// order), GPX read by gpsbabel and ogrinfo, CSV by python3's csv module,
// the card list's JSON by python3; exports without data write nothing, and
// Ctrl-C stops an export without a file left behind.
#include "cli/CliTestSupport.h"
#include "support/OutputReaders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace cli_test;

namespace {

namespace fs = std::filesystem;

// Group 1: a recording of 1.5 s and one of 1 s, two seconds later, with GPS
// fixes; group 2: a two-camera recording without GPS and G-sensor samples.
const std::vector<std::string> kRecordings = {
    "start=2024-05-17T08:30:00,frames=45,gps=A,group=1",
    "start=2024-05-17T08:30:02,frames=30,gps=A,group=1",
    "start=2024-05-17T08:40:00,frames=30,size=1280x480,group=2,gsensor=no",
};

// The end is left out: Numbers(30, 45) gives 30 to 44, fifteen codes, and Numbers(0, 45) the 45
// codes of a whole recording. When first is not below end the list is empty.
std::vector<uint32_t> Numbers(uint32_t first, uint32_t end) {
    std::vector<uint32_t> numbers;
    for (uint32_t n = first; n < end; ++n) numbers.push_back(n);
    return numbers;
}

// Takes `a` by value so that it can grow here without changing the caller's list. The codes start
// again at 0 with each recording, so Joined(Numbers(0, 45), Numbers(0, 30)) has 75 entries and is
// not ascending.
std::vector<uint32_t> Joined(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A folder that does not exist counts as empty, because a command may stop before or after it
// creates its output folder. The error_code overloads keep the check from throwing in the middle
// of a test.
bool Empty(const std::string& folder) {
    std::error_code ignored;
    return !fs::exists(folder, ignored) || fs::is_empty(folder, ignored);
}

TEST(CliExport, ClipsHoldEveryChosenFrameOnceInOrderAsH264AndAac) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "3"});
    struct Case {
        std::vector<std::string> choice;
        int width;
        std::vector<uint32_t> frames;
        int channel;
    };
    // One case for each way to choose frames: by recording numbers, by time range, and by number
    // with one camera picked. The time range is written once with a T and once with a blank, so
    // both spellings have to be accepted. The last recording is 1280 wide, and one of its two
    // cameras must come out 640 wide.
    const std::vector<Case> cases = {
        {{"--recordings", "1-2"}, 640, Joined(Numbers(0, 45), Numbers(0, 30)), 1},
        // 08:30:01 is frame 30 of the first recording; the second ends before 08:30:03.
        {{"--from", "2024-05-17T08:30:01", "--to", "2024-05-17 08:30:03"},
         640,
         Joined(Numbers(30, 45), Numbers(0, 30)),
         1},
        {{"--recordings", "3-3", "--channel", "2", "--overlay"}, 640, Numbers(0, 30), 2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string clip = dir.File("clip" + std::to_string(i) + ".mp4");
        std::vector<std::string> arguments = {"export", dir.File("card.img"), "--out", clip};
        arguments.insert(arguments.end(), c.choice.begin(), c.choice.end());
        const RunResult run = Cli(arguments);
        // Fatal, because every check below reads the clip.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Standard output holds the path and nothing else, so that a script can use it as it is;
        // progress goes to standard error.
        EXPECT_EQ(run.out, clip + "\n");
        EXPECT_NE(run.err.find("export: 100%"), std::string::npos) << run.err;

        const orb_test::Probe probe = orb_test::ProbeClip(clip);
        ASSERT_EQ(probe.streams.count("video"), 1u) << clip;
        ASSERT_EQ(probe.streams.count("audio"), 1u) << clip;
        // Copies, because `probe` is const and the lookups with [] below need maps that can be
        // changed.
        auto video = probe.streams.at("video"), audio = probe.streams.at("audio");
        EXPECT_EQ(video["codec_name"], "h264");
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(video["width"], std::to_string(c.width));
        EXPECT_EQ(video["nb_read_frames"], std::to_string(c.frames.size()));
        // 75 frames must last 75 / 30 = 2.5 s. The first recording ends at 08:30:01.5 and the next
        // starts at 08:30:02; the half second between them must not appear in the clip. The
        // tolerance of 1 ms is far below the 33 ms of one frame, so a single frame too many or too
        // few fails.
        EXPECT_NEAR(std::stod(video["duration"]), c.frames.size() / 30.0, 1e-3) << clip;
        std::vector<uint32_t> numbers;
        for (const auto& code : orb_test::FrameCodes(orb_test::DecodedPictures(clip, c.width, 480), c.width, 480)) {
            numbers.push_back(code.number);
            EXPECT_EQ(code.channel, c.channel);
        }
        // Comparing the whole list finds what the frame count above cannot: one frame dropped and
        // another doubled, or two frames swapped.
        EXPECT_EQ(numbers, c.frames) << "every frame once, in order: " << clip;
    }
}

TEST(CliExport, GpsTracksAndGSensorSamplesAreReadByIndependentReaders) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "3"});
    // For gpx, --out names a folder and the program chooses the file name; for export and gsensor
    // it names the file itself.
    const RunResult gpx = Cli({"gpx", dir.File("card.img"), "--group", "1", "--out", dir.File("gps")});
    ASSERT_EQ(gpx.exitCode, 0) << gpx.err;
    // The file is named after the start of the group's first recording, although the group holds
    // two.
    const std::string file = dir.File("gps/F2024-05-17-08-30-00.gpx");
    EXPECT_EQ(gpx.out, file + "\n");
    const RunResult babel = RunProgram("/usr/bin/gpsbabel", {"-t", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", "-"});
    ASSERT_EQ(babel.exitCode, 0) << babel.err;
    // unicsv writes one heading line, which is taken off the number of line ends. The point count
    // is not fixed in the test: it comes from one reader and is then compared with the other
    // reader and with the CSV export.
    const size_t babelPoints = static_cast<size_t>(std::count(babel.out.begin(), babel.out.end(), '\n')) - 1;
    const RunResult ogr = RunProgram("/usr/bin/ogrinfo", {"-ro", "-so", file, "track_points"});
    ASSERT_EQ(ogr.exitCode, 0) << ogr.err;
    EXPECT_NE(ogr.out.find("Feature Count: " + std::to_string(babelPoints)), std::string::npos) << ogr.out;
    // The group's two recordings have a pause between them, yet must be joined into a single
    // track.
    EXPECT_NE(RunProgram("/usr/bin/ogrinfo", {"-ro", "-so", file, "tracks"}).out.find("Feature Count: 1"),
              std::string::npos)
        << "one track for the group";

    // Recordings 1-2 are the same two as group 1, so this way of choosing must give as many points
    // as the GPX file above.
    const RunResult csv = Cli({"gpx", dir.File("card.img"), "--recordings", "1-2", "--out", dir.File("gps"), "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = orb_test::CsvRows(dir.File("gps/F2024-05-17-08-30-00.csv"));
    ASSERT_EQ(rows.size(), babelPoints + 1) << "the same points as the GPX file";
    EXPECT_EQ(rows[0].front(), "track");
    for (size_t row = 1; row < rows.size(); ++row) {
        // Fatal, so that the fixed column index below is not applied to a row of a different
        // length than the heading.
        ASSERT_EQ(rows[row].size(), rows[0].size());
        EXPECT_NEAR(std::stod(rows[row][6]), 25.0, 0.5) << "latitude on the simulator's route";
    }

    const RunResult gsensor = Cli({"gsensor", dir.File("card.img"), "--recording", "1", "--out", dir.File("g.csv")});
    ASSERT_EQ(gsensor.exitCode, 0) << gsensor.err;
    const auto samples = orb_test::CsvRows(dir.File("g.csv"));
    ASSERT_EQ(samples.size(), 16u) << "a header and ten samples a second for 1.5 s";
    EXPECT_EQ(samples[0], (std::vector<std::string>{"time", "frame", "x_g", "y_g", "z_g", "mark"}));
    // Column 4 is z_g. std::stod throws when no number can be read, so this checks that the field
    // starts with a number, not which value it has.
    for (size_t row = 1; row < samples.size(); ++row) EXPECT_NO_THROW((void)std::stod(samples[row][4]));
}

TEST(CliExport, ExportsWithoutDataSaySoAndWriteNothing) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "3"});
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string card = dir.File("card.img"), out = dir.File("out");
    // Each command asks for something this card lacks: group 2 was recorded without GPS, recording
    // 3 without G-sensor samples, the card was made without a GPS log, and the last recording ends
    // at 08:40:01, well before 09:00.
    const std::vector<Case> cases = {
        {{"gpx", card, "--group", "2", "--out", out}, "no GPS data"},
        {{"gsensor", card, "--recording", "3", "--out", out + "/g.csv"}, "no G-sensor data"},
        {{"gpslog-gpx", card, "--out", out}, "no GPS log"},
        {{"export", card, "--from", "2024-05-17T09:00:00", "--to", "2024-05-17T10:00:00", "--out", out + "/c.mp4"},
         "No frame of the recordings lies in the time range"},
    };
    // Made beforehand, so that a missing folder cannot be the reason why nothing is written. The
    // cases share it, so a file left by one also fails those after it.
    fs::create_directories(out);
    for (const Case& c : cases) {
        const RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments[0];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(Empty(out)) << c.arguments[0] << " left a file";
    }
}

TEST(CliExport, WrongArgumentsAndUnconfirmedReplacementsWriteNothing) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "3"});
    MakeAvi(dir.File("a.avi"), "frames=30");
    const std::string card = dir.File("card.img"), kept = dir.File("kept.mp4");
    { std::ofstream(kept) << "older file"; }
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    };
    // Exit code 2 stands for arguments that cannot be carried out, 3 for a replacement nobody
    // confirmed. 30 February has the form of a date and fails only against the calendar. Times
    // without seconds are valid, as the third case shows by getting as far as the order check.
    // Recording 4 is one past the last of three. The final case has neither --yes nor an answer on
    // standard input.
    const std::vector<Case> cases = {
        {{"export", card, "--recordings", "1-2", "--from", "2024-05-17T08:30:00", "--out", dir.File("c.mp4")},
         2,
         "give either --recordings or --from and --to"},
        {{"export", card, "--from", "2024-02-30T08:30:00", "--to", "2024-05-17T08:31", "--out", dir.File("c.mp4")},
         2,
         "names no day of the calendar"},
        {{"export", card, "--from", "2024-05-17T08:31", "--to", "2024-05-17T08:30", "--out", dir.File("c.mp4")},
         2,
         "--to must lie after --from"},
        {{"gsensor", card, "--recording", "4", "--out", dir.File("g.csv")}, 2, "there is no recording 4"},
        {{"gpslog-gpx", dir.File("a.avi"), "--out", dir.File("out")}, 2, "this command works on a card"},
        {{"export", card, "--recordings", "1-1", "--out", kept}, 3, "was left as it was"},
    };
    for (const Case& c : cases) {
        const RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir.File("c.mp4")));
    EXPECT_FALSE(fs::exists(dir.File("g.csv")));
    // Not even the output folder may be created for a command that was refused.
    EXPECT_FALSE(fs::exists(dir.File("out")));
    std::ifstream older(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older file");
}

TEST(CliExport, CtrlCStopsAClipAndLeavesNoFile) {
    ScratchDir dir;
    // 30 seconds: exported to its end, the run would exit 0.
    MakeCard(dir.File("card.img"), {"frames=900"}, {"--slots", "1"});
    fs::create_directories(dir.File("out"));
    StartedProgram run(CliProgram(),
                       {"export", dir.File("card.img"), "--recordings", "1-1", "--out", dir.File("out/clip.mp4")});
    // The signal must reach an export that is already running, so the test waits for the first
    // progress text instead of sleeping for a guessed time.
    ASSERT_TRUE(run.WaitForError("export: "));
    run.Signal(SIGINT);
    const RunResult result = run.Finish();
    // Finish() would give -1 if the signal itself had ended the program. Exit code 1 shows that
    // the program caught it, cleaned up and ended on its own.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("the export was interrupted; nothing was written"), std::string::npos) << result.err;
    EXPECT_TRUE(Empty(dir.File("out")));
}

TEST(CliExport, CardsListsReadersAsTextOrJson) {
    const RunResult json = Cli({"cards", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The readers found depend on the machine that runs the test, so only the shape of the answer
    // is checked. With no reader the list is empty and all() is True. The <= between sets asks
    // that the named keys are present and lets a card have more.
    const auto values = JsonQuery(json.out, {"type(d['cards']).__name__",
                                             "all({'device', 'model', 'bytes', 'recorder_card', 'password', "
                                             "'partitions'} <= set(c) for c in d['cards'])"});
    EXPECT_EQ(values[0], "'list'");
    EXPECT_EQ(values[1], "True");
    const RunResult text = Cli({"cards"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_FALSE(text.out.empty());
}

}  // namespace
