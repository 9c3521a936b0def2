// Card jobs through the engine object on a simulator card: a group backed
// up to AVI (read back with ffprobe), KML of a group and of the GPS log (read
// back with ogrinfo), the Backup dialog's jobs on a card the recorder has
// used for a while (the card's bytes compared), and jobs that are refused.
#include "FacadeFixture.h"

#include "frontend/BackupDialogModel.h"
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
using frontend_test::FfprobeFrameCount;
using frontend_test::JobOutcomeOf;
using frontend_test::kFrames;
using frontend_test::Message;
using frontend_test::RunProgram;

std::vector<std::string> FilesIn(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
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
        MakeEngine();
        OpenAndList();
        EXPECT_TRUE(engine->Facade().IsCardSource());
        EXPECT_EQ(engine->Facade().SourceAddress(), std::to_string(diskNumber));
        fs::create_directories(out);
    }

    // Runs a job on the first group's recordings and waits for its end.
    JobRecordBatch RunGroupJob(GroupJob job) {
        const RecordingTable table(engine->Recordings());
        const std::vector<int> chosen = JobCandidates(table, job, 0);
        EXPECT_EQ(chosen, (std::vector<int>{0, 1}));
        JobRecordBatch batch = BuildJobRecords(table, job, chosen, out.string(), 0);
        EXPECT_EQ(batch.records.size(), 1u);
        messages.Clear();
        const JobOutcome outcome = JobOutcomeOf(engine->BackupFATByGroup(job, batch.records, JobChannels::kBoth));
        EXPECT_TRUE(outcome.Done()) << outcome.status.Describe();
        EXPECT_FALSE(engine->JobRunning());
        return batch;
    }

    fs::path out = dir.path() / "out";
};

TEST_F(FacadeJobTest, GroupBackupWritesOneAviOfBothRecordings) {
    OpenCardSource({});
    const JobRecordBatch batch = RunGroupJob(GroupJob::kBackup);
    const std::vector<Message> all = messages.Messages();
    EXPECT_EQ(CountOf(all, UM_JOB_START), 1);
    EXPECT_GE(CountOf(all, UM_JOB_STEP), 2);
    EXPECT_EQ(CountOf(all, UM_ENGINE_DONE), 1) << "one end";
    EXPECT_EQ(engine->Facade().JobChannelMask(), 3);

    const std::vector<std::string> files = FilesIn(out, ".avi");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(batch.records[0].Path(), 0), 0u) << files[0];
    EXPECT_EQ(FfprobeFrameCount(files[0]), 2 * kFrames);
    EXPECT_EQ(batch.records[0].count, 2) << "the job works on the engine's own copy";
}

TEST_F(FacadeJobTest, KmlOfAGroupAndOfTheGpsLog) {
    CardContent content;
    content.gps = true;
    content.gpsLog = true;
    OpenCardSource(content);
    const JobRecordBatch batch = RunGroupJob(GroupJob::kKml);
    EXPECT_TRUE(OgrinfoReadsTrack(batch.records[0].Path() + ".kml"));

    // The GPS log: a second job on the same worker, one file per day.
    const auto log = engine->LoadCardGpsLog().Result<std::vector<GPSLOG_LIST>>();
    ASSERT_FALSE(log.empty());
    messages.Clear();
    const JobOutcome outcome = JobOutcomeOf(engine->ExportGpsLogKml(out.string() + "/", log));
    EXPECT_TRUE(outcome.Done()) << outcome.status.Describe();
    EXPECT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(engine->Facade().GpsLogList().size(), log.size());
    for (const char* day : {"20240517", "20240518"}) {
        SCOPED_TRACE(day);
        EXPECT_TRUE(OgrinfoReadsTrack((out / ("Gps_Log" + std::string(day) + ".kml")).string()));
    }
}

// The KML job reads the recordings through codecs of its own: the map's
// requests for GPS samples, answered by the player on the command thread,
// run beside it (the sanitizer stages check that they share nothing).
TEST_F(FacadeJobTest, AKmlJobRunsWhileTheMapAsksForGpsSamples) {
    CardContent content;
    content.gps = true;
    OpenCardSource(content);
    const RecordingTable table(engine->Recordings());
    const std::vector<int> chosen{0, 1};
    const JobRecordBatch batch = BuildJobRecords(table, GroupJob::kKml, chosen, out.string(), 0);
    const EngineTicket job = engine->BackupFATByGroup(GroupJob::kKml, batch.records, JobChannels::kNone);
    int asked = 0;
    do {
        const auto samples = engine->LoadGpsSamples(0, 3).Result<std::vector<GpsValEntry>>();
        EXPECT_FALSE(samples.empty());
        ++asked;
    } while (!job.Done() || asked < 3);
    const JobOutcome outcome = JobOutcomeOf(job);
    EXPECT_TRUE(outcome.Done()) << outcome.status.Describe();
    EXPECT_TRUE(OgrinfoReadsTrack(batch.records[0].Path() + ".kml"));
}

TEST_F(FacadeJobTest, TheWindowsSecondJobStopsTheFirstWhichKeepsItsPartialFile) {
    OpenCardSource({});
    // The running backup waits in its first step until the second job was
    // asked for, which tells it to stop.
    std::atomic<bool> inFirstStep{false};
    std::atomic<bool> secondAsked{false};
    messages.onMessage = [&](uint32_t number) {
        if (number != UM_JOB_STEP || inFirstStep.exchange(true)) return;
        frontend_test::Eventually([&] { return secondAsked.load(); }, std::chrono::seconds(10));
    };
    const RecordingTable table(engine->Recordings());
    const std::vector<int> chosen{0, 1};
    const JobRecordBatch first = BuildJobRecords(table, GroupJob::kBackup, chosen, (out / "first").string(), 0);
    const JobRecordBatch second = BuildJobRecords(table, GroupJob::kBackup, chosen, (out / "second").string(), 0);
    fs::create_directories(out / "first");
    fs::create_directories(out / "second");
    const EngineTicket running = engine->BackupFATByGroup(GroupJob::kBackup, first.records, JobChannels::kBoth);
    ASSERT_TRUE(frontend_test::Eventually([&] { return inFirstStep.load(); }));
    const EngineTicket next = engine->StartCardJob(GroupJob::kBackup, second.records, JobChannels::kChannel1);
    secondAsked = true;

    const JobOutcome stopped = JobOutcomeOf(running);
    EXPECT_EQ(stopped.status.code, JobCode::kStopped) << stopped.status.Describe();
    ASSERT_FALSE(stopped.partial.path.empty());
    EXPECT_EQ(FfprobeFrameCount(stopped.partial.path), static_cast<int>(stopped.partial.framesWritten));
    const JobOutcome done = JobOutcomeOf(next);
    EXPECT_TRUE(done.Done()) << done.status.Describe();
    EXPECT_EQ(FilesIn(out / "second", ".avi").size(), 1u);
    EXPECT_EQ(engine->Facade().JobChannelMask(), 1);
    EXPECT_FALSE(engine->JobRunning());
}

TEST_F(FacadeJobTest, TheBackupDialogsJobsOnAUsedCardTouchExactlyTheChosenRecordings) {
    MakeUsedCard();
    MakeEngine();
    const OpenResult opened = frontend_test::OpenResultOf(engine->OpenCard(Card()));
    ASSERT_EQ(opened.status, OpenStatus::kOpened);
    ASSERT_EQ(opened.recordings, 8);
    fs::create_directories(out);
    const RecordingTable table(engine->Recordings());
    ASSERT_EQ(table.Groups().size(), orb_test::UsedCardGroups().size());

    // The dialog in `mode` on group `group` (0-based) with every row checked,
    // its job run through the engine.
    auto runDialog = [&](BackupMode mode, int group) {
        BackupDialogModel dialog(table, mode, group);
        dialog.SelectAll(true);
        const CardJobRequest request = dialog.Confirm(out.string() + "/", 0);
        ASSERT_EQ(request.outcome, CardJobRequest::Outcome::kStart);
        const JobOutcome outcome = JobOutcomeOf(
            engine->BackupFATByGroup(request.job, request.records, static_cast<JobChannels>(request.channelMask)));
        ASSERT_TRUE(outcome.Done()) << outcome.status.Describe();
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
    for (const EngineTicket& ticket : {engine->BackupFATByGroup(GroupJob::kBackup, {}, JobChannels::kBoth),
                                       engine->BackupFATByGroup(GroupJob::kBackup, {noPath}, JobChannels::kBoth),
                                       engine->ExportGpsLogKml(std::string(300, 'x'), {})})
        EXPECT_EQ(JobOutcomeOf(ticket).status.code, JobCode::kNothingChosen);
    EXPECT_FALSE(engine->JobRunning());
    EXPECT_EQ(CountOf(messages.Messages(), UM_JOB_START), 0);
    EXPECT_EQ(engine->Facade().JobChannelMask(), 0);
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
