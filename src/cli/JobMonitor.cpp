/*
 * Counts the steps that arrive through Post and shows them from the thread inside Wait; mutex_
 * guards steps_, and changed_ wakes the waiter.
 */
#include "cli/JobMonitor.h"

#include <chrono>

void JobMonitor::Post(uint32_t message, int64_t, std::unique_ptr<MessagePayload>) {
    if (message != UM_JOB_STEP && message != UM_ENGINE_DONE) return;
    {
        std::lock_guard lock(mutex_);
        if (message == UM_JOB_STEP) ++steps_;
    }
    changed_.notify_all();
}

void JobMonitor::Wait(Progress& progress, const EngineTicket& job, const std::function<bool()>& interrupted,
                      const std::function<void()>& stop) {
    bool stopping = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        progress.Update(steps_);
        if (job.Done()) return;
        if (!stopping && interrupted()) {
            stopping = true;
            // The lock is dropped around stop(), because Post takes mutex_ too and would otherwise
            // block for as long as stop() runs.
            lock.unlock();
            stop();
            lock.lock();
        }
        changed_.wait_for(lock, std::chrono::milliseconds(200));
    }
}

int64_t JobMonitor::Steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}
