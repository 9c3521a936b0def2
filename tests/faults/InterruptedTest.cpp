// A format or a repair killed part-way (SIGKILL after some progress steps,
// as a power cut or a crash would end it): the card then reads as not
// formatted, the recordings not yet repaired as damaged and none as sound
// but broken, and the format or the repair can be run again to the end.
#include "FaultTestSupport.h"
#include "cardprep/CardPrepTestSupport.h"
#include "jobs/JobsTestSupport.h"

#include "mkcard/MjpegFrames.h"
#include "cardprep/PcVolumeTemplate.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

using namespace faults_test;

namespace {

class InterruptedFormat : public cardprep_test::CardPrepTest {
protected:
    bool Format() {
        CDiskSystem disk(catalogue, Options());
        return disk.FormatCard(image, BuildPcVolumeTemplate(), nullptr).Ok();
    }
    // The card reader's result for the card: 0 when it opens as a recorder card.
    int Open() {
        QDiskSystem reader(catalogue);
        const int result = reader.Init(image);
        reader.Reset();
        return result;
    }
};

}  // namespace

TEST_F(InterruptedFormat, AKilledFormatLeavesACardThatIsNotRecognisedAndCanBeFormattedAgain) {
    // Progress steps: 5 after the identification, one for each of the 30
    // slots cleared, 100 at the end (the 32nd).
    for (int steps : {1, 2, 16, 30}) {
        SCOPED_TRACE("killed after " + std::to_string(steps) + " progress steps");
        MakeImage(4 * cardprep_test::kGiB);
        ForkedChild child([&](const std::function<void()>& step) {
            CDiskSystem disk(catalogue, Options());
            return disk.FormatCard(image, BuildPcVolumeTemplate(), [&](int) { step(); }).Ok() ? 0 : 1;
        });
        ASSERT_TRUE(child.WaitForSteps(steps));
        ASSERT_TRUE(child.KillAndWait()) << "the format ended before the kill";
        EXPECT_NE(Open(), 0) << "a card whose format did not finish is not taken for a recorder card";

        ASSERT_TRUE(Format());
        QDiskSystem reader(catalogue);
        ASSERT_EQ(reader.Init(image), 0);
        EXPECT_EQ(reader.FileEntries().size(), 30u);
        reader.Reset();
    }
}

namespace {

constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};
constexpr int kRecordings = 4;
constexpr int kFrames = 60;

class InterruptedRepair : public jobs_test::CardJobTest {
protected:
    // Power-cut recordings in every slot, one group.
    void MakePowerCutCard() {
        MakeCard(kRecordings);
        for (int slot = 1; slot <= kRecordings; ++slot) {
            mkcard::RecordingSpec spec = jobs_test::SmallRecording(kStart.plusSeconds(2 * slot), kFrames);
            spec.damage.noIndex = true;
            Write(slot, spec);
        }
    }

    std::vector<JobRecord> RepairRecords() {
        std::vector<JobRecord> records;
        for (int position = 0; position < kRecordings; ++position)
            records.push_back(Record({position + 1}, dir.File("x")));
        return records;
    }

    // Each recording as the player lists it: damaged, or repaired with every
    // frame readable in order; false for anything in between.
    struct State {
        int damaged = 0;
        int repaired = 0;
        int broken = 0;
    };
    State Look() {
        State state;
        QDiskSystem reader(card->catalogue());
        EXPECT_EQ(reader.Init(card->image()), 0);
        for (int slot = 1; slot <= kRecordings; ++slot) {
            KVCardAVICodec codec(reader);
            const std::string name = "PICT000" + std::to_string(slot);
            std::optional<VendorHeader> header;
            if (codec.Open(name, 1) == 0) header = VendorHeader::Decode(codec.GetHeader());
            if (header && header->damage == 1) {
                ++state.damaged;
                continue;
            }
            uint32_t frames = 0;
            std::unique_ptr<AviVideoFrame> frame;
            while (header && codec.ReadNextVideo(frame)) {
                const auto codes = mkcard::readJpegFrameCodes(frame->Data());
                if (codes.empty() || !codes[0] || codes[0]->number != frames) break;
                ++frames;
            }
            if (header && header->totalFrames == kFrames && frames == kFrames)
                ++state.repaired;
            else
                ++state.broken;
            codec.Close();
        }
        reader.Reset();
        return state;
    }
};

}  // namespace

TEST_F(InterruptedRepair, AKilledRepairLeavesEachRecordingDamagedOrRepairedAndRepairsAgain) {
    // Steps: one at the start, one after each recording repaired.
    for (int steps = 1; steps <= kRecordings; ++steps) {
        SCOPED_TRACE("killed after " + std::to_string(steps) + " progress steps");
        MakePowerCutCard();
        ctx.reset();
        ForkedChild child([&](const std::function<void()>& step) {
            messages.onMessage = [&](uint32_t id) {
                if (id == UM_JOB_STEP) step();
            };
            std::vector<JobRecord> records = RepairRecords();
            return RunJob(AVI_EVENT_REPAIR_BY_GROUP, records) ? 0 : 1;
        });
        ASSERT_TRUE(child.WaitForSteps(steps));
        ASSERT_TRUE(child.KillAndWait()) << "the repair ended before the kill";

        const State killed = Look();
        EXPECT_EQ(killed.broken, 0) << "no recording is listed as sound while it cannot be read";
        EXPECT_GE(killed.damaged, 1) << "the repair did not get to the end";
        EXPECT_EQ(killed.damaged + killed.repaired, kRecordings);

        std::vector<JobRecord> records = RepairRecords();
        ASSERT_TRUE(RunJob(AVI_EVENT_REPAIR_BY_GROUP, records));
        const State again = Look();
        EXPECT_EQ(again.repaired, kRecordings);
        ctx.reset();
    }
}
