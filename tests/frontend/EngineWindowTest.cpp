// The engine object driven the way the window drives it: from one "window"
// thread that never waits for the engine. The thread is marked as the
// window thread (base/WindowThread.h), so that every waiting primitive of
// the engine records itself when it would wait there; every call is also
// timed. Each operation's completion must arrive as its UM_ENGINE_DONE, which
// the window thread takes from its own message queue, as a window's event
// loop does.
#include "FacadeFixture.h"

#include "base/WindowThread.h"
#include "frontend/JobRecordBuilder.h"
#include "frontend/RecordingTable.h"
#include "mkcard/Card.h"
#include "mkcard/MediaSource.h"
#include "mkcard/PcAvi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What the window promises: no call takes longer, and a repair told to stop
// ends within the second (the sanitizer builds, many times slower, only
// report their figures).
constexpr auto kCallBound = 50ms;
constexpr auto kRepairStopBound = 1s;

constexpr int kPlayFrames = 150;  // 10 s at 15 fps
constexpr int kDamagedFrames = 45;
constexpr int kDamagedSlots[] = {3, 4, 5, 6};

struct Posted {
    uint32_t number = 0;
    int64_t value = 0;
    std::shared_ptr<MessagePayload> payload;

    const EngineDone* Done() const {
        return number == UM_ENGINE_DONE ? PayloadOf<EngineDone>::From(payload.get()) : nullptr;
    }
};

// The window's message queue: engine threads post, the window thread takes.
// A job can be held at its n-th UM_JOB_STEP (on the job's own thread, after
// the step was queued) until the window has asked it to stop, so that the
// stop falls between that step and the next one.
class WindowQueue final : public MessageTarget {
public:
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) override {
        bool hold = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({message, value, std::shared_ptr<MessagePayload>(std::move(payload))});
            if (message == UM_JOB_STEP) hold = ++steps_ == holdAtStep_;
        }
        changed_.notify_all();
        if (hold) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 30s, [this] { return stopAsked_; });
        }
    }

    // The next message, or none when `deadline` passed first (the window's
    // event loop waiting for events; not an engine wait).
    std::optional<Posted> Next(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return std::nullopt;
        Posted next = std::move(queue_.front());
        queue_.pop_front();
        return next;
    }

    void HoldJobAtStep(int step) {
        std::lock_guard lock(mutex_);
        steps_ = 0;
        holdAtStep_ = step;
        stopAsked_ = false;
    }
    void StopAsked() {
        {
            std::lock_guard lock(mutex_);
            stopAsked_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Posted> queue_;
    int steps_ = 0;
    int holdAtStep_ = 0;
    bool stopAsked_ = false;
};

struct TimedCall {
    std::string name;
    Clock::duration took;
};

class EngineWindowTest : public frontend_test::FacadeFixture {
protected:
    // Slots 1 and 2: two 10-second recordings, back to back (group 1); slots
    // 3 to 6: four 3-second recordings the recorder could not close (power
    // cut: no index), back to back (group 2); 160x120 at 15 fps.
    void MakeWindowCard() {
        mkcard::CardOptions options;
        options.size = mkcard::kDefaultCardSize;
        options.slots = 8;
        mkcard::Card card = mkcard::Card::create(image, options);
        mkcard::RecordingSpec spec;
        spec.fps = 15;
        spec.size = {160, 120};
        spec.movieListSize = 0;
        spec.frames = kPlayFrames;
        spec.start = {2024, 5, 14, 9, 0, 0};
        card.writeRecording(1, spec);
        spec.start = {2024, 5, 14, 9, 0, 10};
        card.writeRecording(2, spec);
        spec.frames = kDamagedFrames;
        spec.damage.noIndex = true;
        spec.movieListSize = mkcard::kRecorderMovieListSize;
        mkcard::DateTime start{2024, 5, 14, 9, 30, 0};
        for (int slot : kDamagedSlots) {
            spec.start = start;
            const mkcard::RecordingLayout layout = card.writeRecording(slot, spec);
            slotStart_[slot] = card.slotOffset(slot);
            indexAt_[slot] = card.slotOffset(slot) + layout.indexSectorOffset;
            start = start.plusSeconds(3);
        }
        RegisterCard();
    }

    // The bytes of a damaged recording the repair rewrites: its header
    // sector, its index sectors and its G-sensor and GPS blocks.
    std::string RepairedBytes(int slot) const {
        std::ifstream file(image, std::ios::binary);
        std::string bytes;
        const auto take = [&](uint64_t at, size_t count) {
            std::string part(count, '\0');
            file.seekg(static_cast<std::streamoff>(at));
            file.read(part.data(), static_cast<std::streamsize>(count));
            bytes += part;
        };
        take(slotStart_.at(slot), 512);
        take(indexAt_.at(slot), 4096);
        take(slotStart_.at(slot) + 0x7FF0000, 0x10000);
        return bytes;
    }

    // Calls `call` on the window thread and times it.
    template <class Call>
    auto Timed(const std::string& name, Call call) {
        const Clock::time_point start = Clock::now();
        auto result = call();
        calls_.push_back({name, Clock::now() - start});
        return result;
    }
    EngineTicket Issue(const std::string& name, const std::function<EngineTicket()>& call) {
        EngineTicket ticket = Timed(name, call);
        issued_.insert(ticket.Serial());
        return ticket;
    }

    // Handles the window's messages until one matches (that one is given).
    Posted Until(const std::function<bool(const Posted&)>& match, const std::string& what) {
        const Clock::time_point deadline = Clock::now() + 60s;
        while (std::optional<Posted> next = window_.Next(deadline)) {
            if (const EngineDone* done = next->Done()) completed_[done->serial] = *done;
            handled_.push_back(*next);
            if (match(*next)) return *next;
        }
        ADD_FAILURE() << "no " << what << " within a minute";
        return {};
    }
    Posted UntilMessage(uint32_t number) {
        return Until([number](const Posted& m) { return m.number == number; }, "message " + std::to_string(number));
    }
    // The operation's completion, taken from the window's messages (it may
    // have come while the window waited for something else).
    EngineDone Completion(const EngineTicket& ticket) {
        if (auto seen = completed_.find(ticket.Serial()); seen != completed_.end()) return seen->second;
        const Posted done =
            Until([&](const Posted& m) { return m.Done() != nullptr && m.Done()->serial == ticket.Serial(); },
                  std::string("the completion of ") + EngineOpName(ticket.Op()));
        return done.Done() ? *done.Done() : EngineDone{};
    }
    PlayerStatus PlayerDone(const EngineTicket& ticket) {
        const EngineDone done = Completion(ticket);
        const PlayerResult* result = done.Get<PlayerResult>();
        return result ? result->status : PlayerStatus::kRefused;
    }
    int Handled(uint32_t number, size_t from) const {
        int count = 0;
        for (size_t i = from; i < handled_.size(); ++i) count += handled_[i].number == number ? 1 : 0;
        return count;
    }

    WindowQueue window_;
    std::vector<TimedCall> calls_;
    std::vector<Posted> handled_;
    std::set<uint64_t> issued_;
    std::map<uint64_t, EngineDone> completed_;
    std::map<int, uint64_t> slotStart_;
    std::map<int, uint64_t> indexAt_;
    fs::path out_ = dir.path() / "out";
};

TEST_F(EngineWindowTest, TheWindowThreadNeverWaits) {
    MakeWindowCard();
    fs::create_directories(out_);
    const std::string clip = dir.File("clip.avi");
    {
        mkcard::MediaSource media;
        mkcard::PcAviSpec pc;
        pc.recording.fps = 15;
        pc.recording.frames = 45;
        pc.recording.size = {160, 120};
        pc.recording.start = {2024, 6, 1, 12, 0, 0};
        mkcard::writePcAvi(clip, pc, media);
    }
    std::map<int, std::string> before;
    for (int slot : kDamagedSlots) before[slot] = RepairedBytes(slot);

    const WindowThreadMark windowThread;
    const uint64_t waitsBefore = BlockingWaitsOnWindowThread().count;
    const EngineOptions options = Options(&window_);
    Timed("PlayerEngine()", [&] {
        engine = std::make_unique<PlayerEngine>(options);
        return 0;
    });

    // Open the card image and list it.
    EngineDone done = Completion(Issue("OpenCard", [&] { return engine->OpenCard(Card()); }));
    ASSERT_TRUE(done.Get<OpenResult>());
    ASSERT_EQ(done.Get<OpenResult>()->status, OpenStatus::kOpened);
    ASSERT_EQ(done.Get<OpenResult>()->recordings, 6);
    RecordingTable table(Timed("Recordings", [&] { return engine->Recordings(); }));
    ASSERT_EQ(table.Size(), 6);

    // Play, seek, change the speed, pause.
    ASSERT_EQ(PlayerDone(Issue("PlayIndex", [&] { return engine->PlayIndex(0); })), PlayerStatus::kDone);
    ASSERT_EQ(PlayerDone(Issue("Play", [&] { return engine->Play(); })), PlayerStatus::kDone);
    EXPECT_TRUE(Timed("IsPlaying", [&] { return engine->IsPlaying(); }));
    for (int shown = 0; shown < 3; ++shown) UntilMessage(UM_PLAY_POS);
    const EngineTicket seek = Issue("Seek", [&] { return engine->Seek(90); });
    Until([](const Posted& m) { return m.number == UM_PLAY_POS && m.value >= 90; }, "a picture after the seek");
    EXPECT_EQ(PlayerDone(seek), PlayerStatus::kDone);
    EXPECT_GE(Timed("Position", [&] { return engine->Position(); }), 90);
    EXPECT_EQ(PlayerDone(Issue("SetSpeed X2", [&] { return engine->SetSpeed(SpeedIndex::kX2); })), PlayerStatus::kDone);
    for (int shown = 0; shown < 3; ++shown) UntilMessage(UM_PLAY_POS);
    EXPECT_EQ(PlayerDone(Issue("SetSpeed X1", [&] { return engine->SetSpeed(SpeedIndex::kX1); })), PlayerStatus::kDone);
    EXPECT_EQ(PlayerDone(Issue("Pause", [&] { return engine->Pause(); })), PlayerStatus::kDone);
    EXPECT_FALSE(Timed("IsPlaying", [&] { return engine->IsPlaying(); }));

    // A backup of the first group, stopped after its first step: it ends
    // once, stopped, and leaves a readable AVI file of what it copied.
    const JobRecordBatch backup =
        BuildJobRecords(table, GroupJob::kBackup, JobCandidates(table, GroupJob::kBackup, 0), out_.string(), 0);
    ASSERT_EQ(backup.records.size(), 1u);
    window_.HoldJobAtStep(1);
    size_t jobStart = handled_.size();
    const EngineTicket backupJob = Issue("StartCardJob backup", [&] {
        return engine->StartCardJob(GroupJob::kBackup, backup.records, JobChannels::kBoth);
    });
    // Steps the window took while waiting for other messages count too.
    while (Handled(UM_JOB_STEP, jobStart) < 1) UntilMessage(UM_JOB_STEP);
    Timed("StopJob backup", [&] {
        engine->StopJob();
        return 0;
    });
    window_.StopAsked();
    done = Completion(backupJob);
    ASSERT_TRUE(done.Get<JobOutcome>());
    EXPECT_EQ(done.Get<JobOutcome>()->status.code, JobCode::kStopped);
    EXPECT_EQ(Handled(UM_ENGINE_DONE, jobStart), 1) << "the job ends once";
    EXPECT_FALSE(engine->JobRunning());
    std::vector<std::string> avis;
    for (const auto& file : fs::directory_iterator(out_)) avis.push_back(file.path().string());
    ASSERT_EQ(avis.size(), 1u);
    const int copied = frontend_test::FfprobeFrameCount(avis[0]);
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, 2 * kPlayFrames) << "stopped before the end";

    // A repair of the four damaged recordings, stopped after the first one.
    const std::vector<int> damaged = JobCandidates(table, GroupJob::kRepair, -1);
    ASSERT_EQ(damaged.size(), 4u);
    const JobRecordBatch repair = BuildJobRecords(table, GroupJob::kRepair, damaged, out_.string(), -1);
    window_.HoldJobAtStep(2);  // the first step comes at the start, the second after the first recording
    jobStart = handled_.size();
    const EngineTicket repairJob = Issue("StartCardJob repair", [&] {
        return engine->StartCardJob(GroupJob::kRepair, repair.records, JobChannels::kNone);
    });
    while (Handled(UM_JOB_STEP, jobStart) < 2) UntilMessage(UM_JOB_STEP);
    const Clock::time_point stopAsked = Clock::now();
    Timed("StopJob repair", [&] {
        engine->StopJob();
        return 0;
    });
    window_.StopAsked();
    done = Completion(repairJob);
    const Clock::duration repairEndedAfter = Clock::now() - stopAsked;
    ASSERT_TRUE(done.Get<JobOutcome>());
    EXPECT_EQ(done.Get<JobOutcome>()->status.code, JobCode::kStopped) << "a stopped repair is not complete";
    EXPECT_EQ(done.Get<JobOutcome>()->changed, 1);
    EXPECT_EQ(Handled(UM_ENGINE_DONE, jobStart), 1) << "the job ends once";

    // The card lists every recording: the first damaged one repaired, the
    // others exactly as they were.
    done = Completion(Issue("OpenSource card", [&] { return engine->OpenSource({image}); }));
    ASSERT_EQ(done.Get<OpenResult>()->status, OpenStatus::kOpened);
    const std::vector<KVFileInfo> listed = engine->Recordings();
    table = RecordingTable(listed);
    ASSERT_EQ(table.Size(), 6);
    int repaired = 0;
    for (int position = 0; position < table.Size(); ++position) {
        const FileTableEntry& entry = table.Entry(position);
        const int slot = std::stoi(listed[static_cast<size_t>(position)].path.substr(4, 4));  // "PICT0003"
        if (slot < kDamagedSlots[0]) continue;
        SCOPED_TRACE("slot " + std::to_string(slot));
        if (!entry.IsDamaged()) {
            ++repaired;
            EXPECT_EQ(entry.frames, static_cast<uint32_t>(kDamagedFrames));
            EXPECT_EQ(slot, kDamagedSlots[0]) << "the repair goes in time order";
        } else {
            EXPECT_EQ(RepairedBytes(slot), before.at(slot)) << "left as it was";
        }
    }
    EXPECT_EQ(repaired, 1);

    // Another source: an AVI file, played.
    done = Completion(Issue("LoadFileList", [&] { return engine->LoadFileList({clip}); }));
    ASSERT_EQ(done.Get<OpenResult>()->status, OpenStatus::kOpened);
    EXPECT_EQ(done.Get<OpenResult>()->kind, SourceKind::kAviFiles);
    ASSERT_EQ(PlayerDone(Issue("PlayIndex clip", [&] { return engine->PlayIndex(0); })), PlayerStatus::kDone);
    ASSERT_EQ(PlayerDone(Issue("Play clip", [&] { return engine->Play(); })), PlayerStatus::kDone);
    UntilMessage(UM_PLAY_POS);

    // Close while playing, then the window's end.
    EXPECT_EQ(PlayerDone(Issue("CloseSource", [&] { return engine->CloseSource(); })), PlayerStatus::kDone);
    EXPECT_FALSE(engine->IsPlaying());
    Completion(Issue("Shutdown", [&] { return engine->Shutdown(); }));
    Timed("~PlayerEngine", [&] {
        engine.reset();
        return 0;
    });

    // Every operation reported its completion; nothing waited on the window thread.
    for (uint64_t serial : issued_) EXPECT_TRUE(completed_.contains(serial)) << "operation " << serial;
    const BlockingWaitRecord waits = BlockingWaitsOnWindowThread();
    EXPECT_EQ(waits.count, waitsBefore);
    for (const std::string& name : waits.names) ADD_FAILURE() << "waited on the window thread: " << name;

    const auto longest = std::max_element(calls_.begin(), calls_.end(),
                                          [](const TimedCall& a, const TimedCall& b) { return a.took < b.took; });
    const double longestMs = std::chrono::duration<double, std::milli>(longest->took).count();
    const double endedMs = std::chrono::duration<double, std::milli>(repairEndedAfter).count();
    std::printf(
        "engine calls on the window thread: %zu, longest %s %.2f ms; repair told to stop: its end after "
        "%.1f ms%s\n",
        calls_.size(), longest->name.c_str(), longestMs, endedMs,
        kSanitized ? " (sanitizer build: figures reported only)" : "");
    RecordProperty("longest_call_ms", std::to_string(longestMs));
    RecordProperty("repair_stop_ms", std::to_string(endedMs));
    if (!kSanitized) {
        for (const TimedCall& call : calls_) EXPECT_LT(call.took, kCallBound) << call.name;
        EXPECT_LT(repairEndedAfter, kRepairStopBound);
    }
}

}  // namespace
