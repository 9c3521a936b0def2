// JobMonitor: the tool's message target while a card job runs.
//
// The engine posts the job's progress here from its task thread: the
// monitor counts the steps (UM_JOB_STEP) and wakes the tool's thread at
// every step and at every operation's end (UM_ENGINE_DONE). Wait, on the
// tool's own thread, turns the step count into the progress display until
// the job's ticket has ended; the end itself, with everything the job has
// to say, is the ticket's JobOutcome. Every other message (playback
// positions of an open recording, GPS samples ...) is dropped.
#pragma once

#include "app/MessageTarget.h"
#include "cli/Progress.h"
#include "frontend/PlayerEngine.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class JobMonitor final : public MessageTarget {
public:
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr) override;

    // Waits until `job` has ended, showing the steps on `progress` as they
    // come. `interrupted` is asked at every wake-up (and at least every
    // 200 ms, since a signal handler can only set a flag); the first time it
    // is true, `stop` is called once and the wait goes on until the job has
    // stopped.
    void Wait(Progress& progress, const EngineTicket& job, const std::function<bool()>& interrupted,
              const std::function<void()>& stop);
    int64_t Steps() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int64_t steps_ = 0;
};
