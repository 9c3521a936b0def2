// The playback clock: the playback thread's notion of when a frame is due.
//
// Times are nanoseconds of the steady clock (PlaybackNow). With factor f of
// the speed index (PlaybackSpeed.h) the clock keeps a base B: the scaled
// playback time is E = now − B, and a frame with time stamp t is due when
// E ≥ t × f. Rebasing on a frame (RebaseOn) makes that frame due now, so the
// picture continues from it after a seek, a speed change or the start of a
// recording; Shift moves the base by the drift the sound output measured.
#pragma once

#include <cstdint>

// Nanoseconds of the steady clock.
int64_t PlaybackNow();

// A time stamp stretched by a speed factor.
int64_t Scaled(int64_t timestamp, double factor);

class PlaybackClock {
public:
    explicit PlaybackClock(int speed);

    void SetSpeed(int speed);
    int Speed() const { return speed_; }
    double Factor() const { return factor_; }

    // B := now − t × f: the frame with time stamp t is due now.
    void RebaseOn(int64_t timestamp);
    // B += nanoseconds.
    void Shift(int64_t nanoseconds) { base_ += nanoseconds; }
    // E = now − B.
    int64_t Elapsed() const;
    // t × f, the scaled time at which time stamp t is due.
    int64_t Due(int64_t timestamp) const { return Scaled(timestamp, factor_); }

private:
    int speed_;
    double factor_;
    int64_t base_ = 0;
};
