/*
 * Gives each export result a fixed short name for machine-readable output, as a string literal the
 * caller must not free.
 */
#include "export/ExportResult.h"

const char* ExportResultName(ExportResult result) {
    // With no default case, compilers can warn when a new result has no name here.
    switch (result) {
    case ExportResult::kDone:
        return "done";
    case ExportResult::kStopped:
        return "stopped";
    case ExportResult::kNothingChosen:
        return "nothing-chosen";
    case ExportResult::kNoGpsData:
        return "no-gps-data";
    case ExportResult::kNoGpsFix:
        return "no-gps-fix";
    case ExportResult::kNoGSensorData:
        return "no-gsensor-data";
    case ExportResult::kNoGpsLog:
        return "no-gps-log";
    case ExportResult::kNothingInRange:
        return "nothing-in-range";
    case ExportResult::kNoSuchChannel:
        return "no-such-channel";
    case ExportResult::kReadFailed:
        return "read-failed";
    case ExportResult::kWriteFailed:
        return "write-failed";
    case ExportResult::kEncoderMissing:
        return "encoder-missing";
    case ExportResult::kEncodeFailed:
        return "encode-failed";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from a number.
    return "unknown";
}
