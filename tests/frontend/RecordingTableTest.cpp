// The recording table: which recordings form a group, the continuous time
// line, and the texts of the group list.
#include "frontend/RecordingTable.h"

#include "app/Language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A recording starting `offset` seconds after 2024/05/14 12:00:00.
struct Rec {
    // InfoOf turns this into a time of day counted from 12:00:00, so it must stay below 43200 (12
    // hours) for the hour to stay under 24.
    int offset = 0;
    uint32_t frames = 60;  // at 30 frames per second: 2 s
    uint8_t fps = 30;
    // Sixteen bits wide on purpose: grouping compares the low byte alone, and wider values such as
    // 0x0107 and 0x0207 prove it.
    uint16_t group = 7;
    // Bits 0x02 and 0x08 each make a recording count as locked; 0x0A sets both.
    uint8_t protection = 0;
    uint8_t damage = 0;
    uint16_t sizeMiB = 10;
    uint8_t format = 2;
};

// Splits the offset into clock fields with integer division: 1000 gives hour 12 + 0, minute 1000 /
// 60 % 60 = 16 and second 40, the 12:16:40 that GroupRowTexts expects.
KVFileInfo InfoOf(const Rec& rec, int slot) {
    KVFileInfo info;
    const int second = rec.offset;
    info.header.startTime = RecordTime{24,
                                       5,
                                       14,
                                       static_cast<uint8_t>(12 + second / 3600),
                                       static_cast<uint8_t>(second / 60 % 60),
                                       static_cast<uint8_t>(second % 60)};
    info.header.totalFrames = rec.frames;
    info.header.framesPerSecond = rec.fps;
    info.header.group = rec.group;
    info.header.protection = rec.protection;
    info.header.damage = rec.damage;
    info.header.sizeMiB = rec.sizeMiB;
    info.header.pictureFormat = rec.format;
    info.header.slot = static_cast<uint8_t>(slot);
    info.path = "PICT" + std::to_string(slot);
    return info;
}

// Keeps the given order, since whether a recording continues a group depends on the one before it.
// Slots count from 1, so entry 0 has slot 1.
RecordingTable TableOf(const std::vector<Rec>& recs) {
    std::vector<KVFileInfo> list;
    for (size_t k = 0; k < recs.size(); ++k) list.push_back(InfoOf(recs[k], static_cast<int>(k) + 1));
    return RecordingTable(list);
}

// Gives one number per entry, so comparing the result with an expected vector also catches a
// missing or extra entry.
std::vector<int> GroupNumbers(const RecordingTable& table) {
    std::vector<int> numbers;
    for (const FileTableEntry& entry : table.Entries()) numbers.push_back(entry.groupNumber);
    return numbers;
}

// The group texts, such as "002 -Locked", depend on the global language, so each test runs in
// English and the earlier language is put back afterwards.
class RecordingTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_LanguageID.load();
        g_LanguageID = kLangEnglish;
    }
    void TearDown() override { g_LanguageID = saved_; }

private:
    LangId saved_ = 0;
};

// A default Rec lasts 60 / 30 = 2 s. {0} therefore ends at 2, a next start at 4 leaves a gap of 2
// s and continues the group, and a start at 5 leaves 3 s and opens a new one.
TEST_F(RecordingTableTest, GroupContinuationRules) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        std::vector<int> groups;
    };
    const Rec locked{.protection = 0x08};
    const Case cases[] = {
        {"2 s after the end continues", {{0}, {4}}, {0, 0}},
        {"3 s after the end starts a group", {{0}, {5}}, {0, 1}},
        {"overlapping start continues", {{0}, {1}}, {0, 0}},
        // 65 frames = 2.17 s: the end counts as 3 s, so 5 s after the start is 2 s after it.
        {"fractional length moves the end", {{.offset = 0, .frames = 65}, {5}}, {0, 0}},
        {"fractional length, 3 s after the moved end", {{.offset = 0, .frames = 65}, {6}}, {0, 1}},
        {"damaged recording starts a group", {{0}, {.offset = 2, .damage = 1}}, {0, 1}},
        {"recording after a damaged one may continue it", {{.offset = 0, .damage = 1}, {2}}, {0, 0}},
        {"locked after unlocked starts a group", {{0}, {.offset = 2, .protection = 0x02}}, {0, 1}},
        {"unlocked after locked starts a group", {{.offset = 0, .protection = 0x02}, {2}}, {0, 1}},
        {"locked by either flag continues a locked group", {locked, {.offset = 2, .protection = 0x02}}, {0, 0}},
        {"group byte change starts a group", {{0}, {.offset = 2, .group = 8}}, {0, 1}},
        {"only the low byte of the group number counts",
         {{.offset = 0, .group = 0x0107}, {.offset = 2, .group = 0x0207}},
         {0, 0}},
        {"three runs", {{0}, {2}, {100}, {102}, {.offset = 104, .damage = 1}}, {0, 0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordingTable table = TableOf(c.recs);
        EXPECT_EQ(GroupNumbers(table), c.groups);
        for (int k = 0; k < table.Size(); ++k) {
            const FileTableEntry& entry = table.Entry(k);
            // groupStart holds the entry's own index on the first entry of a group and 0 on the
            // others, not the index of the group's first entry. For the groups 0, 0, 1, 1, 2 of
            // "three runs" it reads 0, 0, 2, 0, 4.
            const bool starts = k == 0 || entry.groupNumber != table.Entry(k - 1).groupNumber;
            EXPECT_EQ(entry.groupStart, starts ? k : 0) << k;
        }
    }
}

TEST_F(RecordingTableTest, ContinuousTimeLine) {
    // Lengths: 2 s, 2.17 s (fraction 0.17 >= 0.1), 2.03 s (fraction 0.03), 2 s.
    const RecordingTable table = TableOf({{0}, {.offset = 3, .frames = 65}, {.offset = 6, .frames = 61}, {9}, {200}});
    // Times are compared relative to the first start, so the table below doesn't depend on how a
    // clock time is turned into a number.
    const int64_t t0 = table.Entry(0).startTime;
    struct Expected {
        int64_t start, end, lineStart, lineEnd;
    };
    // The recording's own fraction decides the step. Entry 1 (0.17) starts one second after line
    // end 2, at 3, and ends at 5. Entry 2 (0.03) starts right at 5, although the entry before it
    // had the larger fraction.
    const Expected expected[] = {
        {0, 2, 0, 2},  {3, 5, 3, 5},          // continuing with fraction >= 0.1: previous lineEnd + 1
        {6, 8, 5, 7},                         // fraction < 0.1: previous lineEnd
        {9, 11, 7, 9}, {200, 202, 200, 202},  // a new group keeps its own start
    };
    for (int k = 0; k < table.Size(); ++k) {
        const FileTableEntry& entry = table.Entry(k);
        SCOPED_TRACE(k);
        EXPECT_EQ(entry.startTime - t0, expected[k].start);
        // endTime is the start plus whole seconds: 65 frames from second 3 end at 5. The rounding
        // up to 3 s matters for grouping, not for this field.
        EXPECT_EQ(entry.endTime - t0, expected[k].end);
        EXPECT_EQ(entry.lineStart - t0, expected[k].lineStart);
        EXPECT_EQ(entry.lineEnd - t0, expected[k].lineEnd);
    }
    // 65 frames are two full seconds of 30 plus 5 frames, which leaves 5 / 30 of a second.
    EXPECT_NEAR(table.Entry(1).fraction, 5.0 / 30, 1e-9);
    EXPECT_NEAR(table.Entry(1).lengthSeconds, 65.0 / 30, 1e-9);
    EXPECT_EQ(table.Groups().size(), 2u);
}

// The values are positional, in the order of Rec's fields. The group 0x1234 has two different
// bytes, so the expected 0x34 shows that the low one is kept.
TEST_F(RecordingTableTest, EntryFieldsComeFromTheHeader) {
    const RecordingTable table = TableOf({{0, 90, 30, 0x1234, 0x0A, 0, 273, 5}});
    const FileTableEntry& entry = table.Entry(0);
    EXPECT_EQ(entry.attribute, 0x0A);
    EXPECT_TRUE(entry.IsLocked());
    EXPECT_EQ(entry.slot, 1);
    EXPECT_EQ(entry.sizeMiB, 273);
    EXPECT_EQ(entry.pictureFormat, 5);
    EXPECT_EQ(entry.groupByte, 0x34);
    EXPECT_EQ(entry.frames, 90u);
    EXPECT_EQ(table.Group(0).resolution, "2CH");
}

TEST_F(RecordingTableTest, GroupRowTexts) {
    // Group 1: three 1-minute recordings back to back, 91 MiB each.
    // Group 2: locked. Group 3: damaged. Group 4: locked and damaged (locked wins).
    // Group 5: shorter than a second. Group 6: ends before it starts.
    const RecordingTable table = TableOf({
        {0, 1800, 30, 7, 0, 0, 91, 1},
        {60, 1800, 30, 7, 0, 0, 91, 1},
        {120, 1800, 30, 7, 0, 0, 91, 1},
        {1000, 60, 30, 7, 0x02, 0, 5, 8},
        {2000, 60, 30, 7, 0, 1, 5, 6},
        {3000, 60, 30, 7, 0x08, 1, 5, 9},
        {4000, 20, 30, 9, 0, 0, 3, 3},
        {5010, 0, 30, 10, 0, 0, 3, 4},
        {5005, 30, 30, 10, 0, 0, 3, 4},
    });
    // The expected length and size follow from the entries. Group 1 runs from 0 to 120 + 60 = 180
    // s and adds up 3 * 91 = 273. Group 5 has 20 frames, under a second, so its length shows as
    // zero and its size as "1 MB" in spite of the 3 in the header.
    struct Expected {
        const char* id;
        RecordingGroup::Image image;
        const char* resolution;
        const char* length;
        const char* size;
        int first, count;
    };
    const Expected expected[] = {
        {"001", RecordingGroup::kNormal, "HD", "00:03:00", "273 MB", 0, 3},
        {"002 -Locked", RecordingGroup::kLocked, "Full HD", "00:00:02", "5 MB", 3, 1},
        {"003 -Damaged", RecordingGroup::kDamaged, "WVGA", "00:00:02", "5 MB", 4, 1},
        {"004 -Locked", RecordingGroup::kLocked, "", "00:00:02", "5 MB", 5, 1},
        {"005", RecordingGroup::kNormal, "NTSC", "00:00:00", "1 MB", 6, 1},
        {"006", RecordingGroup::kNormal, "PAL", "", "", 7, 2},
    };
    // Stops the test on a wrong group count, because the loop below indexes the table with the
    // positions of the expected rows.
    ASSERT_EQ(table.Groups().size(), std::size(expected));
    for (size_t g = 0; g < std::size(expected); ++g) {
        SCOPED_TRACE(g);
        const RecordingGroup& group = table.Group(static_cast<int>(g));
        EXPECT_EQ(group.id, expected[g].id);
        EXPECT_EQ(group.image, expected[g].image);
        EXPECT_EQ(group.resolution, expected[g].resolution);
        EXPECT_EQ(group.lengthText, expected[g].length);
        EXPECT_EQ(group.sizeText, expected[g].size);
        EXPECT_EQ(group.firstEntry, expected[g].first);
        EXPECT_EQ(group.entryCount, expected[g].count);
    }
    EXPECT_EQ(table.Group(0).startText, "2024/05/14 12:00:00");
    EXPECT_EQ(table.Group(1).startText, "2024/05/14 12:16:40");
    EXPECT_EQ(table.Group(0).lengthSeconds, 180);
    // The length is the last entry's end minus the first entry's start. The last one starts at
    // 5005 and lasts 1 s, so 5006 - 5010 = -4, which leaves the length and size texts empty.
    EXPECT_EQ(table.Group(5).lengthSeconds, -4);
    EXPECT_EQ(table.GridId(0), "G1-1");
    EXPECT_EQ(table.GridId(2), "G1-3");
    // Both numbers count from 1: entry 8 is the second entry of the sixth group, whose first entry
    // is 7.
    EXPECT_EQ(table.GridId(8), "G6-2");
}

// A length of 0 is valid and gives texts; a negative one gives empty texts. GroupSizeText takes
// the length first and then the size, so (-1, 273) is empty although the size is usable.
TEST_F(RecordingTableTest, LengthTextsAndOddHeaders) {
    EXPECT_EQ(GroupLengthText(0), "00:00:00");
    EXPECT_EQ(GroupLengthText(3 * 3600 + 25 * 60 + 7), "03:25:07");
    EXPECT_EQ(GroupLengthText(-1), "");
    EXPECT_EQ(GroupSizeText(0, 0), "1 MB");
    EXPECT_EQ(GroupSizeText(10, 273), "273 MB");
    EXPECT_EQ(GroupSizeText(-1, 273), "");

    // A header without a frame rate gives a recording of no length instead of a division by zero.
    const RecordingTable table = TableOf({{.offset = 0, .frames = 100, .fps = 0}});
    EXPECT_EQ(table.Entry(0).endTime, table.Entry(0).startTime);
    EXPECT_EQ(table.Entry(0).lengthSeconds, 0);
    EXPECT_TRUE(RecordingTable(std::vector<KVFileInfo>{}).Empty());
}

// Both lock bits are set at the start. Either one alone counts as locked, so clearing just one of
// them would still fail here.
TEST_F(RecordingTableTest, UnlockClearsTheProtectionFlags) {
    RecordingTable table = TableOf({{.offset = 0, .protection = 0x0A}});
    table.ClearLock(0);
    EXPECT_FALSE(table.Entry(0).IsLocked());
}

}  // namespace
