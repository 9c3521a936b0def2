// Progress of a long job on standard error.
//
// On a terminal a bar is redrawn in place ("backup [#######.....]  58%");
// otherwise (a pipe, a file, a CI log) a plain line "backup: 50%" is written
// each time another tenth of the work is done, so that logs stay short.
// Without a known total the count of steps is shown instead of a percent.
// Done values beyond the total show as 100 %.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class Progress {
public:
    // `total` <= 0: the amount of work is not known.
    Progress(std::string label, int64_t total, FILE* stream = stderr);
    Progress(std::string label, int64_t total, FILE* stream, bool terminal);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(int64_t done);
    // Ends the bar's line (a terminal) or writes the last line; idempotent.
    void Finish();

private:
    void DrawBar(int64_t done, int percent);

    const std::string label_;
    const int64_t total_;
    FILE* const stream_;
    const bool terminal_;
    int lastPercent_ = -1;
    int64_t lastDone_ = -1;
    int lastPlainStep_ = -1;
    bool finished_ = false;
};
