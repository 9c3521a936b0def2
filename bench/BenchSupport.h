// What the benchmark programs share: their command lines, a stopwatch and
// the way they end.
//
// Each program prints its result as one line of key=value pairs on standard
// output, for bench/run.sh to read; a failure is one line on standard error
// and exit code 1, wrong arguments show the usage and exit with code 2.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class Arguments {
public:
    // `valued` options take the next argument as their value, `flags` stand
    // alone; anything else starting with "--" is a usage error.
    Arguments(int argc, char** argv, std::string usage, const std::set<std::string>& valued,
              const std::set<std::string>& flags = {});

    const std::vector<std::string>& Positional() const { return positional_; }
    bool Has(const std::string& name) const;
    std::string Text(const std::string& name, const std::string& fallback) const;
    // A whole number of at least `minimum`.
    long Number(const std::string& name, long fallback, long minimum = 0) const;
    // "WIDTHxHEIGHT", both positive.
    std::pair<int, int> Size(const std::string& name, std::pair<int, int> fallback) const;

    [[noreturn]] void Usage(const std::string& problem) const;

private:
    std::string usage_;
    std::vector<std::string> positional_;
    std::map<std::string, std::string> options_;
};

[[noreturn]] void Fail(const std::string& message);

// CPU time (user and system) the process has used so far, all threads.
double ProcessCpuSeconds();

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace bench
