/*
 * Turns a benchmark's command line into positional arguments and named options, and ends the
 * program when something is wrong. The constructor sorts the arguments once; the typed readers
 * then look options up by name and convert the text on each call, so a malformed number or size is
 * noticed only when it is asked for. Bad arguments end in exit code 2, other failures in 1.
 */
#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench {

Arguments::Arguments(int argc, char** argv, std::string usage, const std::set<std::string>& valued,
                     const std::set<std::string>& flags)
    : usage_(std::move(usage)) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage_.c_str(), stdout);
            std::exit(0);
        }
        // Only a leading "--" makes an option, so "-5" is kept as a positional argument.
        if (argument.rfind("--", 0) != 0) {
            positional_.push_back(argument);
        } else if (flags.count(argument)) {
            options_[argument] = "";
        } else if (valued.count(argument)) {
            if (i + 1 >= argc) Usage(argument + " needs a value");
            // The next argument is taken whatever it looks like, even with leading dashes; a
            // repeated option keeps its last value.
            options_[argument] = argv[++i];
        } else {
            Usage("unknown option " + argument);
        }
    }
}

bool Arguments::Has(const std::string& name) const { return options_.count(name) > 0; }

std::string Arguments::Text(const std::string& name, const std::string& fallback) const {
    const auto found = options_.find(name);
    return found == options_.end() ? fallback : found->second;
}

long Arguments::Number(const std::string& name, long fallback, long minimum) const {
    const auto found = options_.find(name);
    if (found == options_.end()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(found->second.c_str(), &end, 10);
    // The empty check is needed because strtol stops at the terminator of an empty text and would
    // pass it as 0.
    if (found->second.empty() || *end != '\0' || value < minimum)
        Usage(name + " wants a whole number of at least " + std::to_string(minimum) + ", not '" + found->second + "'");
    return value;
}

std::pair<int, int> Arguments::Size(const std::string& name, std::pair<int, int> fallback) const {
    const auto found = options_.find(name);
    if (found == options_.end()) return fallback;
    int width = 0, height = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "848x480" converts two items, "848x480p" three and is
    // refused.
    if (std::sscanf(found->second.c_str(), "%dx%d%c", &width, &height, &rest) != 2 || width <= 0 || height <= 0)
        Usage(name + " wants WIDTHxHEIGHT, not '" + found->second + "'");
    return {width, height};
}

void Arguments::Usage(const std::string& problem) const {
    std::fprintf(stderr, "%s\n%s", problem.c_str(), usage_.c_str());
    std::exit(2);
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace bench
