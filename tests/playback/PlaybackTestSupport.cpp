/*
 * Writes simulator recordings to AVI files or card images and gathers what a player does in one
 * place where a test can inspect it or wait for it. The message target, the video output and the
 * player turn each callback into a TimelineEntry and pass it to Timeline::Add, which wakes waiting
 * tests. The sound sink stays off the timeline and keeps counters of its own. Timeline, message
 * target and sink each lock their own mutex, and readers receive copies, so callbacks may come
 * from other threads.
 */
#include "PlaybackTestSupport.h"

#include "playback/RecordingList.h"
#include "app/DebugPrint.h"
#include "mkcard/MediaSource.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace playback_test {

namespace fs = std::filesystem;

mkcard::PcAviSpec SmallRecording(int seconds, mkcard::DateTime start, int group) {
    mkcard::PcAviSpec spec;
    spec.recording.start = start;
    spec.recording.fps = 15;
    spec.recording.frames = seconds * 15;
    spec.recording.size = {160, 120};
    spec.recording.group = group;
    return spec;
}

void WriteRecording(const std::string& path, const mkcard::PcAviSpec& spec) {
    // Built on the first call and reused by later ones; no lock covers its use here.
    static mkcard::MediaSource media(8);
    mkcard::writePcAvi(path, spec, media);
}

int64_t EpochOf(const mkcard::DateTime& start) {
    // Goes through the encoded bytes so that the expected value comes from the player's own
    // decoding.
    const auto bytes = start.bytes();
    return StartTimeValue(RecordTime::Decode(bytes));
}

TestCard::TestCard(int slots, const std::function<void(mkcard::Card&)>& write) {
    const std::string image = dir_.File("card.img");
    {
        // The inner scope ends the writer's lifetime before the same image is registered and
        // opened for reading.
        mkcard::Card card = mkcard::Card::create(image, slots);
        write(card);
    }
    catalogue_ =
        std::make_unique<DeviceCatalogue>(SystemPaths{dir_.File("sys"), dir_.File("mounts"), dir_.File("dev")});
    // A failed registration skips the reader, and either failure throws, so a constructed TestCard
    // has an initialised reader.
    if (catalogue_->RegisterImage(image) < 0 || (reader_ = std::make_unique<QDiskSystem>(*catalogue_))->Init(image) != 0)
        throw std::runtime_error("the card image " + image + " does not open");
}

TestCard::~TestCard() {
    // Runs before any member is destroyed, so the catalogue and the scratch folder still exist
    // during the reset.
    if (reader_) reader_->Reset();
}

TraceLog::TraceLog(const ScratchDir& dir) : path_(dir.File("debug.txt")) {
    // Only one log is open at a time for the process, so an earlier one is closed before this path
    // takes over.
    CloseLogFile();
    if (!OpenLogFile(path_)) throw std::runtime_error("cannot open the trace log " + path_);
}

TraceLog::~TraceLog() { CloseLogFile(); }

int TraceLog::Count(const std::string& text) const {
    std::ifstream log(path_);
    int count = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one. Since getline strips
    // the newline, a text containing one never matches.
    for (std::string line; std::getline(log, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ---------------------------------------------------------------------------

void Timeline::Add(TimelineEntry entry) {
    {
        // The lock ends before the notification, so a woken waiter need not block on a mutex still
        // held here.
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

std::vector<TimelineEntry> Timeline::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

bool Timeline::WaitFor(const std::function<bool(const std::vector<TimelineEntry>&)>& done,
                       std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so `done` must use the entries it is given; calling a
    // Timeline method from it would deadlock. On timeout the result is the predicate's last value.
    return changed_.wait_for(lock, limit, [&] { return done(entries_); });
}

bool Timeline::WaitForEvent(int code, std::optional<int64_t> value, int occurrences,
                            std::chrono::milliseconds limit) const {
    // Counts from the start of the timeline, so past events satisfy the wait, and `occurrences` is
    // a total rather than a number of further events.
    return WaitFor([&](const auto& e) { return CountOf(e, TimelineEntry::Event, code, value) >= occurrences; }, limit);
}

bool Timeline::WaitForMessage(uint32_t message, std::chrono::milliseconds limit) const {
    return WaitFor([&](const auto& e) { return CountOf(e, TimelineEntry::Message, message) > 0; }, limit);
}

bool Timeline::WaitForFrameCount(size_t frames, std::chrono::milliseconds limit) const {
    return WaitFor([&](const auto& e) { return FramesOf(e).size() >= frames; }, limit);
}

size_t Timeline::FrameCount() const { return FramesOf(Entries()).size(); }

std::optional<int64_t> Timeline::LastFrame() const {
    const auto frames = FramesOf(Entries());
    if (frames.empty()) return std::nullopt;
    return frames.back().value;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int CountOf(const std::vector<TimelineEntry>& entries, TimelineEntry::Kind kind, int64_t code,
            std::optional<int64_t> value) {
    int count = 0;
    for (const TimelineEntry& e : entries)
        if (e.kind == kind && e.code == code && (!value || e.value == *value)) ++count;
    return count;
}

std::vector<TimelineEntry> FramesOf(const std::vector<TimelineEntry>& entries) {
    std::vector<TimelineEntry> frames;
    for (const TimelineEntry& e : entries)
        if (e.kind == TimelineEntry::Frame) frames.push_back(e);
    return frames;
}

// ---------------------------------------------------------------------------

void RecordingMessages::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    TimelineEntry entry = TimelineEntry::Of(TimelineEntry::Message, message, value);
    {
        // Payloads are stored before the entry reaches the timeline, so a test woken by
        // WaitForMessage already finds them. They are copied because the payload is destroyed when
        // Post returns.
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto* summary = PayloadOf<GSensorSummary>::From(payload.get())) summaries_.push_back(*summary);
        if (const auto* points = PayloadOf<std::vector<GSensorPoint>>::From(payload.get())) arrays_.push_back(*points);
    }
    if (const auto* bytes = PayloadOf<std::vector<uint8_t>>::From(payload.get())) entry.data = *bytes;
    timeline_.Add(std::move(entry));
}

std::vector<GSensorSummary> RecordingMessages::Summaries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return summaries_;
}

std::vector<std::vector<GSensorPoint>> RecordingMessages::GSensorArrays() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrays_;
}

bool RecordingVideoOutput::ShowFrame(const VideoFrameRecord& record) {
    TimelineEntry entry = TimelineEntry::Of(TimelineEntry::Frame, 0, record.frameIndex);
    entry.absoluteTime = record.absoluteTime;
    entry.gpsState = record.gpsState;
    entry.hasPosition = record.HasPosition();
    entry.latitude = record.latitude;
    // The record only points at the picture, so its bytes are copied; a null pointer leaves the
    // entry's data empty.
    if (record.data != nullptr) entry.data.assign(record.data, record.data + record.size);
    timeline_.Add(std::move(entry));
    return true;
}

bool RecordingAudioSink::SetFormat(uint16_t formatTag, uint16_t, uint32_t, uint16_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    formatTag_ = formatTag;
    return true;
}

int RecordingAudioSink::Play(const AudioFrameRecord&, int& latencyMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    latencyMs = 0;
    // A refused chunk leaves the latency at 0 and does not count as a play.
    if (refuse_) return -1;
    ++plays_;
    const auto now = std::chrono::steady_clock::now();
    if (!running_) {
        running_ = true;
        start_ = now;
        written_ = 0;
    }
    const auto playedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    // Latency is the sound queued before this chunk minus the time elapsed. The third chunk, 500
    // ms after the first, gives 2 * 1000 - 500 = 1500; a second chunk after 1300 ms would give
    // -300 and is clamped to 0.
    latencyMs = std::max(0, static_cast<int>(written_ * 1000 - playedMs));
    ++written_;
    return 0;
}

void RecordingAudioSink::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stops_;
    // Only the flag is cleared; the next accepted chunk resets the clock and the queued seconds.
    running_ = false;
}

int RecordingAudioSink::Plays() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plays_;
}

int RecordingAudioSink::Stops() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
}

uint16_t RecordingAudioSink::FormatTag() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return formatTag_;
}

void LoggingPlayer::OnPlayEvent(PlayEvent code, const PlayEventData& data) {
    // Logged before the base class handles it, so a woken test may still see the player's earlier
    // state and has to poll for the new one.
    timeline_.Add(TimelineEntry::Of(TimelineEntry::Event, code, data.value));
    MediaPlayCtrl::OnPlayEvent(code, data);
}

}  // namespace playback_test
