// The card tools through the engine object: a format of one card does not
// hold up playback of another, and a failed card tool's result carries the
// failing step, the OS error and the device, as does a password check that
// fails when a card is opened.
#include "FacadeFixture.h"

#include "frontend/PlayerEngine.h"
#include "frontend/ResultMessages.h"
#include "storage/StorageTestSupport.h"
#include "support/CardPrepPrinting.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using frontend_test::OpenResultOf;
using frontend_test::PlayerResultOf;
using Clock = std::chrono::steady_clock;

// The longest a playback command may take while a format of another card runs.
constexpr auto kCommandBound = std::chrono::milliseconds(50);

class EngineCardToolTest : public frontend_test::FacadeFixture {};

// Holds the thread that reports the first progress until Release (or the end
// of the object). The state lives as long as the message log's handler.
class FirstProgressHold {
public:
    explicit FirstProgressHold(frontend_test::MessageLog& messages) : state_(std::make_shared<State>()) {
        messages.onMessage = [state = state_](uint32_t number) {
            if (number == UM_ENGINE_PROGRESS && !state->held.exchange(true)) state->Wait();
        };
    }
    ~FirstProgressHold() { Release(); }
    FirstProgressHold(const FirstProgressHold&) = delete;
    FirstProgressHold& operator=(const FirstProgressHold&) = delete;

    void Release() { state_->Release(); }

private:
    struct State {
        std::atomic<bool> held{false};
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;

        void Wait() {
            std::unique_lock lock(mutex);
            // The suite's usual 30 s only end a hang: an engine that made
            // OpenCard wait for the format would otherwise never return.
            changed.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
        }
        void Release() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace

TEST_F(EngineCardToolTest, PlaybackOnOneCardIsNotHeldUpByAFormatOfAnother) {
    MakeCard();
    const std::string blank = dir.File("blank.img");
    std::ofstream(blank).close();
    std::filesystem::resize_file(blank, 4ull << 30);
    ASSERT_GE(catalogue->RegisterImage(blank), 0);
    {
        // The process's first recording costs a one-time start (the
        // decoders' libraries); an engine of its own pays it here, so that
        // the bound measures only waiting.
        PlayerEngine warmUp(Options(nullptr));
        ASSERT_EQ(OpenResultOf(warmUp.OpenCard(Card())).status, OpenStatus::kOpened);
        ASSERT_EQ(PlayerResultOf(warmUp.PlayIndex(0)).status, PlayerStatus::kDone);
    }
    reader->Reset();
    MakeEngine();

    // The format keeps its card locked in its first progress report until
    // the playback commands are done.
    FirstProgressHold hold(messages);
    const EngineTicket format = engine->FormatCard(blank);
    ASSERT_TRUE(messages.WaitForMessage(UM_ENGINE_PROGRESS));

    ASSERT_EQ(OpenResultOf(engine->OpenCard(Card())).status, OpenStatus::kOpened);
    struct Command {
        const char* name;
        std::function<EngineTicket()> issue;
    };
    const Command commands[] = {
        {"PlayIndex", [&] { return engine->PlayIndex(0); }},
        {"Play", [&] { return engine->Play(); }},
        {"Seek", [&] { return engine->Seek(7); }},
        {"Pause", [&] { return engine->Pause(); }},
    };
    for (const Command& command : commands) {
        const Clock::time_point called = Clock::now();
        const EngineTicket ticket = command.issue();
        const PlayerResult result = PlayerResultOf(ticket);
        const auto took = Clock::now() - called;
        std::fprintf(stderr, "TIMING %s %lld us\n", command.name,
                     (long long)std::chrono::duration_cast<std::chrono::microseconds>(took).count());
        EXPECT_EQ(result.status, PlayerStatus::kDone) << command.name;
        EXPECT_LT(took, kCommandBound) << command.name << " took "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    EXPECT_FALSE(format.Done()) << "the commands ran while the format did";

    hold.Release();
    const CardToolResult formatted = format.Result<CardToolResult>();
    EXPECT_TRUE(formatted.status.Ok()) << formatted.status.Describe();
}

TEST_F(EngineCardToolTest, AFailedCardToolCarriesTheStepTheOsErrorAndTheDevice) {
    // A card reader "sdx" whose device node is a folder: the kernel refuses
    // to open it for writing (EISDIR, to root as well), and reading it gives
    // no card (ENODEV).
    storage_test::FakeSystem system(dir.path() / "system");
    system.AddDisk({"sdx", true, 8388608, "8:240", "Generic", "SD Reader", ""});
    const std::string device = system.DevicePath("sdx");
    std::filesystem::create_directories(device);
    catalogue = std::make_unique<DeviceCatalogue>(system.Paths());
    reader = std::make_unique<QDiskSystem>(*catalogue);
    MakeEngine();

    struct Case {
        const char* name;
        std::function<EngineTicket()> run;
        CardPrepCode code;
        int osError;
        std::string cause;
    };
    const std::string openFails = "cannot open " + device + ": ";
    const Case cases[] = {
        {"SetPassword", [&] { return engine->SetPassword(device, "", "pw"); }, CardPrepCode::kFailed, EISDIR,
         openFails + "Is a directory"},
        {"FormatCard", [&] { return engine->FormatCard(device); }, CardPrepCode::kFailed, EISDIR,
         openFails + "Is a directory"},
        {"VerifyPassword", [&] { return engine->VerifyPassword(device, ""); }, CardPrepCode::kFailed, ENODEV,
         openFails + "No such device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CardToolResult result = c.run().Result<CardToolResult>();
        EXPECT_EQ(result.status.code, c.code);
        EXPECT_EQ(result.status.osError, c.osError);
        EXPECT_EQ(result.status.path, device);
        EXPECT_EQ(CardToolCause(result), c.cause);
    }

    // Opening the card: its password check fails, and says why.
    const std::vector<CardDevice> cards = catalogue->Cards();
    ASSERT_EQ(cards.size(), 1u);
    const OpenResult opened = OpenResultOf(engine->OpenCard(cards[0]));
    EXPECT_EQ(opened.status, OpenStatus::kDeviceError);
    EXPECT_EQ(opened.step, OpenStep::kPasswordCheck);
    EXPECT_EQ(opened.detail, openFails + "No such device");
    EXPECT_EQ(MessageForOpen(opened), (UserMessage{kTextCheckDisk, kCaptionProgramTitle, MessageIcon::kWarning}));
}
