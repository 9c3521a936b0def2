// DateTime: the recorder's six-byte clock {year - 2000, month, day, hour,
// minute, second}, in the recorder's local time.
#pragma once

#include "mkcard/Error.h"

#include <array>
#include <cstdint>
#include <string>

namespace mkcard {

struct DateTime {
    int year = 2024;
    int month = 5;
    int day = 17;
    int hour = 8;
    int minute = 30;
    int second = 0;

    // The same clock moved by a number of seconds (calendar-correct).
    DateTime plusSeconds(int64_t seconds) const;
    std::array<uint8_t, 6> bytes() const;
    // "YYYY-MM-DD HH:MM:SS"
    std::string text() const;
    // Parses "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS"; throws MkcardError.
    static DateTime parse(const std::string& text);

    bool operator==(const DateTime&) const = default;
};

}  // namespace mkcard
