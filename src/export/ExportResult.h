// What an export reports, and how its caller follows and stops it.
//
// Every export of this library (GPS tracks as GPX or CSV, the card's GPS
// log, G-sensor samples as CSV, clips as MP4) returns an ExportOutcome: a
// result code that says why nothing was written when nothing was (no GPS
// data, a stop request, a full disk ...), the cause in words, and the files
// it wrote. An export that does not end with kDone leaves no file behind:
// outputs are written under a temporary name and renamed into place only
// when complete (PartialOutput.h).
//
// An export is followed and stopped through its TaskControl
// (base/TaskControl.h).
//
// What people are told about a result is the program's catalogue text for
// it (frontend/ResultMessages.h, MessageForExport), in their language.
#pragma once

#include "base/TaskControl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ExportResult {
    kDone,            // the file is written
    kStopped,         // the stop flag was set: the partial file was removed
    kNothingChosen,   // no recording named, or a list position the source does not have
    kNoGpsData,       // none of the recordings carries GPS samples
    kNoGpsFix,        // GPS samples, but none with a position fix
    kNoGSensorData,   // the recording carries no G-sensor samples
    kNoGpsLog,        // the card holds no GPS log, or no log segment with a fix
    kNothingInRange,  // no frame of the recordings lies in the time range
    kNoSuchChannel,   // a camera asked of a recording that holds one camera
    kReadFailed,      // a recording cannot be opened or read
    kWriteFailed,     // the output cannot be created or written
    kEncoderMissing,  // FFmpeg has no H.264 (or AAC) encoder here
    kEncodeFailed,    // an encoder or the MP4 writer refused the data
};

// A short name for machine-readable output: "done", "stopped",
// "nothing-chosen", "no-gps-data", "no-gps-fix", "no-gsensor-data",
// "no-gps-log", "nothing-in-range", "no-such-channel", "read-failed",
// "write-failed", "encoder-missing", "encode-failed".
const char* ExportResultName(ExportResult result);

struct ExportOutcome {
    ExportResult result = ExportResult::kDone;
    std::string detail;              // the cause: path, OS error, what to do; empty when done
    std::vector<std::string> files;  // the files written (final names)
    std::vector<std::string> notes;  // what a finished export passed over ("PICT0003 cannot be read")
    int64_t items = 0;               // points, samples or video frames written

    bool Done() const { return result == ExportResult::kDone; }
    static ExportOutcome Failure(ExportResult result, std::string detail = {}) {
        ExportOutcome outcome;
        outcome.result = result;
        outcome.detail = std::move(detail);
        return outcome;
    }
};

