// MediaPlayCtrl's list: folders, user-chosen names, single files, the card,
// order and groups, GPS tracks.
#include "container/KVCardAVICodec.h"
#include "playback/MediaPlayCtrl.h"
#include "PlaybackTestSupport.h"
#include "app/DebugPrint.h"
#include "mkcard/Card.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using namespace playback_test;

// Date and hour are fixed, so recordings sort by minute: At(2) is 08:02:00.
mkcard::DateTime At(int minute, int second = 0) { return {2024, 5, 17, 8, minute, second}; }

// The trace log pointed at a file of this test for the lifetime of the object.
class TraceLog {
public:
    // Inside this unnamed namespace the name hides playback_test::TraceLog, which the using
    // directive makes visible only as if in the global namespace. A failed open is recorded as a
    // test failure, but the test runs on.
    explicit TraceLog(const ScratchDir& dir) : path_(dir.File("debug.txt")) {
        CloseLogFile();
        EXPECT_TRUE(OpenLogFile(path_));
    }
    ~TraceLog() { CloseLogFile(); }
    // Reads the file afresh on each call and keeps line ends, so tests can match a trace up to its
    // newline.
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

std::vector<std::string> ListedPaths(const MediaPlayCtrl& player) {
    std::vector<std::string> paths;
    // Starts at -1 so the check below proves that FirstFileInfo wrote to it. The value it writes
    // is 0 even when recordings are listed, so it is no entry count.
    int count = -1;
    for (const KVFileInfo* r = player.FirstFileInfo(count); r != nullptr; r = player.NextFileInfo(r))
        paths.push_back(r->path);
    EXPECT_EQ(count, 0);
    return paths;
}

// The play list is held apart from the file infos and can differ from them after a load that finds
// nothing.
std::vector<std::string> PlayListPaths(const PlayCtrl& player) {
    std::vector<std::string> paths;
    for (const ListFileInfo& entry : player.PlayList()) paths.push_back(entry.path);
    return paths;
}

TEST(MediaPlayCtrlListTest, FolderKeepsRecordingsWithVendorHeaderInTimeOrder) {
    ScratchDir dir;
    // The group and the protection bit are written to the file so that the zeros expected below
    // show that a folder load discards both.
    auto late = SmallRecording(1, At(2), 4);
    late.vendor.protection = 0x08;
    WriteRecording(dir.File("late.avi"), late);
    WriteRecording(dir.File("early.AVI"), SmallRecording(1, At(0)));
    WriteRecording(dir.File("middle.avi"), SmallRecording(1, At(1)));
    // Without a vendor header the file is left out of the list and named in the trace.
    auto noHeader = SmallRecording(1, At(3));
    noHeader.vendorHeaderLength = 0;
    WriteRecording(dir.File("nohead.avi"), noHeader);
    auto oldHeader = SmallRecording(1, At(4));
    // A 20-byte vendor header counts as the old format: the file is also left out, with a trace of
    // its own.
    oldHeader.vendorHeaderLength = 20;
    WriteRecording(dir.File("old.avi"), oldHeader);
    auto twoChannel = SmallRecording(1, At(5));
    // A 1280x480 recording is left out too, but without any trace.
    twoChannel.recording.size = {1280, 480};
    twoChannel.recording.frames = 2;
    WriteRecording(dir.File("twochannel.avi"), twoChannel);
    std::ofstream(dir.File("notes.txt")) << "not a recording";

    // Declared after `dir`, so the log is closed before the folder goes. Its debug.txt lies in the
    // folder being loaded and must not add to the count.
    TraceLog log(dir);
    PlayerRig rig;
    // Six AVI files are present; the three with a missing header, an old header or the two-channel
    // size drop out. The extension matches in either case, as early.AVI shows.
    EXPECT_EQ(rig.player.LoadFileList(dir.path().string()), 3);

    const std::vector<std::string> expected{dir.File("early.AVI"), dir.File("middle.avi"), dir.File("late.avi")};
    EXPECT_EQ(ListedPaths(rig.player), expected);
    EXPECT_EQ(rig.player.GetFileList(), expected);
    EXPECT_EQ(PlayListPaths(rig.player), expected);
    EXPECT_EQ(rig.player.CurrentIndex(), 0);
    for (const KVFileInfo& r : rig.player.FileInfos()) {
        EXPECT_EQ(r.size, std::filesystem::file_size(r.path));
        EXPECT_EQ(r.header.sizeMiB, r.size / 1048576);
        EXPECT_EQ(r.header.group, 0);
        EXPECT_EQ(r.header.protection, 0);
        EXPECT_EQ(r.header.framesPerSecond, 15);
        EXPECT_EQ(r.header.totalFrames, 15u);
    }
    // The latest start comes last, and RecordTime holds the year as 24 for 2024.
    EXPECT_EQ(rig.player.FileInfos()[2].header.startTime, (RecordTime{24, 5, 17, 8, 2, 0}));

    const std::string text = log.Text();
    EXPECT_NE(text.find("MediaPlayCtrl::LoadFileList - " + dir.File("nohead.avi") + " doesn't have KV AVI header \n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("MediaPlayCtrl::LoadFileList - " + dir.File("old.avi") + " is Old KV AVI Header Format \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("twochannel"), std::string::npos);
}

TEST(MediaPlayCtrlListTest, FolderWithoutVendorHeadersLeavesThePlayListAlone) {
    ScratchDir good, bad;
    WriteRecording(good.File("a.avi"), SmallRecording(1, At(0)));
    auto noHeader = SmallRecording(1, At(1));
    noHeader.vendorHeaderLength = 0;
    WriteRecording(bad.File("b.avi"), noHeader);
    WriteRecording(bad.File("c.avi"), noHeader);

    PlayerRig rig;
    ASSERT_EQ(rig.player.LoadFileList(good.path().string()), 1);
    // A folder with nothing usable empties the file infos, yet the play list keeps the entry from
    // the previous load.
    EXPECT_EQ(rig.player.LoadFileList(bad.path().string()), 0);
    EXPECT_EQ(rig.player.FileInfos().size(), 0u);
    EXPECT_EQ(PlayListPaths(rig.player), std::vector<std::string>{good.File("a.avi")});
    EXPECT_EQ(rig.player.LoadFileList(good.File("missing")), 0);
}

TEST(MediaPlayCtrlListTest, UserChosenNames) {
    ScratchDir dir;
    // Group 9 is in the file, but loading by name must report group 0, as the check on list[1]
    // shows.
    WriteRecording(dir.File("one.avi"), SmallRecording(1, At(1), 9));
    WriteRecording(dir.File("two.avi"), SmallRecording(1, At(0)));
    // Removing the write permission is what makes the list report protection 2.
    ASSERT_EQ(::chmod(dir.File("two.avi").c_str(), 0444), 0);

    PlayerRig rig;
    // One name without an extension in its last component: the folder.
    EXPECT_EQ(rig.player.LoadFileList(std::vector<std::string>{dir.path().string()}), 2);
    // One file name: just that file.
    EXPECT_EQ(rig.player.LoadFileList(std::vector<std::string>{dir.File("one.avi")}), 1);
    EXPECT_EQ(rig.player.GetFileList(), std::vector<std::string>{dir.File("one.avi")});

    // Several names: missing ones are dropped, read-only files flagged 2.
    EXPECT_EQ(rig.player.LoadFileList({dir.File("one.avi"), dir.File("gone.avi"), dir.File("two.avi")}), 2);
    // Order follows the start time, not the argument order: two.avi starts at 08:00 and comes
    // first although it was named last.
    const auto& list = rig.player.FileInfos();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, dir.File("two.avi"));
    EXPECT_EQ(list[0].header.protection, 2);
    EXPECT_EQ(list[1].header.protection, 0);
    EXPECT_EQ(list[1].header.group, 0);
    EXPECT_EQ(list[1].size, std::filesystem::file_size(dir.File("one.avi")));

    // Names are for the file source only.
    rig.player.SetSourceKind(MediaPlayCtrl::kSourceCard);
    EXPECT_EQ(rig.player.LoadFileList(std::vector<std::string>{dir.File("one.avi")}), 0);
}

TEST(MediaPlayCtrlListTest, SingleFileUsesTheLow32BitsOfItsSize) {
    ScratchDir dir;
    const std::string path = dir.File("big.avi");
    WriteRecording(path, SmallRecording(1, At(0), 6));
    std::filesystem::resize_file(path, 5000000000ull);  // sparse

    PlayerRig rig;
    ASSERT_EQ(rig.player.LoadFile(path), 0);
    ASSERT_EQ(rig.player.FileInfos().size(), 1u);
    const KVFileInfo& record = rig.player.FileInfos()[0];
    // 5000000000 - 4294967296 leaves 705032704 bytes, which is 672 whole MiB.
    const uint64_t expected = (5000000000ull % (1ull << 32)) >> 20;
    // After LoadFile the size field holds MiB, the same number as the header, whereas folder and
    // name loads store bytes.
    EXPECT_EQ(record.size, expected);
    EXPECT_EQ(record.header.sizeMiB, expected);
    // The group in the file survives here, unlike in a folder load or a load by name.
    EXPECT_EQ(record.header.group, 6);
    // Opened for playback in single-file mode, first frame shown.
    EXPECT_EQ(rig.player.GetPlayState(), kStateStopped);
    // Taken without waiting, so the events, the message and the first frame must all have been
    // posted by the time LoadFile returns. The total of 15 is one second at 15 frames.
    const auto entries = rig.timeline.Entries();
    EXPECT_EQ(CountOf(entries, TimelineEntry::Event, kPlayEventOpened), 1);
    EXPECT_EQ(CountOf(entries, TimelineEntry::Event, kPlayEventTotal, 15), 1);
    EXPECT_EQ(CountOf(entries, TimelineEntry::Message, UM_PLAY_LENGTH, 15), 1);
    ASSERT_EQ(FramesOf(entries).size(), 1u);
    EXPECT_EQ(FramesOf(entries)[0].value, 0);
}

// A file's size in MiB is counted in whole MiB, from all 64 bits of its
// size for a folder and from the low 32 bits for chosen names and a single
// file: sizes one byte short of a MiB boundary, on it and one byte past it,
// also above 4 GiB.
TEST(MediaPlayCtrlListTest, SizeInMebibytesNearABoundary) {
    constexpr uint64_t kMiB = 1048576;
    constexpr uint64_t k4GiB = uint64_t{1} << 32;
    struct Case {
        uint64_t bytes;
        uint16_t folderMiB;  // bytes / MiB
        uint16_t namesMiB;   // low 32 bits / MiB
    };
    // 4 GiB is 4096 MiB, so 4 GiB + 3 MiB - 1 byte gives 4098 from the full size, while its low 32
    // bits, 3 MiB - 1, give 2.
    const Case cases[] = {
        {3 * kMiB - 1, 2, 2},        {3 * kMiB, 3, 3}, {3 * kMiB + 1, 3, 3}, {k4GiB + 3 * kMiB - 1, 4098, 2},
        {k4GiB + 3 * kMiB, 4099, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ScratchDir dir;
        const std::string path = dir.File("clip.avi");
        WriteRecording(path, SmallRecording(1, At(0)));
        std::filesystem::resize_file(path, c.bytes);  // sparse
        // A new player for each size keeps an earlier case's list out of this one; it is destroyed
        // before the folder.
        PlayerRig rig;

        ASSERT_EQ(rig.player.LoadFileList(dir.path().string()), 1);
        EXPECT_EQ(rig.player.FileInfos()[0].header.sizeMiB, c.folderMiB);
        EXPECT_EQ(rig.player.FileInfos()[0].size, c.bytes);

        // The same path given twice yields two entries, so duplicates are kept.
        ASSERT_EQ(rig.player.LoadFileList(std::vector<std::string>{path, path}), 2);
        EXPECT_EQ(rig.player.FileInfos()[0].header.sizeMiB, c.namesMiB);
        // Loading by name keeps bytes but only the low 32 bits: 4 GiB + 3 MiB is stored as
        // 3145728.
        EXPECT_EQ(rig.player.FileInfos()[0].size, c.bytes & 0xFFFFFFFFu);

        ASSERT_EQ(rig.player.LoadFile(path), 0);
        EXPECT_EQ(rig.player.FileInfos()[0].header.sizeMiB, c.namesMiB);
        // A single file stores whole MiB here instead, so the field's unit depends on how the list
        // was loaded.
        EXPECT_EQ(rig.player.FileInfos()[0].size, c.namesMiB);
        rig.player.Stop();
    }
}

TEST(MediaPlayCtrlListTest, SingleFileWithOldHeaderLoadsNothing) {
    ScratchDir dir;
    auto old = SmallRecording(1, At(0));
    old.vendorHeaderLength = 12;
    WriteRecording(dir.File("old.avi"), old);
    TraceLog log(dir);
    PlayerRig rig;
    // An old header makes a single load fail outright, where a folder load merely passes over the
    // file.
    EXPECT_EQ(rig.player.LoadFile(dir.File("old.avi")), -1);
    EXPECT_TRUE(rig.player.FileInfos().empty());
    // A successful LoadFile also ends in the stopped state, so only the return value and the list
    // tell the two apart.
    EXPECT_EQ(rig.player.GetPlayState(), kStateStopped);
    EXPECT_NE(log.Text().find("MediaPlayCtrl::LoadFile - " + dir.File("old.avi") + " is Old KV AVI Header Format \n"),
              std::string::npos);
}

TEST(MediaPlayCtrlListTest, GpsTrackOfARange) {
    ScratchDir dir;
    auto first = SmallRecording(1, At(0));
    // The second sample, at frame 10, has status V and no position of its own.
    first.recording.gps = {{0, mkcard::GpsStatus::A, {25.5, 121.25, 36, 90}, At(0)},
                           {10, mkcard::GpsStatus::V, {}, At(0)}};
    auto second = SmallRecording(1, At(1));
    second.recording.gps = {{0, mkcard::GpsStatus::B, {-33.75, -70.5, 20, 180}, At(1)}};
    WriteRecording(dir.File("a.avi"), first);
    WriteRecording(dir.File("b.avi"), second);

    TraceLog log(dir);
    PlayerRig rig;
    ASSERT_EQ(rig.player.LoadFileList(dir.path().string()), 2);
    // The range reaches past the two listed recordings; the result is simply their samples in list
    // order, two from a.avi and one from b.avi.
    const auto entries = rig.player.GetGPSData(0, 3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].valid, 1);
    EXPECT_NEAR(entries[0].latitude, 25.5, 1e-4);
    EXPECT_NEAR(entries[0].longitude, 121.25, 1e-4);
    EXPECT_EQ(entries[1].timeKey, 10);
    EXPECT_EQ(entries[1].valid, 0);
    // A sample without a fix repeats the last known position exactly and is marked only by valid
    // being 0.
    EXPECT_DOUBLE_EQ(entries[1].latitude, entries[0].latitude);
    // 'B' samples carry no sign in the list rules.
    EXPECT_NEAR(entries[2].latitude, 33.75, 1e-4);
    EXPECT_NEAR(entries[2].longitude, 70.5, 1e-4);

    // With two recordings only indexes 0 and 1 exist; the index just past the end and a negative
    // one are both refused.
    EXPECT_FALSE(rig.player.OpenInfoCodec(2));
    EXPECT_FALSE(rig.player.OpenInfoCodec(-1));
    ASSERT_TRUE(rig.player.OpenInfoCodec(1));

    // A recording that no longer opens is passed over with a trace.
    std::filesystem::remove(dir.File("a.avi"));
    // The list still names both recordings, so index 0 fails to open and only the one sample of
    // b.avi remains.
    EXPECT_EQ(rig.player.GetGPSData(0, 2).size(), 1u);
    EXPECT_NE(log.Text().find("MediaPlayCtrl::GetGPSData - codec==NULL , index = 0 \n"), std::string::npos);

    // Without an owner the list still loads, but the track comes back empty although b.avi holds a
    // sample.
    MediaPlayCtrl ownerless(nullptr, nullptr);
    ASSERT_EQ(ownerless.LoadFileList(dir.path().string()), 1);
    EXPECT_TRUE(ownerless.GetGPSData(0, 1).empty());
}

// Four recordings of two groups, the one in slot 4 locked.
void WriteTwoGroups(mkcard::Card& card) {
    mkcard::RecordingSpec recording;
    recording.fps = 15;
    recording.frames = 15;
    recording.size = {160, 120};
    // Slot order, time order and group order all differ. By time alone the slots would run 2, 4,
    // 3, 1; grouped, they run 2, 3, 4, 1.
    const struct {
        int slot;
        mkcard::DateTime start;
        int group;
    } recordings[] = {{1, At(5), 7}, {2, At(1), 3}, {3, At(3), 3}, {4, At(2), 7}};
    for (const auto& r : recordings) {
        recording.start = r.start;
        recording.group = r.group;
        card.writeRecording(r.slot, recording);
    }
    card.setLock(4, 0x08);
}

class MediaPlayCtrlCardTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test gets a freshly written
    // card.
    TestCard card_{4, WriteTwoGroups};
};

TEST_F(MediaPlayCtrlCardTest, GroupsInTheOrderOfTheirEarliestRecording) {
    // The owner and the player keep references to the timeline, so it is declared first and
    // destroyed last.
    Timeline timeline;
    TestOwner owner(timeline);
    LoggingPlayer player(timeline, &owner, nullptr, card_.Reader());
    // Has to come before the load: with the card as source the path argument is ignored and all
    // four slots are listed.
    player.SetSourceKind(MediaPlayCtrl::kSourceCard);
    EXPECT_EQ(player.LoadFileList(std::string("ignored")), 4);
    // Group 3 starts at 08:01, group 7 at 08:02.
    EXPECT_EQ(ListedPaths(player), (std::vector<std::string>{"PICT0002", "PICT0003", "PICT0004", "PICT0001"}));
    EXPECT_EQ(PlayListPaths(player), player.GetFileList());
    const auto entries = card_.Reader().FileEntries();
    for (const KVFileInfo& r : player.FileInfos()) {
        // The digits after the four-letter prefix give the slot, counted from 1: PICT0004 is slot
        // 4 and entries[3].
        const int slot = std::stoi(r.path.substr(4));
        const DirFileEntry& entry = entries[static_cast<size_t>(slot - 1)];
        EXPECT_EQ(r.size, entry.SlotSize());
        EXPECT_EQ(r.header.slot, entry.ListPosition());
        // For card recordings the protection is the directory entry's attribute, so the lock set
        // on slot 4 shows up at list position 2.
        EXPECT_EQ(r.header.protection, entry.Attribute());
        EXPECT_EQ(r.header.totalFrames, 15u);
    }
    EXPECT_NE(player.FileInfos()[2].header.protection & 0x08, 0);

    // Card recordings play from the card.
    ASSERT_EQ(player.PlayIndex(2), 0);
    // Opening the entry has already shown one frame before Play is called.
    ASSERT_EQ(FramesOf(timeline.Entries()).size(), 1u);
    ASSERT_EQ(player.Play(), 0);
    ASSERT_TRUE(timeline.WaitForMessage(UM_PLAY_END));
    // The end message can arrive before the state changes, so the state is polled rather than read
    // once.
    ASSERT_TRUE(Eventually([&] { return player.GetPlayState() == kStatePaused; }));
    const auto frames = FramesOf(timeline.Entries());
    // The event counts from 1, so list index 2 is reported as 3.
    EXPECT_EQ(CountOf(timeline.Entries(), TimelineEntry::Event, kPlayEventIndex, 3), 1);
    // After playing to the end the player shows frame 0 again, so the last frame on the timeline
    // is the first of the recording.
    EXPECT_EQ(frames.back().value, 0);
}

}  // namespace
