// The card reader's watcher thread: a card that goes away (deleted, or its
// image replaced by something that is no card) is reported once and the
// watcher ends; a card left alone, or reset, is never reported. Waits are
// generous bounds, not timings.
#include "StorageTestSupport.h"
#include "mkcard/Card.h"
#include "base/GinThread.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace storage_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One card with its own folder, catalogue and reader, so that what happens to one card cannot
// touch another. The constructor body runs after the members below are initialised, which is why
// it can already use the image path and the catalogue.
struct WatchedCard {
    explicit WatchedCard(std::string what) : what(std::move(what)) {
        mkcard::CardOptions options;
        options.slots = 2;
        mkcard::Card::create(image, options);
        EXPECT_GE(catalogue.RegisterImage(image), 0);
    }
    // The watcher must stop before the members go. The counter is declared last and so destroyed
    // first, and a callback still to come would write to it.
    ~WatchedCard() { reader.Reset(); }

    std::string what;
    ScratchDir dir;
    FakeSystem system{dir.path() / "system"};
    DeviceCatalogue catalogue{system.Paths()};
    QDiskSystem reader{catalogue};
    std::string image = dir.File("card.img");
    std::atomic<int> lost{0};
};

// Polls `done` every 20 ms for at most `bound`.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the clock, so one that holds at once succeeds without a
    // sleep, and one that comes true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST(CardWatcher, ACardThatGoesAwayIsReportedOnceAndTheWatcherEnds) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        bool callbackResets;
    };
    const Case gone[] = {
        {"image deleted", [](const std::string& path) { fs::remove(path); }, false},
        {"replaced by a folder",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         false},
        {"replaced by a FIFO",
         [](const std::string& path) {
             fs::remove(path);
             // Opening a FIFO for reading normally blocks until a writer comes. A probe that hung
             // on it would never report, and the wait below would run out.
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         false},
        {"replaced by an empty file",
         [](const std::string& path) {
             fs::remove(path);
             std::ofstream(path).close();
         },
         false},
        {"deleted, and the callback resets the card reader", [](const std::string& path) { fs::remove(path); }, true},
    };

    // Held by pointer because a WatchedCard cannot be moved with its atomic counter, and the
    // callbacks keep references to the cards.
    std::vector<std::unique_ptr<WatchedCard>> cards;
    for (const Case& c : gone) cards.push_back(std::make_unique<WatchedCard>(c.what));
    WatchedCard untouched("left alone");
    WatchedCard reset("reset, then deleted");

    for (size_t i = 0; i < cards.size(); ++i) {
        WatchedCard& card = *cards[i];
        const bool resets = gone[i].callbackResets;
        // The callback is set before Init, since Init starts the watcher that may call it. The
        // flag is captured by value because the local ends with this round of the loop.
        card.reader.SetLostCallback([&card, resets](int argument) {
            EXPECT_EQ(argument, 1);
            ++card.lost;
            if (resets) card.reader.Reset();
        });
        ASSERT_EQ(card.reader.Init(card.image), 0) << card.what;
    }
    for (WatchedCard* card : {&untouched, &reset}) {
        card->reader.SetLostCallback([card](int) { ++card->lost; });
        ASSERT_EQ(card->reader.Init(card->image), 0);
    }
    // The order matters: the reader is reset while its image still exists, so the deletion that
    // follows must find no watcher.
    reset.reader.Reset();
    EXPECT_FALSE(reset.reader.WatcherAlive());
    fs::remove(reset.image);
    for (size_t i = 0; i < cards.size(); ++i) gone[i].change(cards[i]->image);

    for (auto& card : cards) {
        SCOPED_TRACE(card->what);
        // Both conditions are needed, because the counter goes up inside the callback, when the
        // watcher may not have finished yet.
        EXPECT_TRUE(WaitFor([&] { return card->lost.load() > 0 && !card->reader.WatcherAlive(); }, 20s));
    }
    // Time for more probes: none may report again, and none may report the
    // card that is still there or the one that was reset.
    std::this_thread::sleep_for(2s);
    for (auto& card : cards) {
        SCOPED_TRACE(card->what);
        EXPECT_EQ(card->lost.load(), 1);
        EXPECT_FALSE(card->reader.WatcherAlive());
    }
    // The case with the resetting callback has to stay last in the table, as back() picks it.
    EXPECT_EQ(cards.back()->reader.PhysicalDiskNumber(), -1) << "reset from the callback";
    EXPECT_EQ(untouched.lost.load(), 0);
    EXPECT_TRUE(untouched.reader.WatcherAlive());
    EXPECT_EQ(reset.lost.load(), 0);
}

TEST(CardWatcher, DestroyingTheReaderWithItsWatcherAliveSaysSoAndStopsIt) {
    WatchedCard card("destroyed");
    // A second reader on the same catalogue, because the card's own reader is reset by
    // ~WatchedCard and would never be destroyed with a live watcher.
    auto reader = std::make_unique<QDiskSystem>(card.catalogue);
    ASSERT_EQ(reader->Init(card.image), 0);
    testing::internal::CaptureStdout();
    // This is the smart pointer's reset(), which destroys the reader, not the reader's Reset(),
    // which would end the watcher first.
    reader.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Panic: ~GinThread() alive \n");
}

namespace {

// Two threads in one object, one member each.
class TwoThreads {
public:
    // The bodies use this object through `this`, so both threads must be stopped before the
    // counters and the thread members are destroyed.
    ~TwoThreads() {
        waiting.Stop();
        quick.Stop();
    }

    std::atomic<int> waitingRuns{0};
    std::atomic<int> quickRuns{0};
    GinThread waiting{[this] {
        ++waitingRuns;
        // The loop runs until the sleep reports a stop request by returning false. Only then is 7
        // returned, so that result shows the body ended through Stop.
        while (waiting.SleepUnlessStopped(1000ms)) {
        }
        return 7;
    }};
    GinThread quick{[this] {
        ++quickRuns;
        return 9;
    }};
};

}  // namespace

TEST(GinThread, EachMemberRunsItsOwnBodyWithItsOwnFlags) {
    TwoThreads threads;
    std::atomic<int> waitingResult{0}, quickResult{0};
    threads.waiting.SetCompletionCallback([&](int result) { waitingResult = result; });
    threads.quick.SetCompletionCallback([&](int result) { quickResult = result; });

    ASSERT_TRUE(threads.waiting.Start());
    ASSERT_TRUE(threads.quick.Start());
    EXPECT_FALSE(threads.waiting.Start()) << "still alive";
    ASSERT_TRUE(WaitFor([&] { return !threads.quick.IsAlive(); }, 20s));
    EXPECT_EQ(threads.quick.StartedState(), 2);
    EXPECT_EQ(quickResult.load(), 9);
    // Start may return before the new thread has reached its body, so the running state 1 is
    // polled for. State 2 means the body has ended.
    ASSERT_TRUE(WaitFor([&] { return threads.waiting.StartedState() == 1; }, 20s));
    EXPECT_TRUE(threads.waiting.IsAlive());
    EXPECT_FALSE(threads.waiting.StopRequested());

    threads.waiting.Stop();
    // There is no polling here: Stop returns only once the thread has ended. The stop flag stays
    // set afterwards.
    EXPECT_FALSE(threads.waiting.IsAlive());
    EXPECT_TRUE(threads.waiting.StopRequested());
    EXPECT_EQ(threads.waiting.StartedState(), 2);
    EXPECT_EQ(waitingResult.load(), 7);

    ASSERT_TRUE(threads.quick.Start()) << "a thread that ended can start again";
    ASSERT_TRUE(WaitFor([&] { return !threads.quick.IsAlive(); }, 20s));
    EXPECT_EQ(threads.quickRuns.load(), 2);
    // Still one run, so the refused second Start above did not run the body again.
    EXPECT_EQ(threads.waitingRuns.load(), 1);
}
