/*
 * Turns six-byte stamps into calendar time and epoch seconds through mktime, and epoch seconds
 * into UTC text through gmtime_r. The checked variant tests the field ranges first, then takes the
 * same path.
 */
#include "base/RecorderTime.h"

#include <cstdio>

std::tm RecorderLocalTime(std::span<const uint8_t, 6> stamp) {
    std::tm local{};
    // tm_year counts from 1900, so a byte of 24 gives 124, the year 2024.
    local.tm_year = 100 + stamp[0];
    local.tm_mon = stamp[1] - 1;
    local.tm_mday = stamp[2];
    local.tm_hour = stamp[3];
    local.tm_min = stamp[4];
    local.tm_sec = stamp[5];
    // A negative value makes mktime work out whether daylight saving time applies at that moment.
    local.tm_isdst = -1;
    std::mktime(&local);
    return local;
}

int64_t RecorderTimeValue(std::span<const uint8_t, 6> stamp) {
    std::tm local = RecorderLocalTime(stamp);
    return static_cast<int64_t>(std::mktime(&local));
}

std::optional<int64_t> CheckedRecorderTimeValue(std::span<const uint8_t, 6> stamp) {
    if (stamp[1] < 1 || stamp[1] > 12 || stamp[2] < 1 || stamp[2] > 31 || stamp[3] > 23 || stamp[4] > 59 ||
        stamp[5] > 59)
        return std::nullopt;
    return RecorderTimeValue(stamp);
}

std::string UtcTimeText(int64_t seconds, int milliseconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) return {};
    char text[96];
    const int year = utc.tm_year + 1900;
    // The default of -1 falls outside this range and so leaves out the fraction.
    if (milliseconds >= 0 && milliseconds <= 999)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}
