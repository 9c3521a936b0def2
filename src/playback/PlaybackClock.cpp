/*
 * Keeps a steady-clock base against which stretched time stamps are compared, so changes to the
 * wall clock don't move due times.
 */
#include "playback/PlaybackClock.h"

#include "playback/PlaybackSpeed.h"

#include <chrono>

int64_t PlaybackNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t Scaled(int64_t timestamp, double factor) {
    return static_cast<int64_t>(static_cast<double>(timestamp) * factor);
}

PlaybackClock::PlaybackClock(int speed) : speed_(speed), factor_(SpeedFactor(speed)) {}

// Leaves the base alone: until RebaseOn runs, Elapsed keeps the old scale.
void PlaybackClock::SetSpeed(int speed) {
    speed_ = speed;
    factor_ = SpeedFactor(speed);
}

void PlaybackClock::RebaseOn(int64_t timestamp) { base_ = PlaybackNow() - Scaled(timestamp, factor_); }

int64_t PlaybackClock::Elapsed() const { return PlaybackNow() - base_; }
