// list: the recordings and groups of cards, folders and files.
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace cli_test;

namespace {

// Three continuous one-second recordings (group 1), a locked one (group 2)
// and one starting 10 s later (group 3), in slots 5, 6, 1, 2 and 3: the
// simulator goes round the table as the recorder does.
const std::vector<std::string> kCardRecordings = {
    "start=2024-05-17T08:30:00,frames=30,group=1",
    "start=2024-05-17T08:30:01,frames=30,group=1",
    "start=2024-05-17T08:30:02,frames=30,group=1",
    "start=2024-05-17T08:30:03,frames=15,fps=15,group=1,lock=0x08",
    "start=2024-05-17T08:30:20,frames=60,size=1280x480,group=2",
};

TEST(CliList, CardAsJsonGivesRecordingsAndGroupTexts) {
    ScratchDir dir;
    // Six slots for five recordings leave one slot free, and the recordings do not start at the
    // first slot. Order by time and order in the table therefore differ, and the list has to sort.
    MakeCard(dir.File("card.img"), kCardRecordings, {"--slots", "6"});
    const RunResult list = Cli({"list", dir.File("card.img"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Each value comes back as Python's repr, so strings carry single quotes, booleans read True
    // or False, and an expression with commas becomes a tuple.
    const auto values = JsonQuery(
        list.out,
        {
            "d['source']",
            "[r['index'] for r in d['recordings']]",
            "[(r['group'], r['position']) for r in d['recordings']]",
            "d['recordings'][0]['name'], d['recordings'][0]['start'], d['recordings'][0]['end']",
            "[r['locked'] for r in d['recordings']]",
            "d['recordings'][3]['fps'], d['recordings'][3]['frames'], d['recordings'][3]['length_s']",
            "[r['format_code'] for r in d['recordings']]",
            "[r['slot'] for r in d['recordings']]",
            "[(g['group'], g['label'], g['first'], g['count'], g['start'], g['length']) for g in d['groups']]",
            "sorted(d['recordings'][0].keys())",
            "sorted(d['groups'][0].keys())",
            "[(g['length_s'], g['size_mib'], g['size_text']) for g in d['groups']]",
            "[g['size_mib'] == sum(r['size_mib'] for r in d['recordings'] if r['group'] == g['group'])"
            " for g in d['groups']]",
        });
    EXPECT_EQ(values[0], "'card'");
    EXPECT_EQ(values[1], "[1, 2, 3, 4, 5]");
    // The groups come from the recordings, not from the group= fields written to the card: the
    // first four carry 1 there, yet the locked one stands alone as group 2, and the one after the
    // gap is group 3 although its field says 2. Positions start again at 1 in each group.
    EXPECT_EQ(values[2], "[(1, 1), (1, 2), (1, 3), (2, 1), (3, 1)]");
    // The name agrees with the slot: the first recording lies in slot 4, counted from 0, and is
    // called PICT0005.
    EXPECT_EQ(values[3], "('PICT0005', '2024-05-17T08:30:00', '2024-05-17T08:30:01')");
    EXPECT_EQ(values[4], "[False, False, False, True, False]");
    // 15 frames at 15 frames a second last 1 s. Counted at the 30 of the other recordings, the
    // length would be half a second.
    EXPECT_EQ(values[5], "(15, 15, 1)");
    EXPECT_EQ(values[6], "[2, 2, 2, 2, 5]");
    EXPECT_EQ(values[7], "[4, 5, 0, 1, 2]");
    // A group takes its start from its first recording and adds up the lengths: three times 30
    // frames give 00:00:03, and the 60 frames of the last group 00:00:02. `first` is the
    // recording's number in the whole list, not in the group.
    EXPECT_EQ(values[8],
              "[(1, '001', 1, 3, '2024-05-17T08:30:00', '00:00:03'), (2, '002 -Locked', 4, 1, "
              "'2024-05-17T08:30:03', '00:00:01'), (3, '003', 5, 1, '2024-05-17T08:30:20', '00:00:02')]");
    // These two lists pin the complete set of JSON fields. Adding, renaming or removing a field
    // fails here, so a change that programs reading the JSON would notice cannot slip in.
    EXPECT_EQ(values[9],
              "['damaged', 'end', 'format_code', 'fps', 'frames', 'group', 'index', 'length_s', 'locked', 'name', "
              "'position', 'recorder_group', 'size_mib', 'slot', 'start']");
    EXPECT_EQ(values[10],
              "['count', 'first', 'group', 'label', 'length', 'length_s', 'size_mib', 'size_text', 'start']");
    // Numbers for programs, the group list's text beside them.
    EXPECT_EQ(values[11], "[(3, 0, '0 MB'), (1, 0, '0 MB'), (2, 0, '0 MB')]");
    EXPECT_EQ(values[12], "[True, True, True]");
}

TEST(CliList, TableColumnsStayInLineWithLongFileNames) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.File("clips"));
    MakeAvi(dir.File("clips/a.avi"), "start=2024-06-01T10:00:00,frames=30");
    MakeAvi(dir.File("clips/front-camera-2024-06-01-motorway-drive-to-the-coast.avi"),
            "start=2024-06-01T10:00:01,frames=30");
    // ü and ß take two bytes each in UTF-8, so this name is 12 characters wide but 14 bytes long.
    // Padding by bytes would shift its row two columns to the left.
    MakeAvi(dir.File("clips/ü-straße.avi"), "start=2024-06-01T10:00:02,frames=30");
    const RunResult list = Cli({"list", dir.File("clips")});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Every line of the recordings table has its start time where the
    // heading has "start", and the length under "length".
    std::vector<std::string> lines;
    for (size_t at = 0; at < list.out.size();) {
        const size_t end = list.out.find('\n', at);
        const std::string line = list.out.substr(at, end - at);
        // The first empty line ends the recordings table; what is printed after it is not looked
        // at.
        if (line.empty()) break;
        lines.push_back(line);
        at = end + 1;
    }
    // The heading and one row for each of the three files.
    ASSERT_EQ(lines.size(), 4u) << list.out;
    // Shown columns: count characters, not UTF-8 bytes.
    auto column = [](const std::string& line, const std::string& text) {
        const size_t bytes = line.find(text);
        if (bytes == std::string::npos) return std::string::npos;
        size_t shown = 0;
        // Bytes of the form 10xxxxxx continue a character and are not counted. ü is C3 BC: C3 & C0
        // gives C0 and counts, BC & C0 gives 80 and does not, so the letter adds one column.
        for (size_t i = 0; i < bytes; ++i) shown += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        return shown;
    };
    const size_t start = column(lines[0], "start");
    const size_t frames = column(lines[0], "frames");
    for (size_t row = 1; row < lines.size(); ++row) {
        // The three files start at 10:00:00, 10:00:01 and 10:00:02. Leaving the last digit out of
        // the text lets one search fit every row.
        EXPECT_EQ(column(lines[row], "2024/06/01 10:00:0"), start) << list.out;
        // The number is right-aligned under its heading: four blanks and "30" are six characters
        // wide, just like "frames", so both begin in the same column.
        EXPECT_EQ(column(lines[row], "    30 "), frames) << list.out;
    }
}

TEST(CliList, CardAsTextShowsGridIdsAndGroups) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), kCardRecordings, {"--slots", "6"});
    const RunResult list = Cli({"list", dir.File("card.img")});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // G1-3 is the third recording of group 1, and PICT0003 is the last recording, which lies in
    // the third slot. Only the presence of these texts is checked, so the layout may change
    // without breaking this test.
    for (const char* text : {"G1-3", "G2-1", "G3-1", "PICT0003", "2024/05/17 08:30:20", "locked", "002 -Locked"})
        EXPECT_NE(list.out.find(text), std::string::npos) << text << "\n" << list.out;
}

TEST(CliList, DamagedRecordingStartsItsOwnGroup) {
    ScratchDir dir;
    // The first recording lasts 30 frames, one second, and the second starts right at its end.
    // Undamaged, the two would form one group, so the split can come only from the missing index.
    MakeCard(dir.File("card.img"),
             {"start=2024-05-17T08:30:00,frames=30", "start=2024-05-17T08:30:01,frames=30,damage=noindex"},
             {"--slots", "2"});
    const RunResult list = Cli({"list", dir.File("card.img"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto values =
        JsonQuery(list.out, {"[r['damaged'] for r in d['recordings']]", "[g['label'] for g in d['groups']]"});
    EXPECT_EQ(values[0], "[False, True]");
    EXPECT_EQ(values[1], "['001', '002 -Damaged']");
}

TEST(CliList, FolderAndFilesAreFileSources) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.File("clips"));
    // The later file is made first, so an order taken from the creation of the files would show up
    // as b before a.
    MakeAvi(dir.File("clips/b.avi"), "start=2024-06-01T10:00:01,frames=30");
    MakeAvi(dir.File("clips/a.avi"), "start=2024-06-01T10:00:00,frames=30");
    const RunResult folder = Cli({"list", dir.File("clips"), "--json"});
    ASSERT_EQ(folder.exitCode, 0) << folder.err;
    auto values = JsonQuery(folder.out, {"d['source']", "[r['name'] for r in d['recordings']]", "len(d['groups'])"});
    EXPECT_EQ(values[0], "'files'");
    EXPECT_EQ(values[1], "['a.avi', 'b.avi']");
    // a.avi ends at 10:00:01, where b.avi starts, so files that continue one another are grouped
    // as recordings on a card are.
    EXPECT_EQ(values[2], "1");

    // The files are named in reverse, and the list must still put them in order rather than follow
    // the command line.
    const RunResult files = Cli({"list", dir.File("clips/b.avi"), dir.File("clips/a.avi"), "--json"});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    values = JsonQuery(files.out, {"[r['name'] for r in d['recordings']]"});
    EXPECT_EQ(values[0], "['a.avi', 'b.avi']");
}

// A backup copied only in part (the first 40 % of the file) is no longer
// refused as "no recording": it is listed as damaged with the frames that
// are whole, and plays them to its end.
TEST(CliList, ACopyCutShortIsListedAsDamagedAndPlaysItsWholeFrames) {
    ScratchDir dir;
    MakeAvi(dir.File("backup.avi"), "start=2024-06-01T10:00:00,frames=90,fps=30,size=1280x720");
    const uint64_t size = std::filesystem::file_size(dir.File("backup.avi"));
    {
        std::ifstream in(dir.File("backup.avi"), std::ios::binary);
        // Multiplied before it is divided, so that the integer division loses less than one byte.
        std::string head(static_cast<size_t>(size * 4 / 10), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // The temporary stream is closed at the end of this statement, so the cut file is complete
        // on disk before the program opens it.
        std::ofstream(dir.File("cut.avi"), std::ios::binary) << head;
    }
    const RunResult list = Cli({"list", dir.File("cut.avi"), "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // How many frames survive the cut depends on their encoded sizes, so the test asks only for
    // some but not all of the 90, and keeps the number to compare it with playback.
    const auto listed = JsonQuery(list.out, {"d['recordings'][0]['damaged'], d['groups'][0]['label']",
                                             "0 < d['recordings'][0]['frames'] < 90", "d['recordings'][0]['frames']"});
    EXPECT_EQ(listed[0], "(True, '001 -Damaged')");
    EXPECT_EQ(listed[1], "True");

    // SDL's dummy audio driver lets the player run on machines without a sound device.
    const RunResult play =
        Cli({"play", dir.File("cut.avi"), "--headless", "--json"}, Input::Closed(), {{"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    const auto played = JsonQuery(play.out, {"d['stopped_by']", "d['recordings'][0]['frames']",
                                             "d['frames_shown'] > 0 and d['frames_out_of_order'] == 0"});
    // Playback must stop because it reached the end, not because of an error at the cut, and must
    // report as many frames as the list did. The frames shown need only be more than none and in
    // order.
    EXPECT_EQ(played[0], "'end'");
    EXPECT_EQ(played[1], listed[2]);
    EXPECT_EQ(played[2], "True");
}

TEST(CliList, SourcesThatCannotBeListedSayWhy) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.File("empty"));
    std::ofstream(dir.File("notes.txt")) << "not a card\n";
    std::ofstream(dir.File("zeros.img")).close();
    // The file is extended without writing data, and the added part reads as zeros. 4160 MiB is
    // 4,362,076,160 bytes, more than 32 bits can hold, hence the ull. The image must be above the
    // 2G limit, or it would be refused for its size before its content matters.
    std::filesystem::resize_file(dir.File("zeros.img"), 4160ull << 20);
    // Copied before mkfs.fat writes to the copy, so that zeros.img stays blank for its own case.
    std::filesystem::copy_file(dir.File("zeros.img"), dir.File("pc.img"));
    ASSERT_EQ(RunProgram("/usr/sbin/mkfs.fat", {"-F", "32", dir.File("pc.img")}).exitCode, 0);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    };
    // The wording depends on what the path looks like: a missing .img is reported as a missing
    // file or device, a missing .avi as a file not found. Only the last case is a mistake in the
    // arguments themselves and ends with 2; the others are well-formed commands whose source
    // cannot be used.
    const std::vector<Case> cases = {
        {{"list", dir.File("missing.img")}, 1, "no such file or device"},
        {{"list", dir.File("notes.txt")}, 1, "The card capacity can't be less than 2G !!"},
        {{"list", dir.File("zeros.img")}, 1, "cannot open " + dir.File("zeros.img") + ": blank (only zeros)"},
        {{"list", dir.File("pc.img")}, 1, "not a recorder card (PC file system found)"},
        {{"list", dir.File("empty")}, 1, "Disk data error or no video data!!"},
        {{"list", dir.File("gone.avi")}, 1, "File not found"},
        {{"list", dir.File("empty"), dir.File("empty")}, 2, "give either one folder or AVI files"},
    };
    for (const Case& c : cases) {
        const RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[1] << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// A card the user may not open: the privilege message and how to get
// access (for an image, its file rights). As root, the tool runs as the
// user nobody, whom the image's rights keep out.
TEST(CliList, ACardTheUserMayNotOpenSaysHowToGetAccess) {
    ScratchDir dir;
    const std::string image = dir.File("card.img");
    MakeCard(image, {"frames=30"}, {"--slots", "2"});
    namespace fs = std::filesystem;
    // Other users may pass through the folder but not read it. Without the execute right the
    // program would fail on the way to the image, and the test would no longer be about the
    // image's own rights.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // As root the program runs as another user, so taking the rights of group and others is
    // enough. Otherwise it runs as the image's owner, who must lose his rights too.
    fs::permissions(image, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
    const RunResult run = ::geteuid() == 0
                              ? RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                                "--", CliProgram(), "list", image})
                              : Cli({"list", image});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The line end belongs to the text searched for, so nothing may follow the message on its
    // line. The hint below is likewise checked as an indented line of its own.
    EXPECT_NE(run.err.find("cannot open " + image + ": No Privilege, Request Administrator Privilege!!!\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\n  Your user account has no right to read and write the card image " + image +
                           ": check the file's permissions, or open a copy of your own.\n"),
              std::string::npos)
        << run.err;
}

TEST(CliList, AFreshRecorderCardListsNoRecording) {
    ScratchDir dir;
    MakeCard(dir.File("fresh.img"), {}, {"--slots", "2"});
    const RunResult text = Cli({"list", dir.File("fresh.img")});
    // A card without recordings is a valid source and ends with 0, unlike a folder without video
    // files, which ends with 1.
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.err.find(dir.File("fresh.img") + " holds 0 recordings"), std::string::npos) << text.err;
    const RunResult json = Cli({"list", dir.File("fresh.img"), "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // The JSON keeps both lists and leaves them empty, so a program reading it needs no special
    // case.
    EXPECT_EQ(JsonQuery(json.out, {"(d['source'], d['recordings'], d['groups'])"})[0], "('card', [], [])");
}

TEST(CliList, GroupsAreNumberedAsThePlayerDoesWithTheRecordersFieldBeside) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    // Three drives; the recorder wrote group field 5 into the first two.
    const RunResult made =
        RunProgram(MkcardProgram(),
                   {"card", card, "--slots", "3", "--recording", "start=2024-05-17T08:30:00,frames=30,group=5,gps=A",
                    "--recording", "start=2024-05-17T09:00:00,frames=30,group=5,gps=A", "--recording",
                    "start=2024-05-17T10:00:00,frames=30,group=2,gps=A"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("30 frames  group field 5\n"), std::string::npos) << made.out;

    const RunResult list = Cli({"list", card, "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The first two drives share field 5 but start half an hour apart, so they become groups 1 and
    // 2. The card's own field is passed on unchanged beside them.
    EXPECT_EQ(JsonQuery(list.out, {"[(r['group'], r['recorder_group']) for r in d['recordings']]"})[0],
              "[(1, 5), (2, 5), (3, 2)]");
    const RunResult text = Cli({"list", card});
    EXPECT_NE(text.out.find("rec.group"), std::string::npos) << text.out;

    // --group takes the number that list shows. Group 2 is the drive of 09:00; read as the
    // recorder's field, 2 would mean the drive of 10:00 and a file of another name.
    const RunResult kml = Cli({"kml", card, "--group", "2", "--out", dir.File("kml")});
    ASSERT_EQ(kml.exitCode, 0) << kml.err;
    const RunResult info = RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", dir.File("kml/F2024-05-17-09-00-00.kml")});
    EXPECT_NE(info.out.find("Name (String) = Group 2 2024/05/17 09:00:00"), std::string::npos) << info.out;
}

TEST(CliList, PasswordComesFromStandardInputNeverTheCommandLine) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), {"frames=30"}, {"--slots", "2", "--password", "s3cret"});
    const std::string card = dir.File("card.img");

    // Standard input is closed, so there is no terminal to ask on. The program must end at once
    // with exit code 4 and name the option that helps, rather than wait for an answer.
    const RunResult noTerminal = Cli({"list", card});
    EXPECT_EQ(noTerminal.exitCode, 4);
    EXPECT_NE(noTerminal.err.find("--password-stdin"), std::string::npos) << noTerminal.err;

    const RunResult wrong = Cli({"list", card, "--password-stdin"}, Input::Text("guess\n"));
    EXPECT_EQ(wrong.exitCode, 4);
    EXPECT_NE(wrong.err.find("Wrong password !!"), std::string::npos) << wrong.err;

    // The line end after the password is not part of it, or the right password would be refused as
    // well.
    const RunResult right = Cli({"list", card, "--password-stdin", "--json"}, Input::Text("s3cret\n"));
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(JsonQuery(right.out, {"len(d['recordings'])"})[0], "1");
    // The password must not be echoed in either output, where a log could keep it.
    EXPECT_EQ(right.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(right.err.find("s3cret"), std::string::npos);
}

}  // namespace
