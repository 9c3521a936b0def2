// The recorder's time stamps: six bytes {year − 2000, month 1–12, day, hour,
// minute, second} in the recorder's local time, found in the vendor header,
// the card's recording table, GPS samples and the GPS log.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>

// The stamp as local calendar time, normalised by mktime (a day 0 or a
// minute 60 roll over as the C library rolls them).
std::tm RecorderLocalTime(std::span<const uint8_t, 6> stamp);
// Seconds since the epoch of the stamp read as local time.
int64_t RecorderTimeValue(std::span<const uint8_t, 6> stamp);
