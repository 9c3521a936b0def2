#include "export/ExportResult.h"

const char* ExportResultName(ExportResult result) {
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
    return "unknown";
}

const char* ExportResultText(ExportResult result) {
    switch (result) {
    case ExportResult::kDone:
        return "The export is written.";
    case ExportResult::kStopped:
        return "The export was stopped; nothing was kept.";
    case ExportResult::kNothingChosen:
        return "No recording of the source was chosen.";
    case ExportResult::kNoGpsData:
        return "The recordings carry no GPS data; nothing was written.";
    case ExportResult::kNoGpsFix:
        return "The recordings' GPS receiver had no position fix; nothing was written.";
    case ExportResult::kNoGSensorData:
        return "The recording carries no G-sensor data; nothing was written.";
    case ExportResult::kNoGpsLog:
        return "The card holds no GPS log with a position fix; nothing was written.";
    case ExportResult::kNothingInRange:
        return "No frame of the recordings lies in the time range; nothing was written.";
    case ExportResult::kNoSuchChannel:
        return "The recording holds only one camera; choose camera 1 or both.";
    case ExportResult::kReadFailed:
        return "A recording cannot be read.";
    case ExportResult::kWriteFailed:
        return "The output file cannot be written.";
    case ExportResult::kEncoderMissing:
        return "FFmpeg on this system has no H.264 or AAC encoder.";
    case ExportResult::kEncodeFailed:
        return "The video could not be encoded.";
    }
    return "Unknown result.";
}
