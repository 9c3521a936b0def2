/*
 * Keeps one mark per thread and one process-wide record of the waits made under it. A wait on a
 * marked thread is counted, named and traced but still goes ahead; an unmarked thread returns
 * before it touches the record.
 */
#include "base/WindowThread.h"

#include "app/DebugPrint.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

thread_local bool t_windowThread = false;

constexpr size_t kNamesKept = 64;

struct Violations {
    std::mutex mutex;
    std::atomic<uint64_t> count{0};
    std::vector<std::string> names;
};

Violations& Record() {
    static Violations violations;
    return violations;
}

}  // namespace

// Saving the earlier mark lets marks nest: when an inner one ends, the thread stays marked.
WindowThreadMark::WindowThreadMark() : previous_(t_windowThread) { t_windowThread = true; }

WindowThreadMark::~WindowThreadMark() { t_windowThread = previous_; }

bool OnWindowThread() { return t_windowThread; }

void NoteBlockingWait(const char* what) {
    if (!t_windowThread) return;
    Violations& record = Record();
    record.count.fetch_add(1);
    {
        std::lock_guard lock(record.mutex);
        // Beyond 64 names only the count grows, which keeps the list bounded.
        if (record.names.size() < kNamesKept) record.names.emplace_back(what);
    }
    DebugPrint("WindowThread: %s would wait on the window thread\n", what);
}

BlockingWaitRecord BlockingWaitsOnWindowThread() {
    Violations& record = Record();
    std::lock_guard lock(record.mutex);
    return {record.count.load(), record.names};
}

void SleepFor(std::chrono::milliseconds duration, const char* what) {
    NoteBlockingWait(what);
    std::this_thread::sleep_for(duration);
}
