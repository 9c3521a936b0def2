#include "cli/JobMonitor.h"

#include <chrono>

void JobMonitor::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    std::lock_guard lock(mutex_);
    switch (message) {
    case UM_JOB_STEP:
        ++outcome_.steps;
        break;
    case UM_REPAIR_DONE:
        outcome_.repairDone = true;
        break;
    case UM_JOB_ERROR:
        outcome_.error = value;
        if (auto* text = PayloadOf<JobUserMessage>::From(payload.get())) {
            outcome_.errorMessage = text->text;
            outcome_.errorCause = text->cause;
        }
        break;
    case UM_SOURCE_LOST:
        outcome_.sourceLost = true;
        break;
    case UM_JOB_DONE:
        outcome_.done = true;
        outcome_.changed = value;
        if (auto* text = PayloadOf<JobUserMessage>::From(payload.get())) {
            outcome_.userMessage = text->text;
            outcome_.userCause = text->cause;
        }
        if (auto* stopped = PayloadOf<BackupStopped>::From(payload.get())) outcome_.stopped = *stopped;
        break;
    default:
        return;
    }
    changed_.notify_all();
}

JobMonitor::Outcome JobMonitor::Wait(Progress& progress, const std::function<bool()>& running) {
    std::unique_lock lock(mutex_);
    for (;;) {
        progress.Update(outcome_.steps);
        if (Ended()) return outcome_;
        lock.unlock();
        const bool stillRunning = running();
        lock.lock();
        if (!stillRunning && !Ended()) return outcome_;
        changed_.wait_for(lock, std::chrono::milliseconds(200));
    }
}

JobMonitor::Outcome JobMonitor::Current() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}
