// Card jobs through the facade on a simulator card: a group backed up to
// AVI (read back with ffprobe), KML of a group and of the GPS log (read back
// with ogrinfo), the Backup dialog's jobs on a card the recorder has used
// for a while (the card's bytes compared), and jobs the facade refuses.
#include "FacadeFixture.h"

#include "frontend/BackupDialogModel.h"
#include "frontend/FacadeApi.h"
#include "frontend/JobRecordBuilder.h"
#include "frontend/RecordingTable.h"

#include "support/UsedCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using frontend_test::CardContent;
using frontend_test::CountOf;
using frontend_test::kFrames;
using frontend_test::Message;
using frontend_test::RunProgram;

bool JobEnded(const std::vector<Message>& messages) {
    return CountOf(messages, UM_JOB_DONE) + CountOf(messages, UM_JOB_ERROR) > 0;
}

std::vector<std::string> FilesIn(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

int FfprobeFrameCount(const std::string& path) {
    const auto result = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return result.exitCode == 0 ? std::atoi(result.out.c_str()) : -1;
}

// Whether ogrinfo reads a KML file with at least one line string.
bool OgrinfoReadsTrack(const std::string& path) {
    const auto result = RunProgram({"ogrinfo", "-ro", "-al", path});
    return result.exitCode == 0 && result.out.find("LINESTRING") != std::string::npos;
}

class FacadeJobTest : public frontend_test::FacadeFixture {
protected:
    // The card as the player's and the jobs' source, its recordings listed.
    void OpenCardSource(const CardContent& content) {
        MakeCard(content);
        MakeFacade();
        ASSERT_EQ(facade->SetSourceUrl("car2://" + std::to_string(diskNumber)), 1);
        facade->SetJobVolumePath(driveKey);
        OpenAndList();
        fs::create_directories(out);
    }

    // Runs a job on the first group's recordings and waits for its end.
    JobRecordBatch RunGroupJob(GroupJob job) {
        const RecordingTable table(player->FileInfos());
        const std::vector<int> chosen = JobCandidates(table, job, 0);
        EXPECT_EQ(chosen, (std::vector<int>{0, 1}));
        JobRecordBatch batch = BuildJobRecords(table, job, chosen, out.string(), 0);
        EXPECT_EQ(batch.records.size(), 1u);
        messages.Clear();
        facade::StartGroupJob(job, batch.records.data(), static_cast<int>(batch.records.size()), 3);
        EXPECT_TRUE(messages.WaitFor(JobEnded));
        return batch;
    }

    fs::path out = dir.path() / "out";
};

TEST_F(FacadeJobTest, GroupBackupWritesOneAviOfBothRecordings) {
    OpenCardSource({});
    const JobRecordBatch batch = RunGroupJob(GroupJob::kBackup);
    const std::vector<Message> all = messages.Messages();
    EXPECT_EQ(CountOf(all, UM_JOB_ERROR), 0);
    EXPECT_EQ(CountOf(all, UM_JOB_START), 1);
    EXPECT_GE(CountOf(all, UM_JOB_STEP), 2);
    EXPECT_EQ(all.back().number, UM_JOB_DONE);
    EXPECT_EQ(facade->JobChannelMask(), 3);

    const std::vector<std::string> files = FilesIn(out, ".avi");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(batch.records[0].Path(), 0), 0u) << files[0];
    EXPECT_EQ(FfprobeFrameCount(files[0]), 2 * kFrames);
    EXPECT_EQ(batch.records[0].count, 2) << "the job works on the facade's own copy";
}

TEST_F(FacadeJobTest, KmlOfAGroupAndOfTheGpsLog) {
    CardContent content;
    content.gps = true;
    content.gpsLog = true;
    OpenCardSource(content);
    const JobRecordBatch batch = RunGroupJob(GroupJob::kKml);
    EXPECT_EQ(CountOf(messages.Messages(), UM_JOB_ERROR), 0);
    EXPECT_TRUE(OgrinfoReadsTrack(batch.records[0].Path() + ".kml"));

    // The GPS log: a second job on the same worker, one file per day.
    const std::vector<GPSLOG_LIST> log = facade::CardGpsLogList();
    ASSERT_FALSE(log.empty());
    messages.Clear();
    facade::ExportGpsLogKml(out.string() + "/", log);
    ASSERT_TRUE(messages.WaitFor(JobEnded));
    EXPECT_EQ(CountOf(messages.Messages(), UM_JOB_ERROR), 0);
    EXPECT_EQ(facade->GpsLogList().size(), log.size());
    for (const char* day : {"20240517", "20240518"}) {
        SCOPED_TRACE(day);
        EXPECT_TRUE(OgrinfoReadsTrack((out / ("Gps_Log" + std::string(day) + ".kml")).string()));
    }
}

TEST_F(FacadeJobTest, ASecondJobWhileOneRunsStopsItAndStartsNothing) {
    OpenCardSource({});
    // The running backup waits in its first step until it is told to stop.
    std::atomic<bool> inFirstStep{false};
    messages.onMessage = [&](uint32_t number) {
        if (number != UM_JOB_STEP || inFirstStep.exchange(true)) return;
        frontend_test::Eventually([&] { return !facade->JobWorker().IsRunningFlagSet(); }, std::chrono::seconds(10));
    };
    const RecordingTable table(player->FileInfos());
    const std::vector<int> chosen{0, 1};
    const JobRecordBatch first = BuildJobRecords(table, GroupJob::kBackup, chosen, (out / "first").string(), 0);
    const JobRecordBatch second = BuildJobRecords(table, GroupJob::kBackup, chosen, (out / "second").string(), 0);
    fs::create_directories(out / "first");
    fs::create_directories(out / "second");
    facade::StartGroupJob(GroupJob::kBackup, first.records.data(), 1, 3);
    ASSERT_TRUE(frontend_test::Eventually([&] { return inFirstStep.load(); }));

    facade::StartGroupJob(GroupJob::kBackup, second.records.data(), 1, 1);
    EXPECT_FALSE(facade->JobWorker().ThreadExists());
    EXPECT_TRUE(fs::is_empty(out / "second"));
    EXPECT_EQ(CountOf(messages.Messages(), UM_JOB_START), 1);
}

TEST_F(FacadeJobTest, TheBackupDialogsJobsOnAUsedCardTouchExactlyTheChosenRecordings) {
    MakeUsedCard();
    MakeFacade();
    ASSERT_EQ(facade->SetSourceUrl("car2://" + std::to_string(diskNumber)), 1);
    facade->SetJobVolumePath(driveKey);
    ASSERT_EQ(facade::OpenCard(driveKey, ""), 0);
    player->SetSourceKind(MediaPlayCtrl::kSourceCard);
    ASSERT_EQ(player->LoadFileList(std::string()), 8);
    fs::create_directories(out);
    const RecordingTable table(player->FileInfos());
    ASSERT_EQ(table.Groups().size(), orb_test::UsedCardGroups().size());

    // The dialog in `mode` on group `group` (0-based) with every row checked,
    // its job run through the facade.
    auto runDialog = [&](BackupMode mode, int group) {
        BackupDialogModel dialog(table, mode, group);
        dialog.SelectAll(true);
        const CardJobRequest request = dialog.Confirm(out.string() + "/", 0);
        ASSERT_EQ(request.outcome, CardJobRequest::Outcome::kStart);
        messages.Clear();
        facade::StartGroupJob(request.job, request.records.data(), static_cast<int>(request.records.size()),
                              request.channelMask);
        ASSERT_TRUE(messages.WaitFor(JobEnded));
        EXPECT_EQ(CountOf(messages.Messages(), UM_JOB_ERROR), 0);
    };
    auto header = [&](int slot) { return std::pair{card->slotOffset(slot), card->slotOffset(slot) + 512}; };
    auto lock = [&](int slot) {
        const uint64_t at = card->tableAddress() + 8192 + 2 * static_cast<uint64_t>(slot - 1) + 1;
        return std::pair{at, at + 1};
    };

    const orb_test::ImageRegions untouched = orb_test::SnapshotRegions(card->image());
    runDialog(BackupMode::kBackup, 2);  // group 3: the drive that reuses group number 5 (slot 3)
    const std::vector<std::string> files = FilesIn(out, ".avi");
    ASSERT_EQ(files, std::vector<std::string>{(out / "F2024-05-17-11-00-00-0.avi").string()});
    EXPECT_EQ(FfprobeFrameCount(files[0]), orb_test::UsedCardFrames(3));
    runDialog(BackupMode::kKml, 1);  // group 2: wrapping round the table (slots 7, 8, 1)
    EXPECT_TRUE(OgrinfoReadsTrack((out / "F2024-05-17-09-00-00.kml").string()));
    EXPECT_TRUE(orb_test::ChangedRanges(untouched, orb_test::SnapshotRegions(card->image())).empty());

    orb_test::ImageRegions before = orb_test::SnapshotRegions(card->image());
    runDialog(BackupMode::kUnlock, 1);
    orb_test::ExpectChangesExactlyIn(orb_test::ChangedRanges(before, orb_test::SnapshotRegions(card->image())),
                                     {lock(7), lock(8), lock(1)});
    before = orb_test::SnapshotRegions(card->image());
    runDialog(BackupMode::kDelete, 2);
    orb_test::ExpectChangesExactlyIn(orb_test::ChangedRanges(before, orb_test::SnapshotRegions(card->image())),
                                     {header(3)});
}

TEST_F(FacadeJobTest, JobsWithoutRecordsOrOutputPathAreRefused) {
    OpenCardSource({});
    JobRecord noPath;
    noPath.count = 1;
    facade::StartGroupJob(GroupJob::kBackup, nullptr, 1, 3);
    facade::StartGroupJob(GroupJob::kBackup, &noPath, 1, 3);
    facade::ExportGpsLogKml(std::string(300, 'x'), {});
    EXPECT_FALSE(facade->JobWorker().ThreadExists());
    EXPECT_EQ(CountOf(messages.Messages(), UM_JOB_START), 0);
    EXPECT_EQ(facade->JobChannelMask(), 0);
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
