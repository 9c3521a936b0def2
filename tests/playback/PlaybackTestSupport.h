// Fixtures of the playback engine tests: simulator recordings as PC AVI
// files and on a card image, a recording message target, recording video and
// sound outputs, a player that logs its events, one timeline that puts
// frames, events and messages in the order they happened, the program's
// trace log and the process's CPU time.
#pragma once

#include "support/ScratchDir.h"

#include "playback/MediaPlayCtrl.h"
#include "playback/PlaybackOutputs.h"
#include "app/MessageTarget.h"
#include "audio/AudioSink.h"
#include "mkcard/Card.h"
#include "mkcard/PcAvi.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace playback_test {

using orb_test::ScratchDir;

// A small recording: `seconds` × 15 frames of 160×120 pictures with the tone.
mkcard::PcAviSpec SmallRecording(int seconds, mkcard::DateTime start = {}, int group = 0);
// Writes a PC AVI file; the pictures come from one shared simulator source.
void WriteRecording(const std::string& path, const mkcard::PcAviSpec& spec);
// Seconds since the epoch of a simulator start time, as the player reads it.
int64_t EpochOf(const mkcard::DateTime& start);

// A card image with `slots` recording slots, filled by `write`, in a folder
// of its own with a device catalogue of its own, opened by a card reader.
class TestCard {
public:
    TestCard(int slots, const std::function<void(mkcard::Card&)>& write);
    ~TestCard();
    TestCard(const TestCard&) = delete;
    TestCard& operator=(const TestCard&) = delete;

    QDiskSystem& Reader() { return *reader_; }

private:
    ScratchDir dir_;
    std::unique_ptr<DeviceCatalogue> catalogue_;
    std::unique_ptr<QDiskSystem> reader_;
};

// The program's trace log (DebugPrint), written to a file of `dir` while
// the object lives.
class TraceLog {
public:
    explicit TraceLog(const ScratchDir& dir);
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // The lines so far that contain `text`.
    int Count(const std::string& text) const;

private:
    std::string path_;
};

// CPU time of the whole process (every thread) so far, in seconds.
double ProcessCpuSeconds();

// Everything the test outputs saw, in order.
struct TimelineEntry {
    enum Kind { Frame, Event, Message } kind = Frame;
    int64_t code = 0;           // event code or message number
    int64_t value = 0;          // frame index, event value or message value
    int64_t absoluteTime = 0;   // frames
    uint32_t gpsState = 0;      // frames
    bool hasPosition = false;   // frames: VideoFrameRecord::HasPosition
    double latitude = 0;        // frames with a position
    std::vector<uint8_t> data;  // frames: the JPEG; messages: a byte payload

    static TimelineEntry Of(Kind kind, int64_t code, int64_t value) {
        TimelineEntry entry;
        entry.kind = kind;
        entry.code = code;
        entry.value = value;
        return entry;
    }
};

class Timeline {
public:
    void Add(TimelineEntry entry);
    std::vector<TimelineEntry> Entries() const;
    // Waits (at most `limit`) until `done` holds for the entries so far.
    bool WaitFor(const std::function<bool(const std::vector<TimelineEntry>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool WaitForEvent(int code, std::optional<int64_t> value = std::nullopt, int occurrences = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool WaitForMessage(uint32_t message, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool WaitForFrameCount(size_t frames, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    size_t FrameCount() const;
    // Frame index of the last frame shown (nullopt before any).
    std::optional<int64_t> LastFrame() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<TimelineEntry> entries_;
};

// Polls `condition` every few milliseconds until it holds (at most `limit`).
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Helpers over a copy of the entries.
int CountOf(const std::vector<TimelineEntry>& entries, TimelineEntry::Kind kind, int64_t code,
            std::optional<int64_t> value = std::nullopt);
std::vector<TimelineEntry> FramesOf(const std::vector<TimelineEntry>& entries);

class RecordingMessages final : public MessageTarget {
public:
    explicit RecordingMessages(Timeline& timeline) : timeline_(timeline) {}
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) override;

    // Payloads kept by message number (G-sensor data and summary).
    std::vector<GSensorSummary> Summaries() const;
    std::vector<std::vector<GSensorPoint>> GSensorArrays() const;

private:
    Timeline& timeline_;
    mutable std::mutex mutex_;
    std::vector<GSensorSummary> summaries_;
    std::vector<std::vector<GSensorPoint>> arrays_;
};

class RecordingVideoOutput final : public VideoFrameOutput {
public:
    explicit RecordingVideoOutput(Timeline& timeline) : timeline_(timeline) {}
    bool ShowFrame(const VideoFrameRecord& record) override;
    void ForgetLastFrame() override {}

private:
    Timeline& timeline_;
};

// A sound output that models a device: the first chunk after a stop starts
// the clock with latency 0; every chunk adds a second of queued sound.
// With `refuse` every chunk gives −1 (no device).
class RecordingAudioSink final : public AudioSink {
public:
    explicit RecordingAudioSink(bool refuse = false) : refuse_(refuse) {}
    bool SetFormat(uint16_t formatTag, uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample) override;
    int Play(const AudioFrameRecord& record, int& latencyMs) override;
    void Stop() override;

    int Plays() const;
    int Stops() const;
    uint16_t FormatTag() const;

private:
    const bool refuse_;
    mutable std::mutex mutex_;
    int plays_ = 0;
    int stops_ = 0;
    uint16_t formatTag_ = 0;
    bool running_ = false;
    int written_ = 0;
    std::chrono::steady_clock::time_point start_;
};

class TestOwner final : public PlaybackOwner {
public:
    explicit TestOwner(Timeline& timeline) : messages_(timeline), video_(timeline) {}
    MessageTarget& Messages() override { return messages_; }
    VideoFrameOutput* FirstVideoOutput() override { return &video_; }
    uint32_t SpeedLabel() const override { return 5; }

    RecordingMessages& Recorded() { return messages_; }

private:
    RecordingMessages messages_;
    RecordingVideoOutput video_;
};

// MediaPlayCtrl that writes every event into the timeline first.
class LoggingPlayer final : public MediaPlayCtrl {
public:
    LoggingPlayer(Timeline& timeline, PlaybackOwner* owner, AudioSink* audio)
        : MediaPlayCtrl(owner, audio), timeline_(timeline) {}
    LoggingPlayer(Timeline& timeline, PlaybackOwner* owner, AudioSink* audio, QDiskSystem& card)
        : MediaPlayCtrl(owner, audio, card), timeline_(timeline) {}
    ~LoggingPlayer() override { EndThreads(); }

protected:
    void OnPlayEvent(PlayEvent code, const PlayEventData& data) override;

private:
    Timeline& timeline_;
};

// Everything a playback test needs, wired together.
struct PlayerRig {
    explicit PlayerRig(bool refuseAudio = false)
        : audio(refuseAudio), owner(timeline), player(timeline, &owner, &audio) {}
    Timeline timeline;
    RecordingAudioSink audio;
    TestOwner owner;
    LoggingPlayer player;
};

}  // namespace playback_test
