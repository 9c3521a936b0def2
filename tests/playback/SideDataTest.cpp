// GPS and G-sensor conversion, folder scan, folder names and play order.
#include "playback/RecordingList.h"
#include "playback/RecordingSideData.h"
#include "PlaybackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace {

using playback_test::ScratchDir;

struct RawGps {
    uint16_t key = 0;
    char status = 'A';
    uint16_t latWhole = 0, latFraction = 0;
    uint8_t latDigits = 0;
    char latHemisphere = 'N';
    uint16_t lonWhole = 0, lonFraction = 0;
    uint8_t lonDigits = 0;
    char lonHemisphere = 'E';
    uint16_t speedWhole = 0;
    uint8_t speedFraction = 0, speedDigits = 0;
    uint16_t course = 0;
};

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> Block(const std::vector<RawGps>& samples) {
    std::vector<uint8_t> out;
    for (const RawGps& s : samples) {
        const size_t base = out.size();
        out.resize(base + 32);
        std::vector<uint8_t> b(32);
        Put16(b, 0, s.key);
        b[2] = static_cast<uint8_t>(s.status);
        Put16(b, 3, s.latWhole);
        Put16(b, 5, s.latFraction);
        b[7] = s.latDigits;
        b[8] = static_cast<uint8_t>(s.latHemisphere);
        Put16(b, 9, s.lonWhole);
        Put16(b, 11, s.lonFraction);
        b[13] = s.lonDigits;
        b[14] = static_cast<uint8_t>(s.lonHemisphere);
        Put16(b, 15, s.speedWhole);
        b[17] = s.speedFraction;
        b[18] = s.speedDigits;
        Put16(b, 19, s.course);
        std::copy(b.begin(), b.end(), out.begin() + static_cast<long>(base));
    }
    return out;
}

std::vector<GpsValEntry> Convert(const std::vector<RawGps>& samples, GpsRules rules) {
    std::vector<GpsValEntry> out;
    GpsValEntry scratch;
    AppendGpsEntries(Block(samples), rules, scratch, out);
    return out;
}

// 2503.5000 S, 12130.2500 W, 10.5 knots, course 270.
const RawGps kSouthWest{12, 'A', 2503, 5000, 4, 'S', 12130, 2500, 4, 'W', 10, 5, 1, 270};

TEST(GpsConversionTest, DegreesMinutesKnotsAndHemispheres) {
    const auto entries = Convert({kSouthWest}, GpsRules::List);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].timeKey, 12);
    EXPECT_EQ(entries[0].valid, 1);
    EXPECT_DOUBLE_EQ(entries[0].latitude, -(25 + 3.5 / 60));
    EXPECT_DOUBLE_EQ(entries[0].longitude, -(121 + 30.25 / 60));
    EXPECT_DOUBLE_EQ(entries[0].speed, 10.5 * 1.852);
    EXPECT_DOUBLE_EQ(entries[0].heading, 270);
}

TEST(GpsConversionTest, NoFixKeepsThePreviousPosition) {
    RawGps noFix;
    noFix.key = 13;
    noFix.status = 'V';
    RawGps unknown;
    unknown.key = 99;
    unknown.status = 'X';
    const auto entries = Convert({kSouthWest, noFix, unknown}, GpsRules::List);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].timeKey, 13);
    EXPECT_EQ(entries[1].valid, 0);
    EXPECT_DOUBLE_EQ(entries[1].latitude, entries[0].latitude);
    EXPECT_DOUBLE_EQ(entries[1].speed, entries[0].speed);
    // An unknown status appends the scratch entry as it is.
    EXPECT_EQ(entries[2], entries[1]);
}

TEST(GpsConversionTest, DecimalSamplesByRules) {
    const RawGps decimal{5, 'B', 25, 125, 3, 'S', 121, 5, 1, 'W', 40, 2, 1, 90};
    RawGps minutesKmh = kSouthWest;
    minutesKmh.status = 'C';
    struct Case {
        GpsRules rules;
        double latitude, longitude;
        size_t entries;
    };
    for (const Case c : {Case{GpsRules::List, 25.125, 121.5, 2}, Case{GpsRules::Playback, -25.125, -121.5, 2}}) {
        const auto entries = Convert({decimal, minutesKmh}, c.rules);
        ASSERT_EQ(entries.size(), c.entries);
        EXPECT_DOUBLE_EQ(entries[0].latitude, c.latitude);
        EXPECT_DOUBLE_EQ(entries[0].longitude, c.longitude);
        EXPECT_DOUBLE_EQ(entries[0].speed, 40.2);
        if (c.rules == GpsRules::List) {
            // 'C' is not a list status: the 'B' values stay.
            EXPECT_EQ(entries[1], entries[0]);
        } else {
            EXPECT_DOUBLE_EQ(entries[1].latitude, -(25 + 3.5 / 60));
            EXPECT_DOUBLE_EQ(entries[1].speed, 10.5);
        }
    }
    // A partial trailing sample is not read.
    std::vector<uint8_t> block = Block({decimal});
    block.resize(block.size() + 31);
    std::vector<GpsValEntry> out;
    GpsValEntry scratch;
    AppendGpsEntries(block, GpsRules::List, scratch, out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(GSensorScalingTest, GainsAndClamp) {
    std::vector<uint8_t> block(16);
    Put16(block, 0, 7);
    Put16(block, 2, 100);
    Put16(block, 4, static_cast<uint16_t>(-100));
    Put16(block, 6, 1000);
    Put16(block, 8, 8);
    Put16(block, 10, static_cast<uint16_t>(-2000));
    block.push_back(1);  // a partial sample
    const auto points = ScaleGSensorSamples(block, {10, 0, 20});
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (GSensorPoint{7, 150, -100, 1024}));
    EXPECT_EQ(points[1], (GSensorPoint{8, -1024, 0, 0}));
}

TEST(RecordingListTest, ScanFolderTakesAviFilesInAnyCase) {
    ScratchDir dir;
    for (const char* name : {"a.avi", "B.AVI", "c.Avi", "d.txt", "e.avi.bak"}) std::ofstream(dir.File(name)) << "12345";
    std::filesystem::create_directory(dir.File("folder.avi"));
    auto files = ScanFolder(dir.path().string());
    std::vector<std::string> names;
    for (const ListFileInfo& f : files) {
        names.push_back(std::filesystem::path(f.path).filename().string());
        EXPECT_EQ(f.size, 5u);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.AVI", "a.avi", "c.Avi"}));
    EXPECT_TRUE(ScanFolder(dir.File("missing")).empty());
}

TEST(RecordingListTest, FolderNames) {
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case c : {Case{"/media/card/DCIM", true}, Case{"/media/a.b/clips", true}, Case{"C:\\clips", true},
                         Case{"/media/card/PICT0001.AVI", false}, Case{"clip", false}, Case{"/a/b.c/", true}}) {
        EXPECT_EQ(NamesFolder(c.name), c.folder) << c.name;
    }
}

KVFileInfo Record(const std::string& path, RecordTime start, uint16_t group) {
    KVFileInfo r;
    r.path = path;
    r.header.startTime = start;
    r.header.group = group;
    return r;
}

TEST(RecordingListTest, GroupOfTheEarliestRecordingComesFirst) {
    const RecordTime t1{24, 5, 17, 8, 0, 0}, t2{24, 5, 17, 8, 1, 0}, t3{24, 5, 17, 8, 2, 0}, t4{24, 5, 18, 0, 0, 0};
    const auto ordered = SortAndGroup(
        {Record("g7-late", t4, 7), Record("g3-b", t3, 3), Record("g7-early", t2, 7), Record("g3-a", t1, 3)});
    std::vector<std::string> paths;
    for (const KVFileInfo& r : ordered) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"g3-a", "g3-b", "g7-early", "g7-late"}));
    EXPECT_LT(StartTimeValue(t1), StartTimeValue(t2));
    EXPECT_EQ(StartTimeValue(t2) - StartTimeValue(t1), 60);
}

// Three groups whose recordings take turns in time, two of them with three
// or more recordings, one reaching into the next day at an earlier hour:
// whatever order the source gives them in, the groups come in the order of
// their earliest recording and each group in time order.
TEST(RecordingListTest, InterleavedGroupsKeepTimeOrderWithinEachGroupWhateverTheInputOrder) {
    const std::vector<KVFileInfo> records = {
        Record("g2-1", {24, 5, 17, 8, 0, 0}, 2), Record("g5-1", {24, 5, 17, 8, 1, 0}, 5),
        Record("g1-1", {24, 5, 17, 8, 2, 0}, 1), Record("g2-2", {24, 5, 17, 8, 3, 0}, 2),
        Record("g5-2", {24, 5, 17, 8, 4, 0}, 5), Record("g1-2", {24, 5, 17, 8, 5, 0}, 1),
        Record("g2-3", {24, 5, 17, 8, 6, 0}, 2), Record("g5-3", {24, 5, 17, 8, 7, 0}, 5),
        Record("g2-4", {24, 5, 18, 7, 0, 0}, 2),
    };
    const std::vector<std::string> expected = {"g2-1", "g2-2", "g2-3", "g2-4", "g5-1", "g5-2", "g5-3", "g1-1", "g1-2"};
    std::vector<std::vector<KVFileInfo>> inputs = {records, {records.rbegin(), records.rend()}};
    std::mt19937 random(18);
    for (int i = 0; i < 40; ++i) {
        std::vector<KVFileInfo> shuffled = records;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        inputs.push_back(std::move(shuffled));
    }
    for (const std::vector<KVFileInfo>& input : inputs) {
        std::string given;
        for (const KVFileInfo& r : input) given += r.path + " ";
        std::vector<std::string> paths;
        for (const KVFileInfo& r : SortAndGroup(input)) paths.push_back(r.path);
        EXPECT_EQ(paths, expected) << "given " << given;
    }
}

}  // namespace
