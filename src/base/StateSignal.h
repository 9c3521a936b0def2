// StateSignal: a condition variable for waits on shared atomics.
//
// Threads that share state through atomics (play states, ring positions,
// stop requests) wait for a change with WaitUntil(condition) instead of
// polling it; whoever changes such a word calls Notify() afterwards. Notify
// takes the signal's mutex before it wakes the waiters, so a change made
// between a waiter's check and its sleep is never lost. The condition is
// evaluated with the mutex held and must only read atomics.
//
// Waits note themselves as blocking (WindowThread.h) when they would sleep.
#pragma once

#include "base/WindowThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class StateSignal {
public:
    StateSignal() = default;
    StateSignal(const StateSignal&) = delete;
    StateSignal& operator=(const StateSignal&) = delete;

    void Notify() {
        { std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }

    template <class Condition>
    void WaitUntil(Condition condition) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (condition()) return;
        NoteBlockingWait("StateSignal::WaitUntil");
        changed_.wait(lock, condition);
    }

    // False when `duration` passed first.
    template <class Condition>
    bool WaitUntilFor(Condition condition, std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (condition()) return true;
        NoteBlockingWait("StateSignal::WaitUntilFor");
        return changed_.wait_for(lock, duration, condition);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};
