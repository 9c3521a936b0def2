#include "base/RecorderTime.h"

std::tm RecorderLocalTime(std::span<const uint8_t, 6> stamp) {
    std::tm local{};
    local.tm_year = 100 + stamp[0];
    local.tm_mon = stamp[1] - 1;
    local.tm_mday = stamp[2];
    local.tm_hour = stamp[3];
    local.tm_min = stamp[4];
    local.tm_sec = stamp[5];
    local.tm_isdst = -1;
    std::mktime(&local);
    return local;
}

int64_t RecorderTimeValue(std::span<const uint8_t, 6> stamp) {
    std::tm local = RecorderLocalTime(stamp);
    return static_cast<int64_t>(std::mktime(&local));
}
