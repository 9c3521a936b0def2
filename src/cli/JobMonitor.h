// JobMonitor: the tool's message target while a card job runs.
//
// The engine posts the job worker's messages here from the job thread. The
// monitor counts the steps, keeps the end (UM_JOB_DONE with its value and
// optional JobUserMessage or BackupStopped, UM_JOB_ERROR with its code and
// optional JobUserMessage, UM_REPAIR_DONE) and notices a
// lost card (UM_SOURCE_LOST); Wait, on the tool's own thread, turns the step
// count into the progress display until the job has ended. A job can post
// UM_JOB_ERROR after UM_JOB_DONE (a write that failed at the end), so the
// caller stops the worker (which waits for its thread) before it reads the
// final Current(). Every other message (playback positions of an open
// recording, GPS samples ...) is dropped.
#pragma once

#include "SourceCtx/CSourceBoxCtx.h"
#include "app/MessageTarget.h"
#include "cli/Progress.h"

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class JobMonitor final : public MessageTarget {
public:
    struct Outcome {
        bool done = false;                     // UM_JOB_DONE arrived
        int64_t changed = 0;                   // its value: recordings deleted, unlocked or repaired
        std::optional<int64_t> error;          // the code of UM_JOB_ERROR
        std::string errorMessage;              // the text UM_JOB_ERROR carried, if any
        std::string errorCause;                // its cause (a file and the system's error), if any
        bool repairDone = false;               // UM_REPAIR_DONE arrived
        bool sourceLost = false;               // the card went away
        int64_t steps = 0;                     // UM_JOB_STEP messages
        std::string userMessage;               // the text the job asked to show, if any
        std::string userCause;                 // its cause, if any
        std::optional<BackupStopped> stopped;  // a stopped backup's partial output
    };

    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr) override;

    // Waits until the job has ended (done, error, card lost, or its thread
    // ended without a word: `running` turns false), showing the steps on
    // `progress` as they come.
    Outcome Wait(Progress& progress, const std::function<bool()>& running);
    // What has arrived so far (after the worker stopped: everything).
    Outcome Current() const;

private:
    bool Ended() const { return outcome_.done || outcome_.error || outcome_.sourceLost; }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Outcome outcome_;
};
