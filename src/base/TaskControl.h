// TaskControl: how the caller of a background task follows and stops it.
//
// Every engine task (a card job, an export) runs on the engine's task
// thread with a control of its own: a progress callback and a stop flag.
// Both are used on the task's thread: the callback must return quickly, and
// the flag (set from any thread) is read between the task's steps — frames,
// samples, chunks or recordings.
//
// The flag says why the task is to stop: the user asked (kStopped), or the
// source the task reads from is being left (kSourceLeft: another source
// was opened, the card was closed or pulled). A task told to stop because
// its source goes away ends with its "source lost" outcome, never with a
// success for work it could not finish.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

enum class TaskStop : int {
    kRun = 0,     // go on
    kStopped,     // the user asked to stop
    kSourceLeft,  // the task's source is being closed
};

struct TaskControl {
    // done of total work units (frames, recordings, segments) after each unit.
    std::function<void(int64_t done, int64_t total)> progress;
    // Set by the caller to stop; the task ends before its next unit.
    const std::atomic<TaskStop>* stop = nullptr;

    TaskStop StopReason() const { return stop != nullptr ? stop->load() : TaskStop::kRun; }
    bool StopRequested() const { return StopReason() != TaskStop::kRun; }
    void Report(int64_t done, int64_t total) const {
        if (progress) progress(done, total);
    }
};
