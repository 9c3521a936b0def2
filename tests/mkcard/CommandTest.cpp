// The mkcard command: help, argument errors with their exit codes, a card
// with recordings, an AVI file, and the demo card (sparse, complete).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mkcard::test {
namespace {

// Runs the built mkcard program as a user would and checks its exit code and printed text, then
// the file it leaves behind. Exit code 0 means success, 2 a command line that is wrong in itself,
// and 1 a request that fails when carried out. Cards are reopened with Card::open and read at
// fixed offsets within their slots, while the AVI file goes to ffprobe. The program path is quoted
// because each command is put together as one string, so file names added to it need quoting too.
std::string mkcard() { return quoted(MKCARD_PROGRAM); }

TEST(Command, HelpDocumentsEverySubcommand) {
    const auto help = run(mkcard() + " --help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"mkcard card OUT.img", "mkcard avi OUT.avi", "mkcard demo OUT.img", "--size", "--slots",
                             "--recording", "--gpslog", "--vendor-header", "damage=KIND", "usr=", "Exit codes"})
        EXPECT_NE(help.output.find(text), std::string::npos) << text;
}

TEST(Command, BadArgumentsExitWithCode2) {
    ScratchDir dir;
    const std::string out = quoted(dir.File("x.img"));
    struct Case {
        std::string arguments;
        std::string message;
    };
    // Messages are matched as substrings, so wording around them may change. The cases that name
    // an output share one path, which lets a single stat after the loop show that bad arguments
    // are rejected before a file is created.
    const std::vector<Case> cases = {
        {"", "no command given"},
        {"format " + out, "unknown command \"format\""},
        {"card", "needs an output file"},
        {"card " + out + " --slots", "--slots needs a value"},
        {"card " + out + " --slots 300", "slot count 300 is outside 1..256"},
        {"card " + out + " --size 4X", "is not a number"},
        {"card " + out + " --recording frames=10,colour=red", "unknown recording key \"colour\""},
        {"card " + out + " --recording fps=0", "frame rate 0 is outside"},
        {"card " + out + " --recording start=2024-13-01T00:00:00", "out of range"},
        {"card " + out + " --recording gps=AX", "GPS status 'X'"},
        {"card " + out + " --recording damage=burnt", "unknown damage \"burnt\""},
        {"card " + out + " --recording frames=10,damage=duplicate:0", "duplicate frame 0"},
        {"card " + out + " --bogus", "unknown option \"--bogus\""},
        {"avi " + out + " --vendor-header short", "not full, old or none"},
        {"demo " + out + " --size 8G", "takes no options"},
    };
    for (const Case& c : cases) {
        const auto result = run(mkcard() + " " + c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
    }
    struct stat st {};
    EXPECT_NE(::stat(dir.File("x.img").c_str(), &st), 0);  // nothing written
}

TEST(Command, WritingFailuresExitWithCode1) {
    ScratchDir dir;
    const auto noFolder = run(mkcard() + " card " + quoted(dir.File("missing/card.img")));
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_NE(noFolder.output.find("cannot create"), std::string::npos);
    const auto tooSmall = run(mkcard() + " card " + quoted(dir.File("card.img")) + " --size 2G");
    EXPECT_EQ(tooSmall.exitCode, 1);
    EXPECT_NE(tooSmall.output.find("more than 2 GiB"), std::string::npos);
    // Slot 3 is a valid number in itself and fails only against this card's two slots, hence exit
    // code 1, whereas a slot count of 300 is refused with 2.
    const auto noSlot = run(mkcard() + " card " + quoted(dir.File("card.img")) + " --slots 2 --recording slot=3");
    EXPECT_EQ(noSlot.exitCode, 1);
    EXPECT_NE(noSlot.output.find("slot 3 is not on this card"), std::string::npos);
}

TEST(Command, CardWithRecordings) {
    ScratchDir dir;
    const std::string path = dir.File("card.img");
    const auto result =
        run(mkcard() + " card " + quoted(path) + " --slots 12 --timezone -3 --password secret" +
            " --recording frames=60,gps=AV,group=1,lock=0x08" +
            " --recording slot=4,start=2024-06-01T10:00:00,fps=15,frames=15,size=1280x480,damage=deleted" +
            " --recording frames=25,fps=25,damage=noindex --gpslog 12");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    Card card = Card::open(path);
    EXPECT_EQ(card.slotCount(), 12);
    EXPECT_EQ(card.image().size(), cardSizeForSlots(12));
    // The first recording goes into the last slot but one, slot 11.
    const Bytes lock = card.image().read(card.tableAddress() + 0x2000 + 2 * 10, 2);
    EXPECT_EQ(lock, (Bytes{0, 0x08}));
    const Bytes first = card.image().read(card.slotOffset(11), 512);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "RIFF");
    EXPECT_EQ(first[321], 1);
    // The GPS block starts 0x8000 bytes before the end of the 0x8000000-byte slot: 8 bytes of
    // header, then 32-byte records with the status at byte 2. The second letter of gps=AV is
    // therefore at 8 + 32 + 2.
    const Bytes gps = card.image().read(card.slotOffset(11) + 0x7FF8000, 8 + 64);
    EXPECT_EQ(std::string(gps.begin(), gps.begin() + 4), "KVGI");
    EXPECT_EQ(gps[8 + 32 + 2], 'V');
    EXPECT_EQ(card.image().read(card.slotOffset(4), 512), Bytes(512, 0));  // deleted
    const Bytes fifth = card.image().read(card.slotOffset(5), 512);        // after slot 4
    // Offset 48 is the total frame count in the AVI main header, and 132 is the rate in the first
    // stream's header, here fps=25.
    EXPECT_EQ(get32(fifth, 48), 0u);                                       // no index
    EXPECT_EQ(fifth[132], 25);
    const Bytes log = card.image().read(card.slotOffset(12), 4);
    EXPECT_EQ(std::string(log.begin(), log.end()), "GPSL");
    const Bytes settings = card.image().read(card.tableAddress() + 0x2400, 42);
    EXPECT_EQ(std::string(settings.begin(), settings.begin() + 32), passwordDigest("secret"));
    EXPECT_EQ(static_cast<int8_t>(settings[41]), -3);
    // The deleted recording is still named in the output, although its header in the slot reads as
    // zeros.
    EXPECT_NE(result.output.find("PICT0004"), std::string::npos);
}

TEST(Command, RecordingsWithoutASlotGoRoundTheTable) {
    ScratchDir dir;
    const std::string path = quoted(dir.File("card.img"));
    const std::string recording = " --recording frames=10";
    // Slot 3 (the last but one), then round past the GPS log in slot 4.
    const auto ring = run(mkcard() + " card " + path + " --slots 4 --gpslog 4" + recording + recording + recording);
    ASSERT_EQ(ring.exitCode, 0) << ring.output;
    const size_t third = ring.output.find("PICT0003");
    const size_t first = ring.output.find("PICT0001");
    const size_t second = ring.output.find("PICT0002");
    // npos is the largest size_t, so a missing third or first name fails one of the comparisons
    // below, but a missing second would pass them. That is why this one is asserted.
    ASSERT_NE(second, std::string::npos) << ring.output;
    EXPECT_LT(third, first);
    EXPECT_LT(first, second);
    Card card = Card::open(dir.File("card.img"));
    EXPECT_EQ(card.image().read(card.slotOffset(4), 4), (Bytes{'G', 'P', 'S', 'L'}));

    // With two slots the recordings take slot 1, the last but one, and then slot 2, which leaves
    // nothing for the third.
    const auto full = run(mkcard() + " card " + path + " --slots 2" + recording + recording + recording);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.output.find("no free slot left for recording 3"), std::string::npos) << full.output;
}

TEST(Command, AviFile) {
    ScratchDir dir;
    const std::string path = dir.File("rec.avi");
    const auto result =
        run(mkcard() + " avi " + quoted(path) + " --recording frames=30,size=640x360,gps=B" + " --vendor-header old");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto probe = run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + quoted(path));
    // ffprobe prints one line per stream in file order. Sound has no width or height, so its line
    // holds just the codec name.
    EXPECT_EQ(probe.output, "mjpeg,640,360\npcm_s16le\n");
}

TEST(Command, DemoCardIsSparseAndComplete) {
    ScratchDir dir;
    const std::string path = dir.File("demo.img");
    const auto result = run(mkcard() + " demo " + quoted(path));
    ASSERT_EQ(result.exitCode, 0) << result.output;

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), kDefaultCardSize);
    // The file has its full nominal size, but less than a twentieth of it may occupy disk blocks.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, kDefaultCardSize / 20);

    Card card = Card::open(path);
    ASSERT_EQ(card.slotCount(), 31);
    // A card the recorder has gone round once: the oldest recording in slot
    // 24, the city drive wrapping from slot 30 to slot 1, the newest in slot
    // 6, and the last drive reusing the locked drive's group number 2.
    const std::vector<int> ring = {24, 25, 26, 27, 28, 29, 30, 1, 2, 3, 4, 5, 6};
    // Paired with ring by index, oldest first: slots 29, 30 and 1 form group 3, the city drive.
    // Group 2 occurs twice, in the locked slots 27 and 28 and again in 4, 5 and 6.
    const std::vector<int> groups = {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 2, 2, 2};
    for (size_t k = 0; k < ring.size(); ++k) {
        const int slot = ring[k];
        const Bytes header = card.image().read(card.slotOffset(slot), 512);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF") << slot;
        EXPECT_EQ(header[321], groups[k]) << slot;
        // 900 frames over 60 seconds make 15 per second. Slot 6, the newest, has a zero count, as
        // a recording made with damage=noindex does.
        EXPECT_EQ(get32(header, 48), slot == 6 ? 0u : 900u) << slot;
        const Bytes gps = card.image().read(card.slotOffset(slot) + 0x7FF8000, 8);
        // The length field counts record bytes without the 8-byte header: 60 records of 32 bytes,
        // 1920 in all.
        EXPECT_EQ(get32(gps, 4), 60u * 32u) << slot;
        const Bytes lock = card.image().read(card.tableAddress() + 0x2000 + 2 * static_cast<uint64_t>(slot - 1), 2);
        EXPECT_EQ(lock[1], slot == 27 || slot == 28 ? 0x08 : 0) << slot;
    }
    const Bytes log = card.image().read(card.slotOffset(31), 4);
    EXPECT_EQ(std::string(log.begin(), log.end()), "GPSL");
    // Slots 7 and 23 are the two ends of the stretch the ring leaves unused.
    for (int slot : {7, 23}) EXPECT_EQ(card.image().read(card.slotOffset(slot), 512), Bytes(512, 0)) << slot;

    // The braking event: slot 1 (third recording of the city drive), 10 s in.
    const Bytes gs = card.image().read(card.slotOffset(1) + 0x7FF0000, 8 + 600 * 8);
    int16_t hardest = 0;
    size_t at = 0;
    for (size_t k = 0; k < 600; ++k) {
        // The cast restores the sign; unsigned, -600 would read as 64936 and never compare below
        // zero. Since hardest starts at 0, the search finds the most negative x value and ignores
        // positive ones.
        const auto x = static_cast<int16_t>(get16(gs, 8 + k * 8 + 2));
        if (x < hardest) {
            hardest = x;
            at = k;
        }
    }
    EXPECT_LT(hardest, -600);
    // The first field of a record counts in fifteenths of a second, matching the 15 frames per
    // second. A value of 161 gives about 10.73 s, within the 0.2 s allowed around 10.75.
    EXPECT_NEAR(static_cast<double>(get16(gs, 8 + at * 8)) / 15.0, 10.75, 0.2);
}

}  // namespace
}  // namespace mkcard::test
