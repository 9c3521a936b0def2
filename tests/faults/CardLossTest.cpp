// A card image that disappears or becomes unreadable while it is played,
// backed up or formatted: the loss is reported, the work ends, the source
// can be closed, and nothing crashes or hangs (the suite runs under ASan and
// TSan too).
#include "FaultTestSupport.h"
#include "cardprep/CardPrepTestSupport.h"
#include "jobs/JobsTestSupport.h"
#include "playback/PlaybackTestSupport.h"

#include "mkcard/Card.h"
#include "cardprep/PcVolumeTemplate.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace faults_test;
namespace fs = std::filesystem;

namespace {

constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};
constexpr ImageFault kAllFaults[] = {ImageFault::kTruncatedToZero, ImageFault::kTruncatedInside,
                                     ImageFault::kReplacedByEmptyFile, ImageFault::kRemoved};

// True for the faults after which sector 0 of the card cannot be read
// through its path any more: the card watcher reports those.
bool CardGoneFromItsPath(ImageFault fault) { return fault != ImageFault::kTruncatedInside; }

// Where kTruncatedInside cuts a card: just behind its settings sector, so
// the recorder volume still loads but no recording can be read.
uint64_t CutBehindTheTable(const mkcard::Card& card) { return card.tableAddress() + 9216 + 512; }

struct PlayingCard {
    explicit PlayingCard(const std::string& image) : image(image) {
        mkcard::Card card = mkcard::Card::create(image, 3);
        mkcard::RecordingSpec spec;
        spec.fps = 15;
        spec.frames = 45;
        spec.size = {160, 120};
        for (int slot = 1; slot <= 3; ++slot) {
            spec.start = kStart.plusSeconds(10 * slot);
            card.writeRecording(slot, spec);
        }
        cut = CutBehindTheTable(card);
    }
    std::string image;
    uint64_t cut = 0;
};

}  // namespace

TEST(CardLoss, DuringPlaybackTheLossIsReportedAndThePlayerClosesCleanly) {
    for (ImageFault fault : kAllFaults) {
        SCOPED_TRACE(ImageFaultName(fault));
        playback_test::ScratchDir dir;
        PlayingCard card(dir.File("card.img"));
        DeviceCatalogue catalogue(SystemPaths{dir.File("sys"), dir.File("mounts"), dir.File("dev")});
        ASSERT_GE(catalogue.RegisterImage(card.image), 0);
        QDiskSystem reader(catalogue);
        ASSERT_EQ(reader.Init(card.image), 0);
        std::atomic<int> losses{0};
        reader.SetLostCallback([&losses](int) { ++losses; });

        playback_test::Timeline timeline;
        playback_test::RecordingAudioSink audio;
        playback_test::TestOwner owner(timeline);
        playback_test::LoggingPlayer player(timeline, &owner, &audio, reader);
        player.SetSourceKind(MediaPlayCtrl::kSourceCard);
        ASSERT_EQ(player.LoadFileList(std::string("card")), 3);
        ASSERT_EQ(player.PlayIndex(0), 0);
        ASSERT_EQ(player.Play(), 0);
        ASSERT_TRUE(timeline.WaitForFrameCount(5));

        DamageImage(card.image, fault, card.cut);
        if (CardGoneFromItsPath(fault)) {
            EXPECT_TRUE(playback_test::Eventually([&] { return losses.load() > 0; }, std::chrono::seconds(20)))
                << "the card watcher reports the loss";
        }
        // What the front end does on the report, or when the reads fail.
        EXPECT_TRUE(playback_test::Eventually([&] { return player.GetPlayState() != kStatePlaying || losses > 0; },
                                              std::chrono::seconds(60)));
        EXPECT_EQ(player.Stop(), 0);
        player.Close();
        reader.Reset();
        EXPECT_FALSE(reader.WatcherAlive());
        EXPECT_LE(losses.load(), 1) << "reported once";
        const size_t shown = timeline.FrameCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(timeline.FrameCount(), shown) << "no frame after the source was closed";
        if (CardGoneFromItsPath(fault)) {
            EXPECT_NE(reader.Init(card.image), 0) << "the card cannot be opened again";
        }
        reader.Reset();
    }
}

namespace {

class CardLossJobs : public jobs_test::CardJobTest {
protected:
    // A group of three recordings of two seconds.
    void MakeGroup() {
        MakeCard(3);
        for (int slot = 1; slot <= 3; ++slot) Write(slot, jobs_test::SmallRecording(kStart.plusSeconds(2 * slot), 60));
        cut = CutBehindTheTable(card->card());
    }
    uint64_t cut = 0;
};

}  // namespace

TEST_F(CardLossJobs, DuringABackupTheJobEndsWithAnErrorOrFinishesFromTheOpenCard) {
    for (ImageFault fault : kAllFaults) {
        SCOPED_TRACE(ImageFaultName(fault));
        MakeGroup();
        ctx.reset();
        bool damaged = false;
        messages.onMessage = [&](uint32_t id) {
            if (id == UM_JOB_STEP && !damaged) {
                damaged = true;
                DamageImage(card->image(), fault, cut);
            }
        };
        const std::string base = dir.File("backup-" + std::to_string(static_cast<int>(fault)));
        std::vector<JobRecord> records{Record({1, 2, 3}, base)};
        ASSERT_TRUE(RunJob(AVI_EVENT_RECORD_BY_GROUP, records)) << "the job ends";
        messages.onMessage = nullptr;
        ASSERT_TRUE(damaged);
        if (fault == ImageFault::kTruncatedToZero || fault == ImageFault::kTruncatedInside) {
            // The failed reads end the job as "source lost", naming the card,
            // and the output open then is closed as a playable partial file.
            EXPECT_EQ(Code(), JobCode::kSourceLost) << outcome.status.Describe();
            EXPECT_NE(outcome.status.Describe().find(card->image()), std::string::npos) << outcome.status.Describe();
            EXPECT_NE(outcome.status.Describe().find("removed"), std::string::npos) << outcome.status.Describe();
            EXPECT_EQ(outcome.partial.path, base + "-0.avi");
            EXPECT_GT(outcome.partial.framesWritten, 0u);
            EXPECT_EQ(jobs_test::FfprobeFrameCount(base + "-0.avi"), static_cast<int>(outcome.partial.framesWritten));
        } else {
            // The job's own handle keeps the card that was open: the backup is whole.
            EXPECT_EQ(Code(), JobCode::kDone) << outcome.status.Describe();
            EXPECT_EQ(jobs_test::FfmpegDecodeErrors(base + "-0.avi"), "");
        }
        ctx.reset();
    }
}

namespace {

class CardLossFormat : public cardprep_test::CardPrepTest {};

}  // namespace

TEST_F(CardLossFormat, DuringAFormatTheFailureIsReportedAndNoOtherFileIsWritten) {
    for (ImageFault fault : kAllFaults) {
        SCOPED_TRACE(ImageFaultName(fault));
        MakeImage(4 * cardprep_test::kGiB);
        CDiskSystem disk(catalogue, Options());
        int steps = 0;
        const CardPrepStatus status = disk.FormatCard(image, BuildPcVolumeTemplate(), [&](int) {
            if (++steps == 3) DamageImage(image, fault, VBR_START_ADDR + 0x100000);
        });
        ASSERT_GE(steps, 3);
        if (fault == ImageFault::kReplacedByEmptyFile) {
            // The format goes on on the card it opened; the file now at the
            // path is not a card and gets no byte.
            EXPECT_EQ(fs::file_size(image), 0u);
        } else {
            EXPECT_EQ(status.code, CardPrepCode::kFailed);
            EXPECT_FALSE(status.detail.empty());
            EXPECT_EQ(status.path, fs::weakly_canonical(image).string()) << status.Describe();
        }
        std::error_code ignored;
        fs::remove(image, ignored);
    }
}
