// ReadRate: the reader's measurement of how fast it reads, and the frames
// it asks the codec to skip because of it.
//
// The reader counts the frames it reads per second of scaled time over
// one-second windows (only while the video queue is being refilled, see
// FrameBuffers), keeps the last 20 rates and compares their average with the
// recording's frame rate: below half of it, every read skips
// ⌊rate ÷ average⌋ + 1 frames; below the rate, every (rate ÷ (rate −
// average))-th taken frame at a fast speed skips one. While fewer than 8
// seconds of frames are queued the average counts lower, so that the skips
// start earlier. At fast speeds, once a window has completed, every read
// also skips ⌊1 ÷ f⌋ − 1 frames for the speed itself (1, 2, 3, 4 at X2 to X5).
// The history restarts when a recording of another frame rate or picture
// size starts; a speed change restarts the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class ReadRate {
public:
    static constexpr int kHistory = 20;

    // Recording facts that restart the history when they change.
    struct Shape {
        uint32_t frameRate = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Shape&) const = default;
    };

    explicit ReadRate(int speed) : seenSpeed_(speed) {}

    // A recording starts to be read at factor `factor`.
    void StartRecording(const Shape& next, double factor);
    // The speed index of the moment (restarts the window when it changed).
    void TakeSpeed(int speed);
    int Speed() const { return seenSpeed_; }
    // A frame with index `index` was read.
    void NoteFrame(uint32_t index);
    // Ends a window when a second of scaled time has passed; `refill` is the
    // video queue's refill flag, `queued` the frames queued.
    void Measure(bool refill, size_t queued);

    // The skip a taken video frame asks for.
    uint32_t SkipAfterTaken();
    // The skip every read asks for, from the last window.
    uint32_t ExtraSkip() const { return extraSkip_; }
    // The speed's own skip (0 until a window has completed).
    uint32_t SpeedSkip();
    // The rate of frames queued that the speed needs (at least 1).
    uint32_t TargetRate() const { return targetRate_; }
    bool WindowCompleted() const { return windowCompleted_; }

    // Frames the player dropped, reported by the video queue: they are
    // skipped at the source once a window has completed.
    void AddDropped(uint32_t dropped) { droppedReported_ += dropped; }
    uint32_t TakeDropped();

private:
    static uint32_t TargetRateOf(uint32_t rate, double factor);
    void RestartWindow(int64_t now);

    std::optional<Shape> shape_;
    uint32_t frameRate_ = 0;
    uint32_t targetRate_ = 1;
    std::array<uint32_t, kHistory> history_{};
    size_t historyPosition_ = 0;
    int seenSpeed_;
    bool windowCompleted_ = false;
    std::optional<uint32_t> speedSkip_;

    int64_t windowStart_ = 0;
    uint32_t firstIndex_ = 0;
    uint32_t lastIndex_ = 0;
    uint32_t extraSkip_ = 0;
    uint32_t skipInterval_ = 0;
    uint32_t taken_ = 0;
    uint32_t droppedReported_ = 0;
};
