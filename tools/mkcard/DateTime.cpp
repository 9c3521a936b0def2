/*
 * Shifts, packs, prints and parses the recorder's clock. The arithmetic runs as if the fields were
 * UTC, so the host's time zone and daylight saving never change a result. Only parse() checks
 * ranges; the other methods take the fields as they stand.
 */
#include "mkcard/DateTime.h"

#include "mkcard/ImageFile.h"

#include <cstdio>
#include <ctime>

namespace mkcard {

// Goes through seconds since 1970 and back, so carries run up to the year: 2024-02-28 23:59:30
// plus 60 gives 2024-02-29 00:00:30. Negative values move back.
DateTime DateTime::plusSeconds(int64_t seconds) const {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    const std::time_t moved = ::timegm(&t) + static_cast<std::time_t>(seconds);
    std::tm out{};
    ::gmtime_r(&moved, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

// The year must lie in 2000 to 2255 to fit its byte; 2024 is stored as 24.
std::array<uint8_t, 6> DateTime::bytes() const {
    return {static_cast<uint8_t>(year - 2000), static_cast<uint8_t>(month),  static_cast<uint8_t>(day),
            static_cast<uint8_t>(hour),        static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
}

std::string DateTime::text() const {
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return out;
}

DateTime DateTime::parse(const std::string& text) {
    DateTime d;
    char separator = 0;
    int consumed = 0;
    // %n stores the characters consumed and is not counted in the 7, so comparing it with the size
    // rejects trailing text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &d.year, &d.month, &d.day, &separator, &d.hour,
                    &d.minute, &d.second, &consumed) != 7 ||
        static_cast<size_t>(consumed) != text.size() || (separator != ' ' && separator != 'T'))
        throw MkcardError("bad time \"" + text + "\": expected YYYY-MM-DDTHH:MM:SS");
    if (d.year < 2000 || d.year > 2255 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 ||
        d.minute > 59 || d.second > 59 || d.hour < 0 || d.minute < 0 || d.second < 0)
        throw MkcardError("time \"" + text + "\" is out of range (years 2000 to 2255)");
    return d;
}

}  // namespace mkcard
