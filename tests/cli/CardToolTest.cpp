// The card preparation commands on simulator cards and blank images:
// format, unformat, password, device settings, time zone, firmware, speed
// test and info, checked with fsck.fat and mtools and by reading the
// settings sector where the recorder reads it.
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <unistd.h>

using namespace cli_test;

namespace {

// Tests add this to the table address that MakeCard returns; 0x2400 is 9216 bytes, or 18 sectors
// of 512 bytes.
constexpr uint64_t kSettingsSector = 0x2400;  // from the recording table
// 4160 MiB is 4362076160 bytes, more than 32 bits can hold, hence the ull. Divided by 1024 it
// gives 4.0625 GiB, which the confirmation question prints as "4.06 GiB", so a change here has to
// be carried into the texts expected below.
constexpr uint64_t kCardBytes = 4160ull << 20;

// A sparse image of `bytes` zero bytes, as a blank card.
void MakeBlankImage(const std::string& path, uint64_t bytes = kCardBytes) {
    // resize_file needs an existing file, so an empty one is created first. Growing it then adds
    // length without writing data, which keeps these multi-gigabyte images cheap.
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, bytes);
}

// What a sparse image holds: its data extents with their bytes (holes read
// as zeros and are left out), so that two states of a card compare cheaply.
std::vector<std::pair<off_t, std::string>> ImageContents(const std::string& path) {
    std::vector<std::pair<off_t, std::string>> extents;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return extents;
    }
    // SEEK_DATA finds the next data at or after the offset and returns -1 when only a hole is
    // left, which ends the loop. A file without data therefore gives an empty list.
    for (off_t data = ::lseek(fd, 0, SEEK_DATA); data >= 0; data = ::lseek(fd, data, SEEK_DATA)) {
        // The end of a file counts as a hole, so an extent reaching up to the last byte still gets
        // an end here.
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        std::string bytes(static_cast<size_t>(hole - data), '\0');
        if (::pread(fd, bytes.data(), bytes.size(), data) != static_cast<ssize_t>(bytes.size())) break;
        extents.emplace_back(data, std::move(bytes));
        // The loop's own step searches on from here, so the next round starts behind the extent
        // just stored.
        data = hole;
    }
    ::close(fd);
    return extents;
}

// Runs five card-changing commands with four kinds of input that are no consent, then one of them
// with a real "yes". The last part shows that the refusals came from the missing answer and not
// from unusable arguments.
TEST(CliCardTools, DestructiveCommandsRefuseWithoutYesOnClosedInput) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    // The second recording is made with damage=noindex and the first with a lock value, so that
    // the repair and unlock commands below have a target on this card.
    MakeCard(card, {"frames=30,lock=0x08", "start=2024-05-17T08:31:00,frames=30,damage=noindex"}, {"--slots", "2"});
    std::vector<uint8_t> firmware(0xA0000);
    // The cast keeps the low byte, so the pattern repeats every 256 bytes: i = 37 gives 259,
    // stored as 3. The file is thus mostly non-zero, and its arrival on the card shows in the
    // comparison at the end.
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i * 7);
    // Overwrites the first six pattern bytes, so it has to come after the fill loop.
    std::copy_n("KVBOOT", 6, firmware.begin());
    std::ofstream(dir.File("fw.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
    // Taken after the card is complete and before the first command, as the reference for both
    // comparisons below.
    const auto before = ImageContents(card);
    for (const auto& arguments : {std::vector<std::string>{"format", card}, std::vector<std::string>{"unformat", card},
                                  std::vector<std::string>{"firmware", card, dir.File("fw.bin")},
                                  std::vector<std::string>{"repair", card, "--recording", "2"},
                                  std::vector<std::string>{"unlock", card, "--group", "1"}}) {
        // Closed() leaves the program without a standard input, while Text("") gives it one that
        // ends at once. Both have to count as "no", just like an explicit "n" and an answer that
        // is neither yes nor no.
        for (const Input& input : {Input::Closed(), Input::Text(""), Input::Text("n\n"), Input::Text("maybe\n")}) {
            const RunResult run = Cli(arguments, input);
            // Exit code 3 stands for a question that was not confirmed; the tests below expect 1
            // for a refusal or a failure and 4 for a password problem.
            EXPECT_EQ(run.exitCode, 3) << arguments[0] << ": " << run.err;
            EXPECT_NE(run.err.find("not confirmed"), std::string::npos) << run.err;
        }
    }
    // One comparison covers all twenty runs. It is written as EXPECT_TRUE on == so that a failure
    // does not print whole extents of binary data.
    EXPECT_TRUE(ImageContents(card) == before) << "the card was changed";

    const RunResult yes = Cli({"firmware", card, dir.File("fw.bin"), "--slot", "125"}, Input::Text("yes\n"));
    EXPECT_EQ(yes.exitCode, 0) << yes.err;
    EXPECT_NE(yes.out.find("Firmware upload finished !!"), std::string::npos);
    // Also shows that ImageContents notices a write, without which the equality check above would
    // prove little.
    EXPECT_FALSE(ImageContents(card) == before) << "the firmware did not land";
}

// Takes one image from blank to recorder card to PC volume. The steps build on each other, so the
// commands that change the card are checked with ASSERT and a failure ends the test there.
TEST(CliCardTools, FormatMakesARecorderCardAndUnformatAPlainPcCard) {
    ScratchDir dir;
    const std::string card = dir.File("blank.img");
    MakeBlankImage(card);

    const RunResult format = Cli({"format", card, "--yes"});
    ASSERT_EQ(format.exitCode, 0) << format.err;
    // Without a terminal the progress goes to standard error as whole lines, which leaves standard
    // output free for results such as the JSON.
    EXPECT_NE(format.err.find("format: 50%\n"), std::string::npos) << format.err;
    EXPECT_NE(format.err.find("format: 100%\n"), std::string::npos) << format.err;
    EXPECT_EQ(format.err.find('\r'), std::string::npos) << "no bar without a terminal";
    const RunResult info = Cli({"info", card, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // Each expression gives one string, the Python repr of its value. Several fields joined by
    // commas form a tuple, so the first result reads "(True, False, 'image file')".
    const auto values = JsonQuery(info.out, {"d['recorder_format'], d['password_set'], d['kind']",
                                             "d['table_entries'] > 0, d['locked_entries']", "d['size_bytes']"});
    EXPECT_EQ(values[0], "(True, False, 'image file')");
    EXPECT_EQ(values[1], "(True, 0)");
    EXPECT_EQ(values[2], std::to_string(kCardBytes));
    const RunResult empty = Cli({"list", card, "--json"});
    ASSERT_EQ(empty.exitCode, 0) << "a fresh recorder card holds no recording yet: " << empty.err;
    EXPECT_EQ(JsonQuery(empty.out, {"(d['recordings'], d['groups'])"})[0], "([], [])");

    const RunResult unformat = Cli({"unformat", card, "--yes"});
    ASSERT_EQ(unformat.exitCode, 0) << unformat.err;
    // With -n fsck.fat only checks and writes nothing, so the card reaches the next steps as
    // unformat left it. Exit code 0 means that it found no errors.
    const RunResult fsck = RunProgram("/usr/sbin/fsck.fat", {"-n", card});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    // "::/" is the root directory of the image given with -i. MTOOLS_SKIP_CHECK turns off mtools'
    // own sanity checks of the volume; the structure has already been judged by fsck.fat.
    const RunResult mdir =
        RunProgram("/usr/bin/mdir", {"-i", card, "::/"}, Input::Closed(), {{"MTOOLS_SKIP_CHECK", "1"}});
    EXPECT_EQ(mdir.exitCode, 0) << mdir.out << mdir.err;
    EXPECT_NE(mdir.out.find("No files"), std::string::npos) << mdir.out;
    const RunResult notRecorder = Cli({"info", card, "--json"});
    // A card that is no recorder card is a valid answer for info and not an error, hence exit code
    // 0.
    EXPECT_EQ(notRecorder.exitCode, 0) << notRecorder.err;
    EXPECT_EQ(JsonQuery(notRecorder.out, {"d['recorder_format'], d['contents']"})[0], "(False, 'PC FAT volume')");
}

// Tells two cases apart: a readable card that is no recorder card, which succeeds with "no", and a
// card that cannot be read, which fails and leaves the answer open.
TEST(CliCardTools, InfoSaysWhatACardHoldsAndFailsWhenItCannotBeRead) {
    ScratchDir dir;
    const std::string blank = dir.File("blank.img");
    MakeBlankImage(blank);
    const RunResult info = Cli({"info", blank});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // Matches two neighbouring lines in one string, so their order and the alignment of the values
    // are checked too.
    EXPECT_NE(info.out.find("recorder format:  no\ncontents:         blank (only zeros)\n"), std::string::npos)
        << info.out;

    // An image its user may not read. Root reads any file, so the program
    // then runs as nobody (the folder lets nobody reach the image).
    const std::string locked = dir.File("locked.img");
    MakeBlankImage(locked);
    ::chmod(locked.c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    // setpriv switches to user and group 65534 and drops the other groups, so the file mode 0 set
    // above takes effect even when the tests run as root.
    const RunResult unreadable =
        ::geteuid() == 0 ? RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           CliProgram(), "info", locked, "--json"})
                         : Cli({"info", locked, "--json"});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_NE(unreadable.err.find("cannot read " + locked + ": cannot open " + locked + ": Permission denied"),
              std::string::npos)
        << unreadable.err;
    // The JSON is printed on failure as well, with null in both fields. Python shows that as None,
    // which keeps "unknown" apart from the False of a card that was read.
    EXPECT_EQ(JsonQuery(unreadable.out, {"d['recorder_format'], d['contents']"})[0], "(None, None)");
}

// Every check that can refuse a format comes before the question, which
// names what the format destroys; a file that is no card image is refused.
TEST(CliCardTools, FormatChecksBeforeItAsksAndNamesWhatItDestroys) {
    ScratchDir dir;
    const std::string stranger = dir.File("backup-of-photos.tar");
    // 3 GiB lies above the 2G minimum, so format can refuse this file only for what it holds and
    // not for its size.
    MakeBlankImage(stranger, 3ull << 30);
    {
        // Opening with in and out together keeps the existing length; out alone would cut the file
        // to nothing.
        std::fstream file(stranger, std::ios::binary | std::ios::in | std::ios::out);
        file << "backup-of-photos/IMG_0001.JPG";
    }
    const std::string tiny = dir.File("notes.txt");
    // The text is 23 bytes long with its newline, which the size check further down relies on.
    std::ofstream(tiny) << "23 bytes of plain text\n";
    const auto strangerBefore = ImageContents(stranger);

    struct Refusal {
        std::vector<std::string> arguments;
        std::string says;
    };
    // The small file shows the order of the checks: format complains about its capacity, while
    // unformat calls it no card image.
    const std::vector<Refusal> refusals = {
        {{"format", stranger}, "no card image"},
        {{"unformat", stranger}, "no card image"},
        {{"format", tiny}, "The card capacity can't be less than 2G !!"},
        {{"unformat", tiny}, "no card image"},
    };
    for (const Refusal& r : refusals) {
        // Answered "yes" if it were asked: the refusal comes first.
        const RunResult run = Cli(r.arguments, Input::Text("y\n"));
        EXPECT_EQ(run.exitCode, 1) << r.arguments[0] << " " << r.arguments[1] << ": " << run.err;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        // "[y/N]" is the mark of the question. Its absence, together with exit code 1 in place of
        // 3, shows that the command stopped before asking.
        EXPECT_EQ(run.err.find("[y/N]"), std::string::npos) << "asked before refusing: " << run.err;
    }
    EXPECT_TRUE(ImageContents(stranger) == strangerBefore) << "the stranger's file was changed";
    EXPECT_EQ(std::filesystem::file_size(tiny), 23u);

    // The question names the card, its size and what it holds now.
    const std::string blank = dir.File("blank.img");
    MakeBlankImage(blank);
    const std::string recorder = dir.File("card.img");
    MakeCard(recorder, {"frames=30"}, {"--slots", "2"});
    struct Question {
        std::vector<std::string> arguments;
        std::string names;
    };
    // The sizes are in units of 1024: 4160 MiB is 4.06 GiB and 3 << 30 bytes is 3.00 GiB. In the
    // last case --force-image passes the "no card image" refusal, but the question still comes.
    const std::vector<Question> questions = {
        {{"format", blank}, blank + ", 4.06 GiB image file, holds: blank"},
        {{"format", recorder}, recorder + ", 4.06 GiB image file, holds: recorder card"},
        {{"unformat", recorder}, recorder + ", 4.06 GiB image file, holds: recorder card"},
        {{"format", stranger, "--force-image"}, stranger + ", 3.00 GiB image file, holds: unknown data"},
    };
    for (const Question& q : questions) {
        // Answering "n" lets the recorder card serve two questions in a row with its contents
        // unchanged.
        const RunResult run = Cli(q.arguments, Input::Text("n\n"));
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find(q.names), std::string::npos) << run.err;
    }
    EXPECT_TRUE(ImageContents(stranger) == strangerBefore) << "the stranger's file was changed";

    // Forced and confirmed, the file becomes a card.
    const RunResult forced = Cli({"format", stranger, "--force-image", "--yes"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    const RunResult info = Cli({"info", stranger, "--json"});
    EXPECT_EQ(JsonQuery(info.out, {"d['recorder_format']"})[0], "True");
}

// The counterpart to the plain progress lines checked in the format test: on a terminal one line
// is redrawn after each carriage return.
TEST(CliCardTools, ProgressIsABarOnATerminal) {
    ScratchDir dir;
    const std::string card = dir.File("blank.img");
    MakeBlankImage(card);
    // script(1) runs the command on a terminal of its own.
    const RunResult format =
        RunProgram("/usr/bin/script", {"-q", "-e", "-c", CliProgram() + " format " + card + " --yes", "/dev/null"},
                   Input::Text(""));
    // script passes on the command's exit code because of -e. The terminal it creates takes both
    // output streams of the command, so the bar is looked for in out and not in err.
    ASSERT_EQ(format.exitCode, 0) << format.out << format.err;
    // The bar is 30 characters wide, so half way it shows 15 "#" and 15 dots.
    EXPECT_NE(format.out.find("\rformat [###############..............."), std::string::npos) << format.out;
    EXPECT_NE(format.out.find("\rformat [##############################] 100% (100/100)"), std::string::npos)
        << format.out;
    // The line form "format: 100%" must not appear beside the bar.
    EXPECT_EQ(format.out.find("format: 100%"), std::string::npos);
}

// Runs one card through a chain of steps in which each relies on the password left by the steps
// before, so they cannot be reordered or run alone.
TEST(CliCardTools, PasswordIsSetCheckedChangedAndRemoved) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, {"frames=30"}, {"--slots", "2"});
    struct Step {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string says;
    };
    // For the password command the first input line is the old password and the second the new
    // one. An empty first line means that none is set yet, so "\nfirst\n" sets one and
    // "second\n\n" removes it again. With no old password, "\n\n" asks for nothing and is refused
    // with exit code 1.
    const std::vector<Step> steps = {
        {{"verify-password", card, "--password-stdin"}, "", 0, "has no password"},
        {{"password", card, "--password-stdin"}, "\n\n", 1, "Please enter the new password and confirm it !!"},
        {{"password", card, "--password-stdin"}, "\nfirst\n", 0, "Password setting finished !!"},
        {{"verify-password", card, "--password-stdin"}, "first\n", 0, "password accepted"},
        {{"verify-password", card, "--password-stdin"}, "second\n", 4, "Wrong password !!"},
        {{"verify-password", card}, "", 4, "--password-stdin"},
        {{"password", card, "--password-stdin"}, "\nsecond\n", 4, "Please enter the old password!!"},
        {{"password", card, "--password-stdin"}, "nope\nsecond\n", 4, "The old password is not correct !!"},
        {{"password", card, "--password-stdin"}, "first\nsecond\n", 0, "Password setting finished !!"},
        {{"verify-password", card, "--password-stdin"}, "second\n", 0, "password accepted"},
        {{"password", card, "--password-stdin"}, "second\n\n", 0, "Password setting finished !!"},
        {{"verify-password", card, "--password-stdin"}, "", 0, "has no password"},
    };
    for (const Step& step : steps) {
        const RunResult run = Cli(step.arguments, Input::Text(step.input));
        EXPECT_EQ(run.exitCode, step.exitCode) << step.arguments[0] << " <<" << step.input << ">> " << run.err;
        // Both streams are searched together, so a step need not say whether its message is a
        // result or an error.
        EXPECT_NE((run.out + run.err).find(step.says), std::string::npos) << run.out << run.err;
    }
}

// A card tool that fails tells the step, the card and the operating
// system's error. The kernel refuses writes beyond the process's file-size
// limit (EFBIG, to root as well); the limit lies far in front of the
// recorder volume, so each command below fails at its first write there.
TEST(CliCardTools, AFailedCardToolTellsTheOsErrorAndTheCard) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    const uint64_t table = MakeCard(card, {"frames=30"}, {"--slots", "2"});
    // The failure text names the card twice: the path as typed in front and the resolved path in
    // the cause. They can differ when a folder in the path is a symbolic link.
    const std::string path = std::filesystem::canonical(card).string();
    // Reference copy for the last check, which covers the three failed commands together.
    const std::vector<uint8_t> settings = ReadBytes(card, table + kSettingsSector, 512);
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string text;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {{"password", card, "--password-stdin"},
         "\nsecret\n",
         "Please make sure your SD Card is UNLocked !!",
         "cannot write the settings sector of " + path + ": File too large"},
        {{"settings", card, "--resolution", "VGA", "--fps", "15", "--tv", "PAL", "--mic", "off", "--gsensor", "1,2,3"},
         "",
         "Please make sure your disk is " + path + " .",
         "cannot write the settings sector of " + path + ": File too large"},
        {{"format", card, "--yes"},
         "",
         "Please make sure your SD Card is UNLocked !!",
         "cannot format the recorder volume of " + path + ": File too large"},
    };
    for (const Case& c : cases) {
        // "sh" becomes $0, so "$@" is the program with its arguments. A signal ignored by the
        // shell stays ignored across exec; without the trap SIGXFSZ would kill the program at the
        // write, and no EFBIG would be reported. With exec the program takes the shell's place, so
        // its exit code and input are used directly.
        std::vector<std::string> arguments{"-c", "ulimit -f 2048 && trap '' XFSZ && exec \"$@\"", "sh", CliProgram()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = RunProgram("/bin/sh", arguments, Input::Text(c.input));
        EXPECT_EQ(run.exitCode, 1) << c.arguments[0] << ": " << run.err;
        // Expects the message on one line behind the card's path and the cause on the next,
        // indented by two spaces.
        EXPECT_NE(run.err.find(card + ": " + c.text + "\n  " + c.cause + "\n"), std::string::npos)
            << c.arguments[0] << ": " << run.err;
    }
    EXPECT_EQ(ReadBytes(card, table + kSettingsSector, 512), settings) << "the settings sector was not changed";
}

// Writes settings through the program and then reads the raw sector, so the byte offsets checked
// here are the layout on the card.
TEST(CliCardTools, SettingsAndTimeZoneLandInTheSettingsSector) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    const uint64_t table = MakeCard(card, {"frames=30"}, {"--slots", "2"});

    RunResult run = Cli(
        {"settings", card, "--resolution", "VGA", "--fps", "15", "--tv", "PAL", "--mic", "off", "--gsensor", "3,7,20"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Device setting finished !!"), std::string::npos);
    auto sector = ReadBytes(card, table + kSettingsSector, 512);
    // ReadBytes returns less at the end of the file, so the size has to be certain before bytes
    // are indexed.
    ASSERT_EQ(sector.size(), 512u);
    EXPECT_EQ(sector[39], 1);  // PAL
    EXPECT_EQ(sector[42], 0);  // VGA
    EXPECT_EQ(sector[43], 0);  // 15 frames per second
    EXPECT_EQ(sector[44], 1);  // microphone off
    // Bytes 45 to 47 take the three --gsensor values in the order given. They differ from each
    // other, so a swap would show.
    EXPECT_EQ(sector[45], 3);
    EXPECT_EQ(sector[46], 7);
    EXPECT_EQ(sector[47], 20);
    EXPECT_EQ(sector[48], 0x55);

    // Reverses each of the four choices made above, so a byte that merely kept a fixed value would
    // fail in one of the two rounds. "ntsc" and "ON" also show that upper and lower case are both
    // accepted.
    run = Cli(
        {"settings", card, "--resolution", "720p", "--fps", "30", "--tv", "ntsc", "--mic", "ON", "--gsensor", "1,1,1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    sector = ReadBytes(card, table + kSettingsSector, 512);
    EXPECT_EQ(sector[39], 0);
    EXPECT_EQ(sector[42], 1);
    EXPECT_EQ(sector[43], 1);
    EXPECT_EQ(sector[44], 0);

    // The value starts with a minus sign and must still be taken as the argument of --hours and
    // not as an option.
    run = Cli({"timezone", card, "--hours", "-5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("GMT -5"), std::string::npos) << run.out;
    sector = ReadBytes(card, table + kSettingsSector, 512);
    EXPECT_EQ(sector[40], 0x55);
    // The hours are a signed byte: -5 is stored as 0xFB, which would compare as 251 without the
    // cast.
    EXPECT_EQ(static_cast<int8_t>(sector[41]), -5);
}

// Firmware errors come first, then a speed test that succeeds and one on a card that is too small.
TEST(CliCardTools, FirmwareAndSpeedTestReportTheirResults) {
    ScratchDir dir;
    const std::string card = dir.File("card.img");
    MakeCard(card, {"frames=30"}, {"--slots", "2"});
    // 1000 bytes are refused as firmware, while the file of 0xA0000 bytes in the first test is
    // accepted. The missing file below has to give a different message.
    std::ofstream(dir.File("short.bin"), std::ios::binary) << std::string(1000, 'x');
    RunResult run = Cli({"firmware", card, dir.File("short.bin"), "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("This is not a valid file !!"), std::string::npos) << run.err;
    run = Cli({"firmware", card, dir.File("absent.bin"), "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot read the firmware file"), std::string::npos) << run.err;

    run = Cli({"speedtest", card, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Speeds depend on the machine, so they are only required to be positive.
    EXPECT_EQ(JsonQuery(run.out, {"d['read_kB_per_s'] > 0 and d['write_kB_per_s'] > 0"})[0], "True");
    EXPECT_NE(run.err.find("speed test: 100%"), std::string::npos) << run.err;

    // 1 GiB is below the 2G minimum, which the speed test enforces with the same message as
    // format.
    MakeBlankImage(dir.File("small.img"), 1ull << 30);
    run = Cli({"speedtest", dir.File("small.img")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("The card capacity can't be less than 2G !!"), std::string::npos) << run.err;
}

}  // namespace
