// Playback speeds: an index 0..8 into a table of time-stretch factors. A
// media time stamp t is due at wall-clock offset t × factor, so index 4
// (factor 1) is normal speed and the default.
//
//   index   0      1      2      3      4    5    6     7     8
//   factor  5      4      3      2      1    0.5  0.33  0.25  0.2
//   label   X1/5   X1/4   X1/3   X1/2   X1   X2   X3    X4    X5
//
// The factor of index 6 is 0.33, not 1/3. At speeds above normal the frame
// queues grow with the queue multiplier k (1 up to index 4, index − 3 above).
#pragma once

#include <array>
#include <cstddef>

inline constexpr int kSpeedCount = 9;
inline constexpr int kNormalSpeed = 4;

inline constexpr std::array<double, kSpeedCount> kSpeedFactors{5.0, 4.0, 3.0, 2.0, 1.0, 0.5, 0.33, 0.25, 0.2};
inline constexpr std::array<const char*, kSpeedCount> kSpeedLabels{"X1/5", "X1/4", "X1/3", "X1/2", "X1",
                                                                   "X2",   "X3",   "X4",   "X5"};

inline constexpr bool IsSpeedIndex(int index) { return index >= 0 && index < kSpeedCount; }

// Factor of a speed index; indices outside the table count as normal speed.
inline constexpr double SpeedFactor(int index) {
    return IsSpeedIndex(index) ? kSpeedFactors[static_cast<size_t>(index)] : 1.0;
}

// The queue multiplier k of a speed index.
inline constexpr int QueueMultiplier(int index) { return index > kNormalSpeed ? index - (kNormalSpeed - 1) : 1; }
