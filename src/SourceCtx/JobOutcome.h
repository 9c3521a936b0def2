// JobOutcome: how a card job ended — the one result a job gives.
//
// A job (backup, KML, repair, delete, unlock, KML of the GPS log) runs as
// an engine task and ends exactly once, with this record: its status (a
// JobCode with the failing step, the OS error and the path), what it
// changed or wrote, and, for a backup that did not finish, the output it
// left partial. Nothing else tells the end of a job: the progress messages
// (UM_JOB_START, UM_JOB_STEP) only count steps.
//
// A stopped job keeps what it finished: the recordings deleted, unlocked or
// repaired before the stop are counted in `changed`, the backup outputs
// completed are in `files`, and the output that was open is closed as a
// playable file and named in `partial`. A job whose source went away (the
// card pulled, an image cut short, the source closed under it) ends with
// kSourceLost in the same way, never with kDone.
#pragma once

#include "SourceCtx/JobKinds.h"
#include "base/Status.h"

#include <cstdint>
#include <string>
#include <vector>

enum class JobCode : int {
    kDone = 0,
    kStopped,          // the user stopped the job; what it finished stays
    kSourceLost,       // the card or the files could not be read any more, or the source was closed
    kSourceChanged,    // a chosen recording is gone or is another one now; nothing was written
    kNothingChosen,    // no record, a record naming no recording, or no output path
    kCardUnreadable,   // the card's volume, recording table or lock map cannot be read
    kCardWriteFailed,  // a write to the card failed or was refused (mounted, write-protected)
    kOutputFailed,     // an output file cannot be created or written
    kDiskFull,         // the output's disk (or the largest file allowed) is full
    kOutOfMemory,      // the job's buffers cannot be allocated
};

// "done", "stopped", "source-lost", "source-changed", "nothing-chosen",
// "card-unreadable", "card-write-failed", "output-failed", "disk-full",
// "out-of-memory": for machine-readable output.
const char* JobCodeName(JobCode code);

// A backup output left partial by a stop or a lost source: the file and how
// much of its recordings it holds.
struct BackupStopped {
    std::string path;             // empty when no output was open
    uint32_t framesWritten = 0;   // video frames in the file
    uint32_t framesExpected = 0;  // the frames of the recordings it was to hold
};

struct JobOutcome {
    int kind = AVI_EVENT_NONE;       // the job's kind (JobKinds.h)
    Status<JobCode> status;          // kDone, or why not
    int changed = 0;                 // recordings deleted, unlocked or repaired
    std::vector<std::string> files;  // outputs written in full (backup AVI, KML)
    BackupStopped partial;           // a backup that did not finish: the output left partial

    bool Done() const { return status.Ok(); }
};

// Whether a write failed because the disk (or the file size allowed) is
// full: ENOSPC, EDQUOT or EFBIG.
bool IsDiskFull(int error);
// The status of an output that could not be written: kDiskFull when
// `error` (an errno value) says the disk is full, kOutputFailed otherwise;
// `what` says what failed ("cannot write PATH").
Status<JobCode> OutputFailure(const std::string& what, const std::string& path, int error);
