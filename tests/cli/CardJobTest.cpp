// The card jobs on simulator cards and files: backup (checked with
// ffprobe), KML and GPS-log KML (ogrinfo), repair, delete and unlock (the
// card listed again).
#include "cli/CliTestSupport.h"
#include "mkcard/FrameCode.h"
#include "support/UsedCard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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
    // `-count_frames` makes ffprobe decode the stream, so `nb_read_frames` is the number of frames
    // really present and not a figure from the header. Without wrappers the output is plain
    // key=value lines, which the tests compare as a whole.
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

// Three recordings of 60 frames must come out as a single file of 180 frames with 6 seconds of
// sound. The name carries the start time of the first.
TEST(CliCardJobs, BackupOfAGroupWritesOneAviNamedAfterItsFirstRecording) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "6"});
    const RunResult backup = Cli({"backup", dir.File("card.img"), "--group", "1", "--out", dir.File("out")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    const std::string file = dir.File("out/F2024-05-17-08-30-00-0.avi");
    // The path of the finished file goes to standard output and the progress to standard error, so
    // the output can be compared exactly and used by scripts.
    EXPECT_EQ(backup.out, file + "\n");
    EXPECT_NE(backup.err.find("backup: 100%"), std::string::npos) << backup.err;
    EXPECT_EQ(Probe(file, "v", "stream=codec_name,width,height,nb_read_frames"),
              "codec_name=mjpeg\nwidth=640\nheight=480\nnb_read_frames=180\n");
    EXPECT_EQ(Probe(file, "a", "stream=codec_name,sample_rate"), "codec_name=pcm_s16le\nsample_rate=16160\n");
    const std::string duration = Probe(file, "a", "format=duration");
    // `duration` is a key=value line, so the number starts behind the equals sign.
    EXPECT_NEAR(std::stod(duration.substr(duration.find('=') + 1)), 6.0, 0.05) << duration;
}

TEST(CliCardJobs, BackupOfARangeAcrossGroupsKeepsTheGroupsApartAndCutsOneCamera) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kRecordings, {"--slots", "6"});
    // Recording 3 ends group 1 and recording 4 is group 2. The range crosses the border between
    // them, and two files must result although the recordings follow each other in time.
    const RunResult backup =
        Cli({"backup", dir.File("card.img"), "--recordings", "3-4", "--channel", "2", "--out", dir.File("out")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_EQ(backup.out,
              dir.File("out/F2024-05-17-08-30-04-0.avi") + "\n" + dir.File("out/F2024-05-17-08-30-06-0.avi") + "\n");
    // The source picture is 1280x480 with two cameras side by side, and one camera's half is 640
    // wide.
    EXPECT_EQ(Probe(dir.File("out/F2024-05-17-08-30-06-0.avi"), "v", "stream=width,height,nb_read_frames"),
              "width=640\nheight=480\nnb_read_frames=30\n");
    // Recording 3 has a single camera. Asking for channel 2 must not drop it or cut its picture,
    // so it keeps 640x480 and its 60 frames.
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
    // Each case is well formed as a command line and fails only against this source: the card has
    // five recordings in three groups and at most two cameras. Numbers just past the end, such as
    // group 4 and recording 6, test the upper limits.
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
        // Exit code 2 stands for arguments that do not fit, as opposed to 1 for a job that could
        // not be done and 3 for one that was not confirmed.
        EXPECT_EQ(run.exitCode, 2) << c.arguments[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Several of the cases name group 1, whose backup would have this name, so its absence shows
    // that they were refused before any output was written.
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
    // A LINESTRING in the listing shows that the file holds a track and is not merely readable
    // XML.
    EXPECT_NE(info.out.find("LINESTRING"), std::string::npos) << info.out;

    std::filesystem::create_directories(dir.File("clips"));
    MakeAvi(dir.File("clips/a.avi"), "start=2024-06-01T10:00:00,frames=60,gps=AA");
    // The source is a directory here, so the same job is run on AVI files, whose groups are
    // numbered from 1 just as on a card.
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
    // `--gpslog 3` gave the card three days of log, and the command prints one path per line.
    ASSERT_EQ(files.size(), 3u) << kml.out;
    for (const std::string& file : files) {
        EXPECT_NE(file.find("Gps_Log"), std::string::npos);
        const RunResult info = RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", file});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("LINESTRING"), std::string::npos) << file;
    }

    MakeCard(dir.File("nolog.img"), {"frames=30"}, {"--slots", "2"});
    const RunResult none = Cli({"gpslog-kml", dir.File("nolog.img"), "--out", dir.File("log2")});
    // A card without a log is valid as an argument, so this is a failed job with code 1 and not a
    // usage error.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no GPS log"), std::string::npos) << none.err;
}

TEST(CliCardJobs, RepairMendsTheDamagedRecordingOnly) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kRecordings, {"--slots", "6"});
    // An intact recording is refused before any question is asked, so no answer is supplied.
    const RunResult healthy = Cli({"repair", card, "--recording", "1"});
    EXPECT_EQ(healthy.exitCode, 1);
    EXPECT_NE(healthy.err.find("is not damaged"), std::string::npos) << healthy.err;

    // The Python index 4 is recording 5, the one made without an index. It is listed as damaged
    // with 0 frames until the repair rebuilds the index.
    EXPECT_EQ(JsonQuery(ListJson(card), {"[(r['damaged'], r['frames']) for r in d['recordings']][4]"})[0], "(True, 0)");
    const RunResult repair = Cli({"repair", card, "--recording", "5"}, Input::Text("y\n"));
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
    // Group 2 is locked, so the question uses the wording for protected groups. No answer is
    // supplied, which counts as a refusal: code 3 and a card that still lists five recordings.
    const RunResult unconfirmed = Cli({"delete", card, "--group", "2"});
    EXPECT_EQ(unconfirmed.exitCode, 3);
    EXPECT_NE(unconfirmed.err.find("The protection of this group want to delete it ?"), std::string::npos)
        << unconfirmed.err;
    EXPECT_EQ(JsonQuery(ListJson(card), {"len(d['recordings'])"})[0], "5");

    const RunResult refused = Cli({"delete", card, "--group", "1"}, Input::Text("no\n"));
    EXPECT_EQ(refused.exitCode, 3);
    const RunResult confirmed = Cli({"delete", card, "--group", "1"}, Input::Text("y\n"));
    ASSERT_EQ(confirmed.exitCode, 0) << confirmed.err;
    EXPECT_NE(confirmed.out.find("deleted 3 recordings of group 1"), std::string::npos) << confirmed.out;
    // The simulator put the recordings into slots 5, 6, 1, 2 and 3.
    EXPECT_EQ(JsonQuery(ListJson(card), {"[r['name'] for r in d['recordings']]"})[0], "['PICT0002', 'PICT0003']");

    // Groups are numbered afresh after a deletion, so the locked recording that was group 2 is now
    // group 1. `--yes` answers the question for protected groups too.
    const RunResult locked = Cli({"delete", card, "--group", "1", "--yes"});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_EQ(JsonQuery(ListJson(card), {"[r['name'] for r in d['recordings']]"})[0], "['PICT0003']");
}

TEST(CliCardJobs, UnlockOnACardAndOnReadOnlyFiles) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, kRecordings, {"--slots", "6"});
    // Recording 4 starts at 08:30:06, exactly when recording 3 ends, so only its lock kept it
    // apart from group 1. Unlocking it reduces three groups to two.
    const RunResult unlock = Cli({"unlock", card, "--group", "2", "--yes"});
    ASSERT_EQ(unlock.exitCode, 0) << unlock.err;
    EXPECT_NE(unlock.out.find("unlocked 1 recordings of group 2"), std::string::npos) << unlock.out;
    const auto values = JsonQuery(ListJson(card), {"[r['locked'] for r in d['recordings']]", "len(d['groups'])"});
    EXPECT_EQ(values[0], "[False, False, False, False, False]");
    EXPECT_EQ(values[1], "2");  // the unlocked recording joins the group before it
    // With nothing to unlock there is nothing to confirm. The command succeeds without `--yes` and
    // without input.
    const RunResult nothing = Cli({"unlock", card, "--group", "1"});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_NE(nothing.out.find("no locked recording"), std::string::npos) << nothing.out;

    // A chosen file that is read-only is a locked recording.
    const std::string clip = dir.File("a.avi");
    MakeAvi(clip, "start=2024-06-01T10:00:00,frames=30");
    ::chmod(clip.c_str(), 0444);
    EXPECT_EQ(JsonQuery(ListJson(clip), {"d['recordings'][0]['locked']"})[0], "True");
    const RunResult files = Cli({"unlock", clip, "--group", "1", "--yes"});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    struct stat status {};
    ASSERT_EQ(::stat(clip.c_str(), &status), 0);
    // For a file the lock is the missing write permission, so unlocking has to give it back to the
    // owner.
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(JsonQuery(ListJson(clip), {"d['recordings'][0]['locked']"})[0], "False");
}

// The latitudes of the points of a KML file's line string, as ogrinfo reads them.
std::vector<double> TrackLatitudes(const std::string& kml) {
    const RunResult info = RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", kml});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // If there is no LINESTRING, the inner search gives npos and so does the outer one. The
    // function then returns an empty list, and the caller's size check reports it.
    const size_t open = info.out.find('(', info.out.find("LINESTRING"));
    const size_t close = info.out.find(')', open);
    std::vector<double> latitudes;
    if (open == std::string::npos || close == std::string::npos) return latitudes;
    std::istringstream points(info.out.substr(open + 1, close - open - 1));
    std::string point;
    while (std::getline(points, point, ',')) {
        std::istringstream values(point);
        double longitude = 0, latitude = 0;
        // Points are separated by commas and their values by spaces, longitude first. A third
        // value, the altitude, would simply stay unread.
        values >> longitude >> latitude;
        latitudes.push_back(latitude);
    }
    return latitudes;
}

// Slot order, recording order and group order all differ on this card, so code that mixes them up
// picks the wrong recordings. After each job the regions of the image are compared with an earlier
// snapshot, and changes outside the expected byte ranges fail the test.
TEST(CliCardJobs, OnAUsedCardEveryJobTouchesExactlyTheChosenRecordings) {
    ScratchDir dir;
    const std::string image = dir.File("card.img");
    mkcard::Card card = mkcard::Card::create(image, orb_test::kUsedCardSlots);
    orb_test::WriteUsedCard(card);
    // The last digit of each name is the slot. Read in sequence, the groups give the recording
    // numbers: recording 1 is slot 5, recording 2 is slot 7, and recording 5 is slot 3.
    EXPECT_EQ(JsonQuery(ListJson(image), {"[[r['name'][-1] for r in d['recordings'] if r['group'] == g['group']] "
                                          "for g in d['groups']]"})[0],
              "[['5'], ['7', '8', '1'], ['3'], ['2'], ['4', '6']]")
        << "the groups the card is laid out for";
    auto snapshot = [&] { return orb_test::SnapshotRegions(card.image()); };
    const orb_test::ImageRegions untouched = snapshot();

    // Group 2 wraps around the end of the table, group 3 reuses its group
    // number, group 5 lies between them in the table. Each file holds its
    // own recordings: 30 + slot frames each, 2 s of sound each.
    const RunResult backup = Cli({"backup", image, "--group", "2,3,5", "--out", dir.File("out")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    const std::string wrapped = dir.File("out/F2024-05-17-09-00-00-0.avi");
    const std::string reused = dir.File("out/F2024-05-17-11-00-00-0.avi");
    const std::string interleaved = dir.File("out/F2024-05-17-10-00-00-0.avi");
    // The paths appear in the order of their start times, 09:00, 10:00 and 11:00, and not in the
    // order 2, 3, 5 in which the groups were asked for.
    EXPECT_EQ(backup.out, wrapped + "\n" + interleaved + "\n" + reused + "\n");
    // Slots 7, 8 and 1 hold 37 + 38 + 31 = 106 frames. The other two files follow the same rule:
    // 33 for slot 3, and 34 + 36 = 70 for slots 4 and 6.
    EXPECT_EQ(Probe(wrapped, "v", "stream=width,height,nb_read_frames"), "width=160\nheight=120\nnb_read_frames=106\n");
    EXPECT_EQ(Probe(reused, "v", "stream=nb_read_frames"), "nb_read_frames=33\n");
    EXPECT_EQ(Probe(interleaved, "v", "stream=nb_read_frames"), "nb_read_frames=70\n");
    // For PCM sound ffprobe counts each sample as a frame: three recordings of 2 seconds at 16160
    // samples per second make 96960. The comparison is exact, so a lost or doubled piece at a join
    // would show.
    EXPECT_EQ(Probe(wrapped, "a", "stream=nb_frames"), "nb_frames=" + std::to_string(6 * 16160) + "\n");

    const RunResult kml = Cli({"kml", image, "--group", "2,3,5", "--out", dir.File("kml")});
    ASSERT_EQ(kml.exitCode, 0) << kml.err;
    const std::vector<std::pair<std::string, std::vector<int>>> tracks = {{"F2024-05-17-09-00-00.kml", {7, 8, 1}},
                                                                          {"F2024-05-17-11-00-00.kml", {3}},
                                                                          {"F2024-05-17-10-00-00.kml", {4, 6}}};
    for (const auto& [name, slots] : tracks) {
        SCOPED_TRACE(name);
        std::vector<double> expected;
        // One point is expected per started 15 frames. Slot 7 with 37 frames gives points at
        // frames 0, 15 and 30, so three, and the track of slots 7, 8 and 1 has nine. The latitude
        // belongs to the slot, so both the origin and the order of the points are checked.
        for (int slot : slots)
            for (int second = 0; second * 15 < orb_test::UsedCardFrames(slot); ++second)
                expected.push_back(orb_test::UsedCardLatitude(slot));
        const std::vector<double> latitudes = TrackLatitudes(dir.File("kml/" + name));
        ASSERT_EQ(latitudes.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(latitudes[k], expected[k], 1e-4) << k;
    }
    EXPECT_TRUE(orb_test::ChangedRanges(untouched, snapshot()).empty()) << "backup and KML only read";

    auto lockByte = [&](int slot) {
        // The table keeps two bytes per slot from offset 8192 on, and the second one is the lock.
        // For slot 7 that is 8192 + 12 + 1 = 8205. Ranges are half open, so a single byte is at to
        // at + 1.
        const uint64_t at = card.tableAddress() + 8192 + 2 * static_cast<uint64_t>(slot - 1) + 1;
        return std::pair{at, at + 1};
    };
    auto header = [&](int slot) { return std::pair{card.slotOffset(slot), card.slotOffset(slot) + 512}; };
    orb_test::ImageRegions before = snapshot();
    const RunResult unlock = Cli({"unlock", image, "--group", "2", "--yes"});
    ASSERT_EQ(unlock.exitCode, 0) << unlock.err;
    EXPECT_NE(unlock.out.find("unlocked 3 recordings of group 2"), std::string::npos) << unlock.out;
    // Exactly three single bytes may change, one for each slot of group 2. Slot 2 is locked as
    // well but belongs to group 4 and must stay so, as the final listing confirms.
    orb_test::ExpectChangesExactlyIn(orb_test::ChangedRanges(before, snapshot()),
                                     {lockByte(7), lockByte(8), lockByte(1)});

    // A fresh snapshot before each job keeps the changes of the previous one out of the
    // comparison.
    before = snapshot();
    const RunResult repair = Cli({"repair", image, "--recording", "1", "--yes"});
    ASSERT_EQ(repair.exitCode, 0) << repair.err;
    // Recording 1 lies in slot 5, so the repair may write anywhere within that slot but not beyond
    // it.
    orb_test::ExpectChangesExactlyIn(orb_test::ChangedRanges(before, snapshot()),
                                     {{card.slotOffset(5), card.slotOffset(6)}});

    before = snapshot();
    const RunResult erase = Cli({"delete", image, "--group", "3", "--yes"});
    ASSERT_EQ(erase.exitCode, 0) << erase.err;
    EXPECT_NE(erase.out.find("deleted 1 recordings of group 3"), std::string::npos) << erase.out;
    // Deleting touches only the 512-byte header of the slot. The pictures and sound behind it, and
    // the table, stay as they were.
    orb_test::ExpectChangesExactlyIn(orb_test::ChangedRanges(before, snapshot()), {header(3)});
    EXPECT_EQ(JsonQuery(ListJson(image), {"[(r['name'], r['locked']) for r in d['recordings']]"})[0],
              "[('PICT0005', False), ('PICT0007', False), ('PICT0008', False), ('PICT0001', False), "
              "('PICT0002', True), ('PICT0004', False), ('PICT0006', False)]");
}

TEST(CliCardJobs, AOneCameraBackupOpensPlaysAndGivesSnapshotsOfThatCamera) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), {"frames=45,size=1280x480,gps=AAA"}, {"--slots", "1"});
    // The two-camera recording is reduced to its second camera, and the resulting file is then
    // used as a source for `list`, `play` and `snapshot` in turn.
    const RunResult backup =
        Cli({"backup", dir.File("card.img"), "--recordings", "1-1", "--channel", "2", "--out", dir.File("out")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;

    const auto listed =
        JsonQuery(ListJson(dir.File("out")), {"[(r['format_code'], r['frames'], r['fps']) for r in d['recordings']]"});
    EXPECT_EQ(listed[0], "[(2, 45, 30)]") << "listed as a one-camera 640x480 recording";

    // Closed input and SDL's dummy sound driver let playback run without a keyboard or a sound
    // device. `stopped_by` must be `end`, which shows that the file played through and was not
    // broken off.
    const RunResult play = Cli({"play", dir.File("out"), "--headless", "--speed", "8", "--json"}, Input::Closed(),
                               {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(JsonQuery(play.out, {"d['stopped_by'], len(d['recordings'])"})[0], "('end', 1)");

    const std::string shot = dir.File("shot.jpg");
    const RunResult snapshot = Cli({"snapshot", dir.File("out"), "--recording", "1", "--frame", "31", "--out", shot});
    ASSERT_EQ(snapshot.exitCode, 0) << snapshot.err;
    // Three times `-s` makes exiftool print the bare values, one per line.
    const RunResult size = RunProgram("/usr/bin/exiftool", {"-s", "-s", "-s", "-ImageWidth", "-ImageHeight", shot});
    EXPECT_EQ(size.out, "640\n480\n");
    const std::string raw = dir.File("shot.gray");
    // The JPEG is decoded to raw grey, one byte per pixel, so the buffer must hold exactly 640 x
    // 480 = 307200 bytes for the code reader.
    const RunResult decode =
        RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", shot, "-f", "rawvideo", "-pix_fmt", "gray", raw});
    ASSERT_EQ(decode.exitCode, 0) << decode.err;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> luma{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(luma.size(), 640u * 480u);
    const auto codes = mkcard::readFrameCodes({luma.data(), 640, 640, 480}, 1);
    ASSERT_TRUE(codes[0]);
    // The simulator draws the frame number and the camera into each picture. Camera 2 must be read
    // back although the file now has only one camera, and 31 matches the number given to
    // `--frame`, with no shift by one.
    EXPECT_EQ(*codes[0], (mkcard::FrameIdentity{31, 2})) << "the right camera's frame 31";
}

}  // namespace
