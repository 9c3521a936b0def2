// How the card jobs end as the user sees them: failures that name the file
// and the system's error, damaged recordings left out with the command that
// repairs them, files that exist replaced only when confirmed, and a backup
// stopped by Ctrl-C that names the file it left partial.
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace cli_test;
namespace fs = std::filesystem;

namespace {

// ffprobe's count of the decoded video frames of an AVI file.
std::string DecodedFrames(const std::string& file) {
    const RunResult probe =
        RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", file});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return probe.out;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::string> kGroup = {"start=2024-05-17T08:30:00,frames=30,gps=A",
                                         "start=2024-05-17T08:30:01,frames=30,gps=A"};

TEST(CliJobOutcomes, FailuresNameTheFileAndTheSystemsError) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kGroup, {"--slots", "2"});
    const std::string avi = dir.File("taken/F2024-05-17-08-30-00-0.avi");
    const std::string kml = dir.File("taken/F2024-05-17-08-30-00.kml");
    const std::string full = dir.File("full/F2024-05-17-08-30-00-0.avi");
    // A folder in place of the output file fails its creation, for root too.
    fs::create_directories(avi);
    fs::create_directories(kml);
    fs::create_directories(dir.File("full"));
    std::ofstream(dir.File("file")) << "x";
    // A folder its user may not write to; root writes anywhere, so the
    // program then runs as nobody (who may open the card).
    const std::string readOnly = dir.File("read-only");
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(card, fs::perms::others_read | fs::perms::others_write, fs::perm_options::add);
    const std::vector<std::string> user =
        ::geteuid() == 0
            ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
            : std::vector<std::string>{};
    // A file-size limit is a disk that runs full; the limit's signal is
    // ignored so that writes fail with EFBIG instead.
    const std::vector<std::string> diskLimit = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\""};
    struct Case {
        std::vector<std::string> arguments;
        std::string cause;
        std::string text;                  // the catalogue text beside the cause
        std::vector<std::string> wrapper;  // runs the program
    };
    const Case cases[] = {
        {{"backup", card, "--group", "1", "--out", dir.File("taken"), "--yes"},
         "cannot create " + avi + ": Is a directory",
         "Save file error!!",
         {}},
        {{"kml", card, "--group", "1", "--out", dir.File("taken"), "--yes"},
         "cannot create " + kml + ": Is a directory",
         "Save file error!!",
         {}},
        {{"kml", card, "--group", "1", "--out", readOnly},
         "cannot create " + readOnly + "/F2024-05-17-08-30-00.kml: Permission denied",
         "Save file error!!",
         user},
        {{"backup", card, "--group", "1", "--out", dir.File("full")},
         "cannot write " + full + ": File too large",
         "Make sure the disk capacity is adequate !!",
         diskLimit},
        {{"kml", card, "--group", "1", "--out", dir.File("file/kml")},
         "cannot use " + dir.File("file/kml") + " as the output folder: Not a directory",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        std::vector<std::string> arguments = c.wrapper;
        arguments.push_back(CliProgram());
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result =
            RunProgram(arguments.front(), std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(": " + c.cause + "\n"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("UNLocked"), std::string::npos) << "the card is not to blame: " << result.err;
        EXPECT_EQ(result.err.find("100%"), std::string::npos) << "a failed export does not reach its end";
    }
    EXPECT_FALSE(fs::exists(full)) << "no half-written file";
}

TEST(CliJobOutcomes, ADamagedRecordingIsLeftOutAndTheRepairNamed) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card,
             {"start=2024-05-17T08:30:00,frames=30", "start=2024-05-17T08:30:01,frames=45,damage=noindex",
              "start=2024-05-17T08:30:03,frames=30"},
             {"--slots", "3"});
    const std::string repair = "orbplayer-cli repair " + card + " --recording 2";

    const RunResult alone = Cli({"backup", card, "--recordings", "2-2", "--out", dir.File("alone")});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_NE(alone.err.find(repair), std::string::npos) << alone.err;
    EXPECT_EQ(alone.out, "");
    EXPECT_TRUE(!fs::exists(dir.File("alone")) || fs::is_empty(dir.File("alone"))) << "no file without pictures";

    const RunResult around = Cli({"backup", card, "--recordings", "1-3", "--out", dir.File("around")});
    EXPECT_EQ(around.exitCode, 1) << "not everything chosen was backed up";
    EXPECT_NE(around.err.find(repair), std::string::npos) << around.err;
    const std::string before = dir.File("around/F2024-05-17-08-30-00-0.avi");
    const std::string after = dir.File("around/F2024-05-17-08-30-03-0.avi");
    EXPECT_EQ(around.out, before + "\n" + after + "\n");
    EXPECT_EQ(DecodedFrames(before), "30\n");
    EXPECT_EQ(DecodedFrames(after), "30\n");
}

TEST(CliJobOutcomes, FilesThatExistAreReplacedOnlyWhenConfirmed) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kGroup, {"--slots", "3", "--gpslog", "3"});
    struct Case {
        std::vector<std::string> arguments;
        std::string output;  // one of the files the command writes
    };
    const Case cases[] = {
        {{"backup", card, "--group", "1", "--out", dir.File("avi")}, dir.File("avi/F2024-05-17-08-30-00-0.avi")},
        {{"kml", card, "--group", "1", "--out", dir.File("kml")}, dir.File("kml/F2024-05-17-08-30-00.kml")},
        {{"gpslog-kml", card, "--out", dir.File("log")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const RunResult first = Cli(c.arguments);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const std::string output = c.output.empty() ? first.out.substr(0, first.out.find('\n')) : c.output;
        std::ofstream(output) << "mine";

        const RunResult refused = Cli(c.arguments);
        EXPECT_EQ(refused.exitCode, 3) << "no terminal to ask on and no --yes";
        EXPECT_NE(refused.err.find("Sure to overwrite? (" + output), std::string::npos) << refused.err;
        EXPECT_EQ(Contents(output), "mine");

        const RunResult confirmed = Cli(c.arguments, Input::Text("y\n"));
        EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
        EXPECT_NE(Contents(output), "mine");
    }
}

TEST(CliJobOutcomes, AnInterruptedBackupNamesThePartialFileAndFails) {
    ScratchDir dir;
    // One camera cut out of two-camera pictures: every frame is re-encoded,
    // so the backup runs long enough to be interrupted.
    MakeCard(dir.File("card.img"), {"frames=600,size=1280x480,gsensor=no,iq=no"}, {"--slots", "1"});
    StartedProgram backup(CliProgram(),
                          {"backup", dir.File("card.img"), "--group", "1", "--channel", "1", "--out", dir.File("out")});
    // Interrupted once the recording's first seconds are in the file.
    ASSERT_TRUE(backup.WaitForError("backup: 10%"));
    backup.Signal(SIGINT);
    const RunResult result = backup.Finish();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string file = dir.File("out/F2024-05-17-08-30-00-0.avi");
    const std::string reported = "the backup was interrupted: " + file + " is partial: it holds ";
    const size_t at = result.err.find(reported);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string frames = result.err.substr(at + reported.size());
    EXPECT_NE(frames.find(" of the 600 frames of its recordings"), std::string::npos) << result.err;
    EXPECT_EQ(DecodedFrames(file), frames.substr(0, frames.find(' ')) + "\n") << "the file holds what it says";
}

}  // namespace
