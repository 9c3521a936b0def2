#include "base/ProcessClock.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Field 22 of /proc/self/stat: the start time in clock ticks since boot.
// The second field (the command name, in parentheses) may itself hold
// spaces and parentheses, so the fields are counted after its last ')'.
std::optional<unsigned long long> StartTicks() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    // Fields 3 to 21 come before the start time.
    for (int number = 3; number <= 21; ++number)
        if (!(fields >> field)) return std::nullopt;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    return ticks;
}

}  // namespace

std::optional<double> MillisecondsSinceProcessStart() {
    const std::optional<unsigned long long> ticks = StartTicks();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ticks || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double nowMs = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - static_cast<double>(*ticks) * 1e3 / static_cast<double>(ticksPerSecond);
}
