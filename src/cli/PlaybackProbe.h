// PlaybackProbe: what `play --headless` watches while the player plays.
//
// Three small adapters feed one PlaybackRecord:
//   - PlaybackMessages, the facade's message target: UM_PLAY_NEXT (the
//     recording now playing), UM_PLAY_POS, UM_PLAY_END and UM_SOURCE_LOST;
//   - CountingVideoSink, slot 0's view: counts the pictures presented and
//     notes when the first one came, counted from the process's start (the
//     start-up time a user waits for the first picture);
//   - ProbedAudioOutput, the program's sound output with a look at every
//     chunk it plays: the chunk's time in its recording, the moment it was
//     queued and the sound queued ahead of it (the latency).
//
// Frames shown: the video output posts UM_PLAY_POS with the frame's index
// and then presents the picture, both on the drawing thread; the player
// also posts UM_PLAY_POS alone when a position changes (a recording opened,
// a seek). So a frame counts as shown when its UM_PLAY_POS is followed by a
// presentation. Per recording the record keeps the distinct frames shown,
// the frames skipped between two shown ones and, when the next recording
// took over or the list ended, after the last one shown (dropped), frames
// shown again (repeated) and frames shown after a later one (out of order).
// Nothing is counted after the end of the list or Freeze (the player shows
// the first frame again when it stops).
//
// Audio/video drift: when frame f of a recording is presented at wall time
// T, the drift is f / fps minus the recording time of the sound heard then.
// The sound output tells that time and the read pass of its chunk
// (AudioSink::SoundingTime, read as the picture is presented); the chunks
// queued tell which recording that pass played. Where the output cannot
// tell, an estimate stands in: every chunk is one second of sound, and a
// chunk queued at Tq behind L ms of sound starts to sound at about Tq + L,
// so at T the sound of the latest chunk started by then is at about
// t_chunk + (T − Tq − L) (as far off as the device is from its nominal rate
// over L). The player queues the next recording's first chunks ahead of its
// pictures, so chunks and frames are matched by recording: the chunks'
// recording advances when a chunk's time goes back, the frames' recording
// with UM_PLAY_NEXT. Sound plays at normal speed only; without sound there is no
// drift. The record keeps every frame's drift for the largest, the median
// and the 99th percentile.
//
// All recording is thread-safe: the playback thread reports, the tool's
// thread waits and reads.
#pragma once

#include "VideoCtx/VideoSink.h"
#include "app/MessageTarget.h"
#include "audio/AudioOutput.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What one recording of the list is, for the record.
struct ListedRecording {
    uint32_t frames = 0;
    double fps = 0;
};

class PlaybackRecord {
public:
    using Clock = std::chrono::steady_clock;

    struct RecordingResult {
        int index = 0;  // 0-based list position
        uint32_t framesShown = 0;
        uint32_t firstFrame = 0;
        uint32_t lastFrame = 0;
        uint32_t dropped = 0;
        uint32_t repeated = 0;
        uint32_t outOfOrder = 0;
    };
    struct Result {
        std::vector<RecordingResult> recordings;  // in the order they played
        uint64_t framesPresented = 0;
        uint64_t audioChunksPlayed = 0;
        int recordingsSwitched = 0;
        std::optional<double> maxDriftMs;  // largest |drift| seen
        std::optional<double> medianDriftMs;
        std::optional<double> p99DriftMs;      // 99th percentile (nearest rank)
        std::optional<double> firstPictureMs;  // since the process started
        bool ended = false;
        bool sourceLost = false;
    };

    // Starts a record: the source's list and the position playback starts at.
    void Begin(std::vector<ListedRecording> list, int firstIndex);
    // The sound output whose sound the pictures are measured against.
    void ListenTo(AudioSink* sound) { sound_ = sound; }
    // Counts nothing more (before the player is stopped).
    void Freeze();

    void OnRecording(int index);
    void OnPosition(uint32_t frame);
    void OnPresented();
    // A chunk queued at `queued` behind `latencyMs` of sound.
    void OnAudioChunk(int64_t timestampNs, uint32_t readPass, int latencyMs, Clock::time_point queued);
    void OnEnd();
    void OnSourceLost();

    // Waits until the end of the list, a lost source, `deadline` or
    // `stopRequested` holds. `stopRequested` is polled (every 20 ms): it
    // reads a flag that a signal handler sets, which cannot wake a wait.
    void WaitForEnd(std::optional<Clock::time_point> deadline, const std::function<bool()>& stopRequested);
    Result Snapshot() const;

private:
    struct Playing {
        RecordingResult result;
        std::set<uint32_t> seen;
        std::optional<uint32_t> previous;
    };
    struct Chunk {
        int sequence = 0;  // the how-manieth recording the chunk belongs to
        int64_t timestampNs = 0;
        uint32_t readPass = 0;
        Clock::time_point soundsAt;
    };

    void FrameShown(uint32_t frame, Clock::time_point at, std::optional<HeardSound> heard);
    void MeasureDrift(uint32_t frame, Clock::time_point at, std::optional<HeardSound> heard);
    // Adds the playing recording's result; `reachedEnd` counts the frames it
    // did not reach as dropped.
    void CloseRecording(const Playing& playing, bool reachedEnd, std::vector<RecordingResult>& into) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ListedRecording> list_;
    std::vector<RecordingResult> finished_;
    Playing playing_;
    std::optional<uint32_t> pendingFrame_;
    uint64_t presented_ = 0;
    std::optional<double> firstPictureMs_;
    uint64_t chunks_ = 0;
    int switched_ = 0;
    std::deque<Chunk> recentChunks_;
    int chunkSequence_ = 0;
    std::vector<double> driftsMs_;  // |drift| of every frame measured
    AudioSink* sound_ = nullptr;
    bool ended_ = false;
    bool frozen_ = false;
    bool sourceLost_ = false;
};

class PlaybackMessages final : public MessageTarget {
public:
    explicit PlaybackMessages(PlaybackRecord& record) : record_(record) {}
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr) override;

private:
    PlaybackRecord& record_;
};

class CountingVideoSink final : public VideoSink {
public:
    explicit CountingVideoSink(PlaybackRecord& record) : record_(record) {}
    SurfaceFormat Format() const override { return SurfaceFormat::Bgra; }
    // A small video area on a full-HD screen, so that scaling stays cheap.
    ViewGeometry Geometry() const override { return {{0, 0, 320, 240}, {1920, 1080}}; }
    void Present(const PresentedFrame&) override { record_.OnPresented(); }
    void Invalidate() override {}

private:
    PlaybackRecord& record_;
};

class ProbedAudioOutput final : public AudioOutput {
public:
    explicit ProbedAudioOutput(PlaybackRecord& record) : record_(record) {}
    int Play(const AudioFrameRecord& chunk, int& latencyMs) override;

private:
    PlaybackRecord& record_;
};
