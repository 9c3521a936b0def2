// The engine object's card listing and exports: each ends with
// UM_ENGINE_DONE carrying an ExportOutcome (or the listed cards), an export
// posts its progress, StopExport stops it without a file left behind, and
// leaving the card waits for the export that reads from it.
#include "FacadeFixture.h"

#include "app/MessageTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

using namespace frontend_test;

namespace {

// A failed export must not leave its partial file either, so a leftover ".part" counts as
// existing. The error_code overloads turn a failed lookup into false instead of an exception.
bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) || std::filesystem::exists(path + ".part", ignored);
}

// Waits for the operation to end. A result of another type gives a null pointer, which becomes a
// kEncodeFailed outcome; no test here expects that, so the mistake shows up as a failed comparison
// with a readable detail instead of a crash.
ExportOutcome OutcomeOf(const EngineTicket& ticket) {
    const ExportOutcome* outcome = ticket.Wait().Get<ExportOutcome>();
    return outcome ? *outcome : ExportOutcome::Failure(ExportResult::kEncodeFailed, "no ExportOutcome");
}

// The meaning of value depends on the message: the EngineOp for UM_ENGINE_DONE, the percentage for
// UM_ENGINE_PROGRESS.
bool Posted(const std::vector<Message>& messages, uint32_t number, int64_t value) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const Message& message) { return message.number == number && message.value == value; });
}

class EngineExportTest : public FacadeFixture {
protected:
    ClipRequest Clip(const std::string& name) {
        ClipRequest request;
        // Two recordings in one clip, which is why the finished export counts 2 * kFrames items.
        request.recordings = {0, 1};
        request.output = dir.File(name);
        return request;
    }
};

TEST_F(EngineExportTest, ExportsOfTheOpenCardReportTheirOutcomeAndProgress) {
    CardContent content;
    content.gps = true;
    content.gpsLog = true;
    MakeCard(content);
    MakeEngine();
    // The exports name recordings by their position in the open card's list, so the card has to be
    // open before any is asked for.
    OpenAndList();
    struct Case {
        // The braces of the list below are evaluated from left to right, so the exports are asked
        // for in the order written, before the first outcome is looked at.
        EngineTicket ticket;
        EngineOp op;
        ExportResult result;
        std::string output;
    };
    // All asked for at once: they queue behind each other.
    const std::vector<Case> cases = {
        {engine->ExportClip(Clip("clip.mp4")), EngineOp::kExportClip, ExportResult::kDone, dir.File("clip.mp4")},
        {engine->ExportGpsTracks({{"", {0, 1}}, {"", {2}}}, dir.File("tracks.gpx"), GpsFileFormat::kGpx),
         EngineOp::kExportGpsTracks, ExportResult::kDone, dir.File("tracks.gpx")},
        {engine->ExportGpsLog(dir.File("log.csv"), GpsFileFormat::kCsv), EngineOp::kExportGpsLog, ExportResult::kDone,
         dir.File("log.csv")},
        {engine->ExportGSensorCsv(0, dir.File("g.csv")), EngineOp::kExportGSensorCsv, ExportResult::kNoGSensorData,
         dir.File("g.csv")},
        {engine->ExportGSensorCsv(7, dir.File("none.csv")), EngineOp::kExportGSensorCsv, ExportResult::kNothingChosen,
         dir.File("none.csv")},
    };
    for (const Case& c : cases) {
        const ExportOutcome outcome = OutcomeOf(c.ticket);
        EXPECT_EQ(c.ticket.Op(), c.op);
        EXPECT_EQ(outcome.result, c.result) << EngineOpName(c.op) << ": " << outcome.detail;
        // Only a finished export may leave a file. For the two that fail, neither the output nor
        // its partial file may be there.
        EXPECT_EQ(Exists(c.output), c.result == ExportResult::kDone) << c.output;
        if (outcome.Done()) {
            EXPECT_EQ(outcome.files, std::vector<std::string>{c.output});
        }
        // The ticket and the message are separate ways to learn of the end, so the message is
        // waited for and not assumed to be logged already.
        EXPECT_TRUE(messages.WaitFor(
            [&](const std::vector<Message>& all) { return Posted(all, UM_ENGINE_DONE, static_cast<int64_t>(c.op)); }));
    }
    EXPECT_EQ(OutcomeOf(cases[0].ticket).items, 2 * kFrames);
    EXPECT_TRUE(Posted(messages.Messages(), UM_ENGINE_PROGRESS, 100)) << "the clip's progress reaches 100 %";
}

TEST_F(EngineExportTest, StopExportStopsWhatWasAskedForAndLeavesNoFile) {
    MakeCard();
    std::atomic<bool> stopped{false};
    // Set before the engine is made, so the handler is in place before any engine thread can post.
    messages.onMessage = [&](uint32_t number) {
        // The exchange lets only the first progress message stop the exports. Without it, the
        // progress of later.mp4 would call StopExport again and the last check would fail.
        if (number == UM_ENGINE_PROGRESS && !stopped.exchange(true)) engine->StopExport();
    };
    MakeEngine();
    OpenAndList();
    const EngineTicket clip = engine->ExportClip(Clip("clip.mp4"));
    const EngineTicket waiting = engine->ExportClip(Clip("waiting.mp4"));
    EXPECT_EQ(OutcomeOf(clip).result, ExportResult::kStopped) << "stopped after its first frame";
    EXPECT_EQ(OutcomeOf(waiting).result, ExportResult::kStopped) << "stopped before its turn";
    EXPECT_FALSE(Exists(dir.File("clip.mp4")));
    EXPECT_FALSE(Exists(dir.File("waiting.mp4")));
    // Asked for after both stopped outcomes are in, so the stop must not linger in the engine and
    // catch a new export.
    const EngineTicket later = engine->ExportClip(Clip("later.mp4"));
    EXPECT_EQ(OutcomeOf(later).result, ExportResult::kDone) << "a stop reaches only the exports asked for before it";
}

TEST_F(EngineExportTest, LeavingTheCardWaitsForTheExportReadingFromIt) {
    MakeCard();
    std::atomic<bool> closing{false};
    messages.onMessage = [&](uint32_t number) {
        // The ticket is dropped on purpose: this runs on the thread that reports the export's
        // progress, and closing waits for that export, so waiting here would block both. The
        // exchange keeps it to one close.
        if (number == UM_ENGINE_PROGRESS && !closing.exchange(true)) engine->CloseSource();
    };
    MakeEngine();
    OpenAndList();
    const EngineTicket clip = engine->ExportClip(Clip("clip.mp4"));
    // Nobody holds the ticket of the close, so its end is seen through the message log.
    ASSERT_TRUE(messages.WaitFor([](const std::vector<Message>& all) {
        return Posted(all, UM_ENGINE_DONE, static_cast<int64_t>(EngineOp::kCloseSource));
    }));
    // Must come before OutcomeOf, which waits for the export and would hide a card that closed too
    // early.
    ASSERT_TRUE(clip.Done()) << "the card closed only after the export had ended";
    const ExportOutcome outcome = OutcomeOf(clip);
    // Closing may cut the export short or let it finish; both are accepted, as long as the file
    // exists exactly when the outcome is done.
    EXPECT_TRUE(outcome.result == ExportResult::kStopped || outcome.result == ExportResult::kDone) << outcome.detail;
    EXPECT_EQ(Exists(dir.File("clip.mp4")), outcome.Done());
    EXPECT_EQ(OutcomeOf(engine->ExportClip(Clip("after.mp4"))).result, ExportResult::kNothingChosen)
        << "nothing is open any more";
}

TEST_F(EngineExportTest, ListCardsLeavesOutCardImages) {
    MakeCard();
    MakeEngine();
    const EngineTicket listed = engine->ListCards();
    const std::vector<ListedCard>* cards = listed.Wait().Get<std::vector<ListedCard>>();
    // Null would mean that the operation ended with a result of another type, so this must hold
    // before the list is read.
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(cards->empty()) << "the registered card image is no card in a reader";
    // The engine still knows the image, so the empty list comes from leaving images out and not
    // from a card that was never registered.
    EXPECT_EQ(engine->Cards().size(), 1u);
}

}  // namespace
