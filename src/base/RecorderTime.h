// The recorder's time stamps: six bytes {year − 2000, month 1–12, day, hour,
// minute, second} in the recorder's local time, found in the vendor header,
// the card's recording table, GPS samples and the GPS log.
//
// The recorder keeps no time zone with its stamps. The program reads them
// in the PC's local time zone (the TZ rules of the C library), as the
// recording list and the KML export do; files that carry UTC times (GPX,
// KML time stamps, MP4 creation times) get that reading converted to UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

// The stamp as local calendar time, normalised by mktime (a day 0 or a
// minute 60 roll over as the C library rolls them).
std::tm RecorderLocalTime(std::span<const uint8_t, 6> stamp);
// Seconds since the epoch of the stamp read as local time.
int64_t RecorderTimeValue(std::span<const uint8_t, 6> stamp);
// The same for a stamp that names a real moment: month 1–12, day 1–31,
// hour 0–23, minute and second 0–59; nullopt otherwise (an empty stamp of a
// sample without a clock, say), instead of mktime's rolled-over guess.
std::optional<int64_t> CheckedRecorderTimeValue(std::span<const uint8_t, 6> stamp);

// "2024-05-17T00:30:10Z": seconds since the epoch in UTC (ISO 8601); with
// `milliseconds` in 0–999, "2024-05-17T00:30:10.250Z".
std::string UtcTimeText(int64_t seconds, int milliseconds = -1);
