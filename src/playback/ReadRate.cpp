/*
 * Turns the frame indices reached into skip counts that let reading keep up. NoteFrame and Measure
 * fill a window of just over one second of media time; each finished window enters an averaged
 * history and sets either a fixed skip or a skip interval, which SkipAfterTaken applies. SpeedSkip
 * stays 0 until a first window completes.
 */
#include "playback/ReadRate.h"

#include "playback/PlaybackClock.h"
#include "playback/PlaybackSpeed.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr int64_t kMillisecond = 1000000;

}  // namespace

// At least 1, because Measure divides by it.
uint32_t ReadRate::TargetRateOf(uint32_t rate, double factor) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(rate / factor));
}

void ReadRate::StartRecording(const Shape& next, double factor) {
    frameRate_ = next.frameRate;
    // An unchanged shape keeps the history, so earlier measurements still count.
    if (shape_ != next) {
        targetRate_ = TargetRateOf(frameRate_, factor);
        history_.fill(frameRate_);
        shape_ = next;
    }
    RestartWindow(PlaybackNow());
    firstIndex_ = lastIndex_ = 0;
    extraSkip_ = skipInterval_ = 0;
}

void ReadRate::RestartWindow(int64_t now) {
    windowStart_ = now;
    firstIndex_ = lastIndex_;
}

void ReadRate::TakeSpeed(int speed) {
    if (speed == seenSpeed_) return;
    seenSpeed_ = speed;
    targetRate_ = TargetRateOf(frameRate_, SpeedFactor(std::max(speed, kNormalSpeed)));
    RestartWindow(PlaybackNow());
    speedSkip_.reset();
}

void ReadRate::NoteFrame(uint32_t index) {
    lastIndex_ = index;
    // 0 means unset.
    if (firstIndex_ == 0) firstIndex_ = index;
}

void ReadRate::Measure(bool refill, size_t queued) {
    const int64_t now = PlaybackNow();
    // Without refill the window restarts, so idle time doesn't lower the rate.
    if (!refill) RestartWindow(now);
    const int64_t elapsed = static_cast<int64_t>((now - windowStart_) / SpeedFactor(seenSpeed_) / kMillisecond);
    if (elapsed <= 1000) return;
    const uint32_t measured = (lastIndex_ - std::min(firstIndex_, lastIndex_)) / static_cast<uint32_t>(elapsed / 1000);
    history_[historyPosition_] = measured;
    historyPosition_ = (historyPosition_ + 1) % history_.size();
    int64_t average = std::accumulate(history_.begin(), history_.end(), int64_t{0}) / kHistory;
    const int64_t buffered = static_cast<int64_t>(queued / targetRate_);
    // A low queue lowers the average: 25 with 3 buffered becomes 18.
    if (buffered < 8) average = average + buffered - 10;
    if (average <= 10) average = 10;
    extraSkip_ = skipInterval_ = 0;
    const int64_t rate = frameRate_;
    // At rate 30, average 10 gives a skip of 4; average 20 gives interval 3.
    if (average < rate / 2) {
        extraSkip_ = static_cast<uint32_t>(rate / average + 1);
    } else if (average < rate) {
        skipInterval_ = static_cast<uint32_t>(rate / (rate - average));
    }
    RestartWindow(now);
    windowCompleted_ = true;
}

uint32_t ReadRate::SkipAfterTaken() {
    ++taken_;
    if (seenSpeed_ > kNormalSpeed && skipInterval_ > 0) return taken_ % skipInterval_ == 0 ? 1 : 0;
    return extraSkip_;
}

uint32_t ReadRate::SpeedSkip() {
    if (!windowCompleted_) return 0;
    if (!speedSkip_) {
        // Factor 0.33 gives 3 − 1 = 2; factor 2 gives −1, raised to 0.
        const int skip = static_cast<int>(1.0 / SpeedFactor(seenSpeed_)) - 1;
        speedSkip_ = static_cast<uint32_t>(std::max(skip, 0));
    }
    return *speedSkip_;
}

uint32_t ReadRate::TakeDropped() {
    const uint32_t dropped = droppedReported_;
    droppedReported_ = 0;
    return dropped;
}
