// The card jobs on simulator cards and files: backup (checked with
// ffprobe), KML and GPS-log KML (ogrinfo), repair, delete and unlock (the
// card listed again).
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cli_test;

namespace {

// Group 1: three continuous two-second recordings with GPS; group 2: a
// locked two-camera recording; group 3: a recording that lost its index.
const std::vector<std::string> kRecordings = {
    "start=2024-05-17T08:30:00,frames=60,gps=AA,group=1",
    "start=2024-05-17T08:30:02,frames=60,gps=AA,group=1",
    "start=2024-05-17T08:30:04,frames=60,gps=AA,group=1",
    "start=2024-05-17T08:30:06,frames=30,size=1280x480,group=1,lock=0x08,gps=A",
    "start=2024-05-17T08:31:00,frames=45,damage=noindex",
};

// ffprobe's `entries` of the streams `streams` ("v" or "a") of an AVI file.
std::string Probe(const std::string& file, const std::string& streams, const std::string& entries) {
    const RunResult probe =
        RunProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", streams, "-show_entries",
                                        entries, "-of", "default=noprint_wrappers=1", file});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    return probe.out;
}

std::string ListJson(const std::string& source) {
    const RunResult list = Cli({"list", source, "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    return list.out;
}

TEST(CliCardJobs, BackupOfAGroupWritesOneAviNamedAfterItsFirstRecording) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "6"});
    const RunResult backup = Cli({"backup", dir.File("card.img"), "--group", "1", "--out", dir.File("out")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    const std::string file = dir.File("out/F2024-05-17-08-30-00-0.avi");
    EXPECT_EQ(backup.out, file + "\n");
    EXPECT_NE(backup.err.find("backup: 100%"), std::string::npos) << backup.err;
    EXPECT_EQ(Probe(file, "v", "stream=codec_name,width,height,nb_read_frames"),
              "codec_name=mjpeg\nwidth=640\nheight=480\nnb_read_frames=180\n");
    EXPECT_EQ(Probe(file, "a", "stream=codec_name,sample_rate"), "codec_name=pcm_s16le\nsample_rate=16160\n");
    const std::string duration = Probe(file, "a", "format=duration");
    EXPECT_NEAR(std::stod(duration.substr(duration.find('=') + 1)), 6.0, 0.05) << duration;
}

TEST(CliCardJobs, BackupOfARangeAcrossGroupsKeepsTheGroupsApartAndCutsOneCamera) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "6"});
    const RunResult backup =
        Cli({"backup", dir.File("card.img"), "--recordings", "3-4", "--channel", "2", "--out", dir.File("out")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_EQ(backup.out,
              dir.File("out/F2024-05-17-08-30-04-0.avi") + "\n" + dir.File("out/F2024-05-17-08-30-06-0.avi") + "\n");
    EXPECT_EQ(Probe(dir.File("out/F2024-05-17-08-30-06-0.avi"), "v", "stream=width,height,nb_read_frames"),
              "width=640\nheight=480\nnb_read_frames=30\n");
    EXPECT_EQ(Probe(dir.File("out/F2024-05-17-08-30-04-0.avi"), "v", "stream=width,height,nb_read_frames"),
              "width=640\nheight=480\nnb_read_frames=60\n");
}

TEST(CliCardJobs, JobArgumentsThatDoNotFitTheSourceAreUsageErrors) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "6"});
    MakeAvi(dir.File("a.avi"), "frames=30");
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"backup", dir.File("card.img"), "--group", "1", "--recordings", "1-2", "--out", dir.File("o")},
         "either --group or --recordings"},
        {{"backup", dir.File("card.img"), "--group", "4", "--out", dir.File("o")}, "there is no group 4"},
        {{"backup", dir.File("card.img"), "--recordings", "4-9", "--out", dir.File("o")}, "there is no recording 9"},
        {{"backup", dir.File("card.img"), "--recordings", "3-2", "--out", dir.File("o")}, "runs backwards"},
        {{"backup", dir.File("a.avi"), "--group", "1", "--out", dir.File("o")}, "names AVI files"},
        {{"backup", dir.File("card.img"), "--group", "1", "--channel", "3", "--out", dir.File("o")}, "outside 1 to 2"},
        {{"kml", dir.File("card.img"), "--group", "1,1", "--out", dir.File("o")}, "1 is given twice"},
        {{"repair", dir.File("card.img"), "--recording", "6"}, "there is no recording 6"},
        {{"delete", dir.File("a.avi"), "--group", "1"}, "names AVI files"},
    };
    for (const Case& c : cases) {
        const RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("o/F2024-05-17-08-30-00-0.avi")));
}

TEST(CliCardJobs, KmlOfGroupsOfACardAndOfFilesReadsBackWithOgrinfo) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "6"});
    const RunResult kml = Cli({"kml", dir.File("card.img"), "--group", "1", "--out", dir.File("kml")});
    ASSERT_EQ(kml.exitCode, 0) << kml.err;
    const std::string file = dir.File("kml/F2024-05-17-08-30-00.kml");
    ASSERT_EQ(kml.out, file + "\n");
    const RunResult info = RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", file});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("LINESTRING"), std::string::npos) << info.out;

    std::filesystem::create_directories(dir.File("clips"));
    MakeAvi(dir.File("clips/a.avi"), "start=2024-06-01T10:00:00,frames=60,gps=AA");
    const RunResult files = Cli({"kml", dir.File("clips"), "--group", "1", "--out", dir.File("kml2")});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    ASSERT_EQ(files.out, dir.File("kml2/F2024-06-01-10-00-00.kml") + "\n");
    EXPECT_EQ(RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-so", dir.File("kml2/F2024-06-01-10-00-00.kml")}).exitCode,
              0);
}

TEST(CliCardJobs, GpsLogBecomesOneKmlFilePerDay) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), {"frames=30"}, {"--slots", "4", "--gpslog", "3"});
    const RunResult kml = Cli({"gpslog-kml", dir.File("card.img"), "--out", dir.File("log")});
    ASSERT_EQ(kml.exitCode, 0) << kml.err;
    std::vector<std::string> files;
    for (size_t start = 0; start < kml.out.size();) {
        const size_t end = kml.out.find('\n', start);
        files.push_back(kml.out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(files.size(), 3u) << kml.out;
    for (const std::string& file : files) {
        EXPECT_NE(file.find("Gps_Log"), std::string::npos);
        const RunResult info = RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", file});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("LINESTRING"), std::string::npos) << file;
    }

    MakeCard(dir.File("nolog.img"), {"frames=30"}, {"--slots", "2"});
    const RunResult none = Cli({"gpslog-kml", dir.File("nolog.img"), "--out", dir.File("log2")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no GPS log"), std::string::npos) << none.err;
}

TEST(CliCardJobs, RepairMendsTheDamagedRecordingOnly) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kRecordings, {"--slots", "6"});
    const RunResult healthy = Cli({"repair", card, "--recording", "1"});
    EXPECT_EQ(healthy.exitCode, 1);
    EXPECT_NE(healthy.err.find("is not damaged"), std::string::npos) << healthy.err;

    EXPECT_EQ(JsonQuery(ListJson(card), {"[(r['damaged'], r['frames']) for r in d['recordings']][4]"})[0], "(True, 0)");
    const RunResult repair = Cli({"repair", card, "--recording", "5"});
    ASSERT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_NE(repair.out.find("Repair complete!!"), std::string::npos);
    // The power cut took the last frame's index entry with it.
    EXPECT_EQ(JsonQuery(ListJson(card), {"[(r['damaged'], r['frames']) for r in d['recordings']][4]"})[0],
              "(False, 44)");
}

TEST(CliCardJobs, DeleteAsksThenRemovesTheGroup) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kRecordings, {"--slots", "6"});
    const RunResult unconfirmed = Cli({"delete", card, "--group", "2"});
    EXPECT_EQ(unconfirmed.exitCode, 3);
    EXPECT_NE(unconfirmed.err.find("The protection of this group want to delete it ?"), std::string::npos)
        << unconfirmed.err;
    EXPECT_EQ(JsonQuery(ListJson(card), {"len(d['recordings'])"})[0], "5");

    const RunResult refused = Cli({"delete", card, "--group", "1"}, Input::Text("no\n"));
    EXPECT_EQ(refused.exitCode, 3);
    const RunResult confirmed = Cli({"delete", card, "--group", "1"}, Input::Text("y\n"));
    ASSERT_EQ(confirmed.exitCode, 0) << confirmed.err;
    EXPECT_EQ(JsonQuery(ListJson(card), {"[r['name'] for r in d['recordings']]"})[0], "['PICT0004', 'PICT0005']");

    const RunResult locked = Cli({"delete", card, "--group", "1", "--yes"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_EQ(JsonQuery(ListJson(card), {"[r['name'] for r in d['recordings']]"})[0], "['PICT0005']");
}

TEST(CliCardJobs, UnlockOnACardAndOnReadOnlyFiles) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kRecordings, {"--slots", "6"});
    const RunResult unlock = Cli({"unlock", card, "--group", "2"});
    ASSERT_EQ(unlock.exitCode, 0) << unlock.err;
    EXPECT_NE(unlock.out.find("unlocked 1 recordings of group 2"), std::string::npos) << unlock.out;
    const auto values = JsonQuery(ListJson(card), {"[r['locked'] for r in d['recordings']]", "len(d['groups'])"});
    EXPECT_EQ(values[0], "[False, False, False, False, False]");
    EXPECT_EQ(values[1], "2");  // the unlocked recording joins the group before it
    const RunResult nothing = Cli({"unlock", card, "--group", "1"});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_NE(nothing.out.find("no locked recording"), std::string::npos) << nothing.out;

    // A chosen file that is read-only is a locked recording.
    const std::string clip = dir.File("a.avi");
    MakeAvi(clip, "start=2024-06-01T10:00:00,frames=30");
    ::chmod(clip.c_str(), 0444);
    EXPECT_EQ(JsonQuery(ListJson(clip), {"d['recordings'][0]['locked']"})[0], "True");
    const RunResult files = Cli({"unlock", clip, "--group", "1"});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    struct stat status {};
    ASSERT_EQ(::stat(clip.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(JsonQuery(ListJson(clip), {"d['recordings'][0]['locked']"})[0], "False");
}

}  // namespace
