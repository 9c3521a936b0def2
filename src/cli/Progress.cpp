#include "cli/Progress.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;

}  // namespace

Progress::Progress(std::string label, int64_t total, FILE* stream)
    : Progress(std::move(label), total, stream, ::isatty(::fileno(stream)) == 1) {}

Progress::Progress(std::string label, int64_t total, FILE* stream, bool terminal)
    : label_(std::move(label)), total_(total), stream_(stream), terminal_(terminal) {}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t done) {
    if (finished_ || done == lastDone_) return;
    lastDone_ = done;
    if (total_ <= 0) {
        if (terminal_) {
            std::fprintf(stream_, "\r%s: %lld steps", label_.c_str(), static_cast<long long>(done));
            std::fflush(stream_);
        }
        return;
    }
    const int percent = static_cast<int>(std::clamp<int64_t>(done * 100 / total_, 0, 100));
    if (terminal_) {
        if (percent != lastPercent_) DrawBar(done, percent);
    } else if (percent / 10 != lastPlainStep_) {
        lastPlainStep_ = percent / 10;
        std::fprintf(stream_, "%s: %d%%\n", label_.c_str(), percent);
        std::fflush(stream_);
    }
    lastPercent_ = percent;
}

void Progress::DrawBar(int64_t done, int percent) {
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(stream_, "\r%s [%s] %3d%% (%lld/%lld)", label_.c_str(), bar.c_str(), percent,
                 static_cast<long long>(std::min(done, total_)), static_cast<long long>(total_));
    std::fflush(stream_);
}

void Progress::Finish() {
    if (finished_) return;
    finished_ = true;
    if (terminal_) {
        if (lastDone_ > 0 || (total_ > 0 && lastDone_ >= 0)) std::fputc('\n', stream_);
    } else if (total_ <= 0 && lastDone_ > 0) {
        std::fprintf(stream_, "%s: %lld steps\n", label_.c_str(), static_cast<long long>(lastDone_));
    }
    std::fflush(stream_);
}
