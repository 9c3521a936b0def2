// Job records from chosen recordings: which recordings a job offers, how
// consecutive choices merge, and the totals handed back.
#include "frontend/JobRecordBuilder.h"

#include "app/Language.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One recording: `offset` seconds after 2024/05/14 12:00:00, 2 s long.
KVFileInfo Recording(int offset, uint8_t protection = 0, uint8_t damage = 0) {
    // The hour is fixed at 12 and the offset is split into minutes and seconds, so it must stay
    // below 3600: 102 gives 12:01:42.
    KVFileInfo info;
    info.header.startTime =
        RecordTime{24, 5, 14, 12, static_cast<uint8_t>(offset / 60), static_cast<uint8_t>(offset % 60)};
    // 60 frames at 30 per second make the 2 seconds of length. Offsets that grow by 2 are
    // therefore back to back, and a larger step leaves a gap that starts a new group.
    info.header.totalFrames = 60;
    info.header.framesPerSecond = 30;
    info.header.protection = protection;
    info.header.damage = damage;
    info.header.sizeMiB = 20;
    return info;
}

// Group 0: positions 0-4, back to back. Group 1: positions 5-7, locked.
// Group 2: position 8 damaged, 9 continuing it. Groups 3 and 4: positions
// 10 and 11, damaged. Slot bytes are position + 100, paths "REC<position>".
RecordingTable SampleTable() {
    std::vector<KVFileInfo> list;
    for (int k = 0; k < 5; ++k) list.push_back(Recording(2 * k));
    for (int k = 0; k < 3; ++k) list.push_back(Recording(100 + 2 * k, 0x08));
    list.push_back(Recording(200, 0, 1));
    // Starts exactly where the damaged recording before it ends, so it joins that group although
    // it is whole itself.
    list.push_back(Recording(202));
    list.push_back(Recording(300, 0, 1));
    // Follows without a gap too, but a damaged recording starts its own group.
    list.push_back(Recording(302, 0, 1));
    for (size_t k = 0; k < list.size(); ++k) {
        // Slots are shifted by 100 so that a slot used in place of a list position, or the
        // reverse, can't pass by chance.
        list[k].header.slot = static_cast<uint8_t>(100 + k);
        list[k].path = "REC" + std::to_string(k);
    }
    return RecordingTable(list);
}

// The part of a job record that each case spells out. Summary checks the rest, so the expected
// lists stay short.
struct RecordSpec {
    int skip;
    int count;
    std::string path;

    bool operator==(const RecordSpec&) const = default;
};

// Stands in the same anonymous namespace as RecordSpec, because GoogleTest looks for it there.
void PrintTo(const RecordSpec& spec, std::ostream* out) {
    *out << "{skip " << spec.skip << ", count " << spec.count << ", " << spec.path << "}";
}

// The records in short; each must name the recordings of its run by
// identity (slot byte, path, start time), in order.
std::vector<RecordSpec> Summary(const RecordingTable& table, const JobRecordBatch& batch) {
    std::vector<RecordSpec> records;
    for (const JobRecord& record : batch.records) {
        EXPECT_EQ(record.listPosition, record.skip);
        EXPECT_EQ(record.firstSlot, 100 + record.skip);
        EXPECT_EQ(record.recordings.size(), static_cast<size_t>(record.count));
        for (size_t k = 0; k < record.recordings.size(); ++k) {
            const int position = record.skip + static_cast<int>(k);
            // The expected identity is worked out from the position alone: a run that starts at 3
            // with two recordings must hold slots 103 and 104 and paths REC3 and REC4.
            EXPECT_EQ(record.recordings[k], (JobRecording{100 + position, "REC" + std::to_string(position),
                                                          table.Entry(position).recordedStart}));
        }
        records.push_back({record.skip, record.count, record.Path()});
    }
    return records;
}

TEST(JobCandidates, RecordingsEachJobOffers) {
    RecordingTable table = SampleTable();
    // The positions below depend on this grouping, so the test stops here if the sample table
    // splits differently.
    ASSERT_EQ(table.Groups().size(), 5u);
    ASSERT_EQ(table.Group(2).entryCount, 2);
    table.ClearLock(5);  // an earlier unlock: the group's first recording is no longer locked

    EXPECT_EQ(JobCandidates(table, GroupJob::kBackup, 0), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(JobCandidates(table, GroupJob::kKml, 1), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(JobCandidates(table, GroupJob::kDelete, 2), (std::vector<int>{8, 9}));
    // Unlock offers recordings by their own lock, so 5 is left out after ClearLock. The KML job
    // above still offers it, since it takes the whole group.
    EXPECT_EQ(JobCandidates(table, GroupJob::kUnlock, 1), (std::vector<int>{6, 7}));
    EXPECT_EQ(JobCandidates(table, GroupJob::kUnlock, 0), (std::vector<int>{}));
    // Repair ignores the group and collects damaged recordings from the whole table. Position 9 is
    // missing because it merely continues a damaged one.
    EXPECT_EQ(JobCandidates(table, GroupJob::kRepair, -1), (std::vector<int>{8, 10, 11}));
    // For the other jobs -1 names no group, and 5 is one past the last; both give an empty list
    // and no failure.
    EXPECT_EQ(JobCandidates(table, GroupJob::kBackup, -1), (std::vector<int>{}));
    EXPECT_EQ(JobCandidates(table, GroupJob::kBackup, 5), (std::vector<int>{}));
}

TEST(BuildJobRecords, ConsecutiveChoicesMergeOutsideRepair) {
    g_LanguageID = kLangEnglish;
    const RecordingTable table = SampleTable();
    const std::string first = "/backup/F2024-05-14-12-00-00";
    struct Case {
        const char* what;
        GroupJob job;
        std::vector<int> chosen;
        std::vector<RecordSpec> records;
        int64_t progress;
        int returnPosition;  // from 2
    };
    // Neighbouring positions merge into one record named after the start of its first recording,
    // so 0, 1, 3 gives a run of two and a run of one. Progress comes to 2 for each chosen
    // recording, merged or not. The return position drops by one for each choice at or before it:
    // from 2, choosing 0 to 4 gives -1, choosing 0, 1, 3 gives 0, and choosing 4 leaves 2.
    const Case cases[] = {
        {"a whole group of five", GroupJob::kBackup, {0, 1, 2, 3, 4}, {{0, 5, first}}, 10, -1},
        {"rows 1, 2 and 4",
         GroupJob::kBackup,
         {0, 1, 3},
         {{0, 2, first}, {3, 1, "/backup/F2024-05-14-12-00-06"}},
         6,
         0},
        {"delete rows 2, 4 and 5",
         GroupJob::kDelete,
         {1, 3, 4},
         {{1, 1, "/backup/F2024-05-14-12-00-02"}, {3, 2, "/backup/F2024-05-14-12-00-06"}},
         6,
         1},
        {"KML of one recording", GroupJob::kKml, {4}, {{4, 1, "/backup/F2024-05-14-12-00-08"}}, 2, 2},
        {"unlock of two locked recordings", GroupJob::kUnlock, {6, 7}, {{6, 2, "/backup/F2024-05-14-12-01-42"}}, 4, 2},
        // A repair names the damaged recording itself, never merged with the next one.
        {"repair",
         GroupJob::kRepair,
         {8, 10, 11},
         {{8, 1, "/backup/F2024-05-14-12-03-20"},
          {10, 1, "/backup/F2024-05-14-12-05-00"},
          {11, 1, "/backup/F2024-05-14-12-05-02"}},
         6,
         2},
        {"nothing chosen", GroupJob::kBackup, {}, {}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JobRecordBatch batch = BuildJobRecords(table, c.job, c.chosen, "/backup/", 2);
        EXPECT_EQ(Summary(table, batch), c.records);
        EXPECT_EQ(batch.progressTotal, c.progress);
        EXPECT_EQ(batch.returnPosition, c.returnPosition);
        EXPECT_TRUE(batch.error.empty());
        // Just the unlock job hands back the positions whose locks are to be cleared; for the
        // others the list stays empty.
        EXPECT_EQ(batch.unlocked, c.job == GroupJob::kUnlock ? c.chosen : std::vector<int>{});
    }
}

TEST(BuildJobRecords, AKmlTrackIsTitledWithTheTablesGroupNumber) {
    const RecordingTable table = SampleTable();
    const int chosen[] = {5, 6};
    const JobRecordBatch kml = BuildJobRecords(table, GroupJob::kKml, chosen, "/k/", 0);
    ASSERT_EQ(kml.records.size(), 1u);
    // The table counts groups from 0 and the title from 1, so positions 5 and 6 in group 1 are
    // titled Group 2. The time is that of the run's first recording.
    EXPECT_EQ(kml.records[0].Name(), "Group 2 2024/05/14 12:01:40") << "not by the recorder's group field (0 for all)";
    // The title belongs to KML tracks; a backup of the same recordings has none.
    EXPECT_EQ(BuildJobRecords(table, GroupJob::kBackup, chosen, "/k/", 0).records.at(0).Name(), "");
}

TEST(BuildJobRecords, FolderPaths) {
    const RecordingTable table = SampleTable();
    const int chosen[] = {0};
    // A slash is added when the folder lacks one and not doubled when it is there. Characters
    // outside ASCII pass through unchanged.
    EXPECT_EQ(BuildJobRecords(table, GroupJob::kBackup, chosen, "/media/out", 0).records.at(0).Path(),
              "/media/out/F2024-05-14-12-00-00");
    EXPECT_EQ(BuildJobRecords(table, GroupJob::kBackup, chosen, "/media/übersicht/", 0).records.at(0).Path(),
              "/media/übersicht/F2024-05-14-12-00-00");

    // 233 + 1 + 20 = 254 units do not fit the 253 a record holds; one less does.
    const JobRecordBatch tooLong = BuildJobRecords(table, GroupJob::kBackup, chosen, "/" + std::string(232, 'a'), 0);
    // A path that is too long yields an error text and no record at all, instead of a shortened
    // name.
    EXPECT_TRUE(tooLong.records.empty());
    EXPECT_NE(tooLong.error.find("does not fit"), std::string::npos);
    // The failed batch leaves the return position alone; with success, choosing 0 would have
    // lowered it to -1.
    EXPECT_EQ(tooLong.returnPosition, 0);
    // The name F2024-05-14-12-00-00 takes 20 units, so 232 + 1 + 20 = 253 just fits.
    EXPECT_EQ(BuildJobRecords(table, GroupJob::kBackup, chosen, "/" + std::string(231, 'a'), 0).records.size(), 1u);
}

}  // namespace
