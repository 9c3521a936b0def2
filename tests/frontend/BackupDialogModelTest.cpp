// The Backup dialog model: its modes and their texts, the rows of each
// mode, the size estimate and select-all, and the job request of the main
// button.
#include "frontend/BackupDialogModel.h"

#include "frontend/ModelTestTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace model_test;

namespace {

// Group 0: positions 0-4, sizes 10, 20, 0, 0, 7 MiB. Group 1: 5-7, locked.
// Group 2: 8 damaged, 9 continuing it. Groups 3 and 4: 10 and 11, damaged.
RecordingTable SampleTable() {
    // The first number of a recording is its start in seconds after 2024/05/14 12:00:00: 100 shows
    // as 12:01:40, 200 as 12:03:20 and 300 as 12:05:00. Recordings last two seconds, so the one at
    // 202 follows the one at 200 without a gap. The expected texts and file names in the tests
    // below depend on these numbers.
    std::vector<Recording> recordings = Joined({BackToBack(0, 5), BackToBack(100, 3, 0x08)});
    const uint16_t sizes[] = {10, 20, 0, 0, 7};
    // Only group 0 gets sizes of its own; the other recordings keep the 10 MiB that the row tests
    // expect.
    for (int k = 0; k < 5; ++k) recordings[static_cast<size_t>(k)].sizeMiB = sizes[k];
    recordings.push_back({200, 2, 0, 1});
    recordings.push_back({202});
    recordings.push_back({300, 2, 0, 1});
    recordings.push_back({302, 2, 0, 1});
    return RecordingTable(ListOf(recordings));
}

// The parts of a dialog row that the tests compare as a whole. The size is empty where the dialog
// knows none, as for damaged recordings in repair mode. The start text is left out and checked
// separately.
struct RowSpec {
    int position;
    std::string id;
    RowImage image;
    std::string end;
    std::optional<double> size;

    bool operator==(const RowSpec&) const = default;
};

// GoogleTest finds this function through the argument's namespace and uses it to print rows when a
// comparison fails.
void PrintTo(const RowSpec& row, std::ostream* out) {
    *out << "{" << row.position << ", " << row.id << ", image " << static_cast<int>(row.image) << ", " << row.end
         << ", size " << (row.size ? std::to_string(*row.size) : "none") << "}";
}

std::vector<RowSpec> RowsOf(const BackupDialogModel& dialog) {
    std::vector<RowSpec> rows;
    for (const BackupRow& row : dialog.Rows())
        rows.push_back({row.position, row.id, row.image, row.endText, row.sizeMiB});
    return rows;
}

// A job record as "skip+count path".
std::vector<std::string> RecordsOf(const CardJobRequest& request) {
    std::vector<std::string> records;
    for (const JobRecord& record : request.records) {
        // The sample table's slots begin at 100, so a record for position 6 must name slot 106.
        // The check sits here so that each test reading records through this helper makes it too.
        EXPECT_EQ(record.firstSlot, 100 + record.skip);
        records.push_back(std::to_string(record.skip) + "+" + std::to_string(record.count) + " " + record.Path());
    }
    return records;
}

// The numbers are row indexes in the dialog, not positions in the table: with group 1 shown for
// deletion, row 0 is position 5.
void CheckRows(BackupDialogModel& dialog, const std::vector<int>& rows) {
    for (const int row : rows) dialog.SetChecked(row, true);
}

}  // namespace

TEST(BackupDialogModel, ModesAndTheirTexts) {
    // The expected captions and buttons are the English ones, so the language is fixed for the
    // length of the test.
    const ScopedLanguage english(kLangEnglish);
    struct Case {
        CardJobFlags flags;
        BackupMode mode;
        std::string caption;
        std::string button;
        std::string selectAll;
        bool sizeShown;
        std::string size;
    };
    // From the third case on, each sets two flags to show which one wins: unlock over KML, delete
    // over unlock, repair over delete. The sizes are those of a dialog just opened with nothing
    // checked, where repair already shows a question mark because its recordings have no known
    // size.
    const Case cases[] = {
        {{}, BackupMode::kBackup, "BackUp", "SaveFile", "SaveAll", true, "0   MB"},
        {{.kmlPending = true}, BackupMode::kKml, "Output KML", "Output KML", "All output", false, ""},
        {{.unlockPending = true, .kmlPending = true},
         BackupMode::kUnlock,
         "UnLock",
         "UnLock",
         "UnLock All",
         true,
         "0   MB"},
        {{.deletePending = true, .unlockPending = true},
         BackupMode::kDelete,
         "Delete",
         "Delete",
         "Delete all",
         true,
         "0   MB"},
        {{.repairFromToolBox = true, .deletePending = true},
         BackupMode::kRepair,
         "Repair",
         "Repair",
         "Repair all",
         true,
         "?   MB"},
    };
    const RecordingTable table = SampleTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(BackupModeFor(c.flags), c.mode);
        const BackupDialogModel dialog(table, c.mode, 0);
        EXPECT_EQ(dialog.Caption(), c.caption);
        EXPECT_EQ(dialog.MainButtonText(), c.button);
        EXPECT_EQ(dialog.SelectAllText(), c.selectAll);
        EXPECT_EQ(dialog.SizeLabelShown(), c.sizeShown);
        // KML mode hides the size label, so its text is left unchecked there.
        if (c.sizeShown) {
            EXPECT_EQ(dialog.SizeText(), c.size);
        }
    }
}

TEST(BackupDialogModel, RowsOfEachMode) {
    RecordingTable table = SampleTable();
    table.ClearLock(5);  // an earlier unlock: group 1 starts with an unlocked recording
    const std::string end0 = "2024/05/14 12:00:02";
    const std::string unknown = "??: ??: ??";
    struct Case {
        BackupMode mode;
        int group;
        std::vector<RowSpec> rows;
    };
    // Ids count from 1: the second recording of group 0 is G1-2. Delete keeps the unlocked
    // position 5 in the list, while unlock leaves it out and position 6 moves up to G2-1. Repair
    // rows carry only the group number, so position 8 in group 2 is "3"; position 9 is missing
    // there because it is not damaged itself. The last case names a group past the end of the
    // table and gets no rows.
    const Case cases[] = {
        {BackupMode::kBackup,
         0,
         {{0, "G1-1", RowImage::kNormal, end0, 10},
          {1, "G1-2", RowImage::kNormal, "2024/05/14 12:00:04", 20},
          {2, "G1-3", RowImage::kNormal, "2024/05/14 12:00:06", 0},
          {3, "G1-4", RowImage::kNormal, "2024/05/14 12:00:08", 0},
          {4, "G1-5", RowImage::kNormal, "2024/05/14 12:00:10", 7}}},
        {BackupMode::kDelete,
         1,
         {{5, "G2-1", RowImage::kNormal, "2024/05/14 12:01:42", 10},
          {6, "G2-2", RowImage::kLocked, "2024/05/14 12:01:44", 10},
          {7, "G2-3", RowImage::kLocked, "2024/05/14 12:01:46", 10}}},
        // Only the locked recordings, numbered from 1.
        {BackupMode::kUnlock,
         1,
         {{6, "G2-1", RowImage::kLocked, "2024/05/14 12:01:44", 10},
          {7, "G2-2", RowImage::kLocked, "2024/05/14 12:01:46", 10}}},
        {BackupMode::kKml,
         2,
         {{8, "G3-1", RowImage::kNormal, "2024/05/14 12:03:22", 10},
          {9, "G3-2", RowImage::kNormal, "2024/05/14 12:03:24", 10}}},
        // Every damaged recording of the table, whatever the current group.
        {BackupMode::kRepair,
         0,
         {{8, "3", RowImage::kNormal, unknown, std::nullopt},
          {10, "4", RowImage::kNormal, unknown, std::nullopt},
          {11, "5", RowImage::kNormal, unknown, std::nullopt}}},
        {BackupMode::kBackup, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", group " << c.group);
        const BackupDialogModel dialog(table, c.mode, c.group);
        // This holds for group 7 as well: a group number that does not exist gives an empty
        // dialog, and only a missing group (-1) ends it.
        EXPECT_FALSE(dialog.EndsAtOnce());
        EXPECT_EQ(RowsOf(dialog), c.rows);
    }
    const BackupDialogModel backup(table, BackupMode::kBackup, 0);
    EXPECT_EQ(backup.Rows().at(0).startText, "2024/05/14 12:00:00");
}

TEST(BackupDialogModel, WithoutAGroupTheDialogEnds) {
    const RecordingTable table = SampleTable();
    // A group of -1 stands for no current group. Backup then ends with a message.
    const BackupDialogModel backup(table, BackupMode::kBackup, -1);
    EXPECT_TRUE(backup.EndsAtOnce());
    EXPECT_EQ(backup.OpeningMessage(), user_message::kNoCurrentGroup);
    EXPECT_TRUE(backup.Rows().empty());
    // Repair ends as well, although its rows do not depend on the group, but it does so without a
    // message.
    const BackupDialogModel repair(table, BackupMode::kRepair, -1);
    EXPECT_TRUE(repair.EndsAtOnce());
    EXPECT_EQ(repair.OpeningMessage(), std::nullopt);
}

TEST(BackupDialogModel, SizeEstimateAndSelectAll) {
    const RecordingTable table = SampleTable();
    BackupDialogModel dialog(table, BackupMode::kBackup, 0);
    struct Step {
        const char* what;
        int row;  // -1: the select-all box
        bool checked;
        std::string size;
        bool selectAll;
    };
    // The steps run on one dialog, so each expected size depends on the steps before it. Checking
    // 10 and 20 gives 30, and taking the 10 away leaves 20. With nothing checked the text is a
    // question mark, not the 0 of a dialog just opened. Recordings of 0 MiB show as 1, and two of
    // them still show 1. Selecting everything gives 10 + 20 + 0 + 0 + 7 = 37, and unchecking row 4
    // takes off its 7.
    const Step steps[] = {
        {"check 10 MiB", 0, true, "10  MB", false},
        {"check 20 MiB", 1, true, "30  MB", false},
        {"uncheck 10 MiB", 0, false, "20  MB", false},
        {"uncheck the last", 1, false, "?   MB", false},
        {"check 0 MiB", 2, true, "1  MB", false},
        {"check another 0 MiB", 3, true, "1  MB", false},
        {"select all", -1, true, "37  MB", true},
        {"unchecking a row clears select-all", 4, false, "30  MB", false},
        {"select all again", -1, true, "37  MB", true},
        {"unselect all", -1, false, "?   MB", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.row < 0)
            dialog.SelectAll(step.checked);
        else
            dialog.SetChecked(step.row, step.checked);
        EXPECT_EQ(dialog.SizeText(), step.size);
        EXPECT_EQ(dialog.SelectAllChecked(), step.selectAll);
    }

    BackupDialogModel repair(table, BackupMode::kRepair, 0);
    // A checked row without a known size adds nothing to the estimate, so the question mark stays.
    repair.SetChecked(1, true);
    EXPECT_EQ(repair.SizeText(), "?   MB");
}

TEST(BackupDialogModel, MainButtonMakesOneRecordPerRun) {
    RecordingTable table = SampleTable();
    // With position 5 unlocked, the unlock dialog for group 1 starts at position 6, so its rows 0
    // and 1 become the record "6+2".
    table.ClearLock(5);
    const std::string folder = "/backup/";
    struct Case {
        const char* what;
        BackupMode mode;
        int group;
        std::vector<int> rows;
        std::vector<std::string> records;
        int64_t progressTotal;
        double step;
        int channelMask;
        int returnPosition;  // from 2
        std::vector<int> unlocked;
    };
    // Neighbouring checked positions merge into one record named after the start of its first
    // recording: rows 0, 1 and 3 give "0+2" and "3+1", the second named for 12:00:06. The progress
    // total is two seconds per recording, so five give 10. A backup's step is one over that total
    // (1/10). Delete and unlock take one over the recordings (1/3 for three), KML and repair one
    // over twice the records (1/4 for two).
    const Case cases[] = {
        {"a group of five, all checked",
         BackupMode::kBackup,
         0,
         {0, 1, 2, 3, 4},
         {"0+5 /backup/F2024-05-14-12-00-00"},
         10,
         0.1,
         3,
         -1,
         {}},
        {"rows 1, 2 and 4",
         BackupMode::kBackup,
         0,
         {0, 1, 3},
         {"0+2 /backup/F2024-05-14-12-00-00", "3+1 /backup/F2024-05-14-12-00-06"},
         6,
         1.0 / 6,
         3,
         0,
         {}},
        {"delete after the return position",
         BackupMode::kDelete,
         1,
         {0, 1, 2},
         {"5+3 /backup/F2024-05-14-12-01-40"},
         6,
         1.0 / 3,
         0,
         2,
         {}},
        {"unlock of the locked rows",
         BackupMode::kUnlock,
         1,
         {0, 1},
         {"6+2 /backup/F2024-05-14-12-01-42"},
         4,
         0.5,
         0,
         2,
         {6, 7}},
        {"KML", BackupMode::kKml, 2, {0, 1}, {"8+2 /backup/F2024-05-14-12-03-20"}, 4, 0.5, 0, 2, {}},
        // The damaged recordings themselves, never merged.
        {"repair",
         BackupMode::kRepair,
         0,
         {0, 1},
         {"8+1 /backup/F2024-05-14-12-03-20", "10+1 /backup/F2024-05-14-12-05-00"},
         4,
         0.25,
         0,
         2,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackupDialogModel dialog(table, c.mode, c.group);
        CheckRows(dialog, c.rows);
        // The return position starts at 2 and drops by one for each checked position from 0 to 2.
        // Checking 0 to 4 gives 2 - 3 = -1, and checking 0, 1 and 3 gives 2 - 2 = 0. The rows of
        // the later groups lie behind it and leave it at 2.
        const CardJobRequest request = dialog.Confirm(folder, 2);
        EXPECT_EQ(request.outcome, CardJobRequest::Outcome::kStart);
        EXPECT_EQ(request.job, JobOf(c.mode));
        EXPECT_EQ(RecordsOf(request), c.records);
        EXPECT_EQ(request.progressTotal, c.progressTotal);
        EXPECT_DOUBLE_EQ(request.progressStep, c.step);
        EXPECT_EQ(request.channelMask, c.channelMask);
        EXPECT_EQ(request.returnPosition, c.returnPosition);
        // Only an unlock fills this list, with table positions such as 6 and 7 and not with row
        // numbers.
        EXPECT_EQ(request.unlocked, c.unlocked);
        EXPECT_EQ(request.message, std::nullopt);
    }
}

TEST(BackupDialogModel, NothingCheckedRefusedAndNotAccepted) {
    const RecordingTable table = SampleTable();
    BackupDialogModel dialog(table, BackupMode::kDelete, 0);
    // With no row checked there is no job, and the return position comes back as it was given.
    const CardJobRequest none = dialog.Confirm("/backup/", 3);
    EXPECT_EQ(none.outcome, CardJobRequest::Outcome::kNoJob);
    EXPECT_TRUE(none.records.empty());
    EXPECT_EQ(none.returnPosition, 3);

    // A folder whose output paths do not fit a job record.
    dialog.SetChecked(0, true);
    // A refused request carries no records and leaves the return position at 3, although a row
    // before it is checked.
    const CardJobRequest refused = dialog.Confirm("/" + std::string(240, 'a'), 3);
    EXPECT_EQ(refused.outcome, CardJobRequest::Outcome::kRefused);
    EXPECT_EQ(refused.message, user_message::kSaveFileError);
    EXPECT_NE(refused.detail.find("does not fit"), std::string::npos);
    EXPECT_TRUE(refused.records.empty());
    EXPECT_EQ(refused.returnPosition, 3);

    // The window does not take the job: warning 305 and the dialog stays;
    // the same request can be made again from the same return position.
    const CardJobRequest first = dialog.Confirm("/backup/", 3);
    EXPECT_EQ(dialog.JobStarted(false), user_message::kSaveFileError);
    // Until a job is taken, closing the dialog still clears the job flags; after JobStarted(true)
    // it leaves them alone.
    EXPECT_TRUE(dialog.ClearsJobFlagsOnClose());
    const CardJobRequest second = dialog.Confirm("/backup/", 3);
    EXPECT_EQ(second.returnPosition, first.returnPosition);
    // One checked recording lies before position 3, so the result is 3 - 1 = 2. The second request
    // gives 2 again and not 1, because the position is worked out from the argument each time.
    EXPECT_EQ(second.returnPosition, 2);
    EXPECT_EQ(dialog.JobStarted(true), std::nullopt);
    EXPECT_FALSE(dialog.ClearsJobFlagsOnClose());
}

TEST(BackupDialogModel, ABackupMayWriteTheCheckedRecordingsAsAClipOrAGpsTrack) {
    const RecordingTable table = SampleTable();
    for (const BackupMode mode : {BackupMode::kKml, BackupMode::kDelete, BackupMode::kUnlock, BackupMode::kRepair}) {
        BackupDialogModel other(table, mode, 1);
        EXPECT_TRUE(other.OutputChoices().empty());
        // Outside backup mode a chosen output is ignored, and the dialog stays with the AVI
        // backup.
        other.SetOutput(BackupOutput::kMp4Clip);
        EXPECT_EQ(other.Output(), BackupOutput::kAviBackup);
    }

    BackupDialogModel dialog(table, BackupMode::kBackup, 0);
    EXPECT_EQ(dialog.OutputChoices(),
              (std::vector<BackupOutputChoice>{{BackupOutput::kAviBackup, kTextBackupAsAvi},
                                               {BackupOutput::kMp4Clip, kTextBackupAsMp4},
                                               {BackupOutput::kGpsTrackGpx, kTextBackupAsGpx},
                                               {BackupOutput::kGpsTrackCsv, kTextBackupAsCsv}}));
    EXPECT_EQ(dialog.Output(), BackupOutput::kAviBackup);
    // In group 0 the row numbers and the table positions are the same, so these are positions 1, 2
    // and 4.
    CheckRows(dialog, {1, 2, 4});
    EXPECT_FALSE(dialog.Confirm("/backup/", 0).exportRequest) << "the AVI backup stays the default";

    // The first checked recording (position 1) starts at 12:00:02.
    const std::vector<std::string> taken{"/backup/F2024-05-14-12-00-02.gpx", "/backup/F2024-05-14-12-00-02-2.gpx"};
    // This takes the place of a look at the disk, so the test decides which output names are
    // already in use.
    const auto exists = [&taken](const std::string& path) {
        return std::find(taken.begin(), taken.end(), path) != taken.end();
    };
    struct Case {
        BackupOutput output;
        ExportKind kind;
        std::string file;
    };
    // Only the two .gpx names are taken, so the GPX track moves on to the suffix -3, while the
    // clip and the CSV file keep the plain name.
    const Case cases[] = {
        {BackupOutput::kMp4Clip, ExportKind::kClip, "/backup/F2024-05-14-12-00-02.mp4"},
        {BackupOutput::kGpsTrackGpx, ExportKind::kGpsTrack, "/backup/F2024-05-14-12-00-02-3.gpx"},
        {BackupOutput::kGpsTrackCsv, ExportKind::kGpsTrackCsv, "/backup/F2024-05-14-12-00-02.csv"},
    };
    for (const Case& c : cases) {
        dialog.SetOutput(c.output);
        const CardJobRequest request = dialog.Confirm("/backup/", 0, exists);
        EXPECT_EQ(request.outcome, CardJobRequest::Outcome::kStart);
        EXPECT_TRUE(request.records.empty()) << "no card job";
        ASSERT_TRUE(request.exportRequest);
        EXPECT_EQ(request.exportRequest->kind, c.kind);
        // An export lists the checked positions one by one and keeps the gap at 3, unlike a card
        // job, which would make two records of them.
        EXPECT_EQ(request.exportRequest->recordings, (std::vector<int>{1, 2, 4}));
        EXPECT_EQ(request.exportRequest->output, c.file);
    }
    dialog.SelectAll(false);
    // The CSV output is still chosen here, but without a checked recording there is nothing to
    // export either.
    EXPECT_EQ(dialog.Confirm("/backup/", 0).outcome, CardJobRequest::Outcome::kNoJob);
}

TEST(ExportChoice, TheWindowsMenuExportsTheRecordingOrItsGroupIntoTheBackupFolder) {
    const RecordingTable table = SampleTable();
    // Any position in a group gives the whole group, in table order: 6 lies in the middle of 5 to
    // 7.
    EXPECT_EQ(GroupOf(table, 6), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(GroupOf(table, 0), (std::vector<int>{0, 1, 2, 3, 4}));
    // Size() is one past the last position, and such a position belongs to no group.
    EXPECT_TRUE(GroupOf(table, table.Size()).empty());
    EXPECT_EQ(ExportFolder("/backup/", "/home/me"), "/backup/");
    // Without a backup folder the export falls back to the second folder.
    EXPECT_EQ(ExportFolder("", "/home/me"), "/home/me");
    const int64_t start = table.Entry(5).startTime;
    // The folder has no slash at its end, so ExportPath puts one in. Position 5 starts 100 seconds
    // after 12:00:00, hence 12-01-40 in the name.
    EXPECT_EQ(ExportPath("/home/me", ExportKind::kGSensor, start), "/home/me/F2024-05-14-12-01-40-gsensor.csv");
    EXPECT_EQ(ExportPath("/home/me", ExportKind::kClip, start), "/home/me/F2024-05-14-12-01-40.mp4");
}

TEST(JobProgressBar, StepAndBar) {
    struct Case {
        const char* what;
        GroupJob job;
        std::vector<int> counts;
        int64_t total;
        double step;
    };
    // Backup takes one over the total (1/40 = 0.025), or one over the recordings when the total is
    // 0 (3 + 1 gives 1/4). Delete looks at the first record alone: 4 gives 1/4. KML and repair
    // take one over twice the number of records, so three KML records give 1/6. No records give a
    // step of 0 and not a division by zero.
    const Case cases[] = {
        {"backup: one step per second of recording", GroupJob::kBackup, {3, 1}, 40, 0.025},
        {"backup of recordings without length", GroupJob::kBackup, {3, 1}, 0, 0.25},
        {"delete: the first record's recordings", GroupJob::kDelete, {4, 1}, 40, 0.25},
        {"unlock", GroupJob::kUnlock, {2}, 40, 0.5},
        {"KML", GroupJob::kKml, {1, 1, 1}, 40, 1.0 / 6},
        {"repair", GroupJob::kRepair, {1}, 40, 0.5},
        {"no records", GroupJob::kBackup, {}, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<JobRecord> records(c.counts.size());
        // Only the counts are filled in; the step is worked out from them, the job and the total.
        for (size_t k = 0; k < records.size(); ++k) records[k].count = c.counts[k];
        EXPECT_DOUBLE_EQ(JobProgressStep(c.job, records, c.total), c.step);
    }

    // With steps of a quarter the bar is full after the fourth. A fifth step returns no position
    // to show, yet it is still counted, so the percentage ends at 125.
    JobProgressBar bar(0.25);
    EXPECT_EQ(bar.Step(), 25);
    EXPECT_EQ(bar.Step(), 50);
    EXPECT_EQ(bar.Step(), 75);
    EXPECT_EQ(bar.Step(), 100);
    EXPECT_EQ(bar.Step(), std::nullopt);
    EXPECT_DOUBLE_EQ(bar.Percent(), 125);
}

TEST(BackupDialogModel, TheControlsLieInTheDialogWithoutOverlap) {
    const LayoutRect dialog = LayoutRect::FromSize(0, 0, kBackupDialogSize.width, kBackupDialogSize.height);
    const LayoutRect controls[] = {kBackupListRect, kBackupSizeRect, kBackupSelectAllRect, kBackupMainButtonRect,
                                   kBackupOutputRect};
    for (const LayoutRect& a : controls) {
        EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= dialog.right && a.bottom <= dialog.bottom);
        for (const LayoutRect& b : controls) {
            // A control would overlap itself, so it is told apart by its address and skipped.
            if (&a == &b) continue;
            // Two rectangles overlap when each begins before the other ends, both across and down.
            // Edges that only touch are accepted: a right edge at 100 and a left edge at 100 do
            // not overlap.
            EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom);
        }
    }
    // The list's columns fill its width.
    int columns = 0;
    for (const BackupColumn& column : kBackupColumns) columns += column.width;
    // The columns may be up to 5 units narrower or wider than the list, so a changed column width
    // has to be made up for in another column.
    EXPECT_LE(std::abs(columns - kBackupListRect.Width()), 5);
}
