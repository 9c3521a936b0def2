/*
 * Translates two sets of codes with plain switches and no state: an operation into its name, and
 * the number of a card preparation's result into a status. Both accept values they have no case
 * for and still return something usable, "?" or kFailed. The names are string literals, so the
 * pointers stay valid for the life of the program and must not be freed.
 */
#include "frontend/EngineResults.h"

#include "cardprep/CDiskSystem.h"

const char* EngineOpName(EngineOp op) {
    // Without a default label, a compiler that checks enum switches can point out an operation
    // added to EngineOp but not here.
    switch (op) {
    case EngineOp::kOpenSource:
        return "OpenSource";
    case EngineOp::kOpenCard:
        return "OpenCard";
    case EngineOp::kLoadFileList:
        return "LoadFileList";
    case EngineOp::kLoadFile:
        return "LoadFile";
    case EngineOp::kCloseSource:
        return "CloseSource";
    case EngineOp::kCloseCard:
        return "CloseCard";
    case EngineOp::kPlayIndex:
        return "PlayIndex";
    case EngineOp::kPlay:
        return "Play";
    case EngineOp::kPause:
        return "Pause";
    case EngineOp::kStop:
        return "Stop";
    case EngineOp::kClose:
        return "Close";
    case EngineOp::kSeek:
        return "Seek";
    case EngineOp::kSetSpeed:
        return "SetSpeed";
    case EngineOp::kSetRepeat:
        return "SetRepeat";
    case EngineOp::kSetVolume:
        return "SetVolume";
    case EngineOp::kSetChannel:
        return "SetChannel";
    case EngineOp::kRedrawVideo:
        return "RedrawVideo";
    case EngineOp::kSnapshot:
        return "Snapshot";
    case EngineOp::kGpsSamples:
        return "GpsSamples";
    case EngineOp::kCardGpsLog:
        return "CardGpsLog";
    case EngineOp::kBackupFATByGroup:
        return "BackupFATByGroup";
    case EngineOp::kExportGpsLogKml:
        return "ExportGpsLogKml";
    case EngineOp::kVerifyPassword:
        return "VerifyPassword";
    case EngineOp::kSetPassword:
        return "SetPassword";
    case EngineOp::kCheckFormatTarget:
        return "CheckFormatTarget";
    case EngineOp::kReadCardContents:
        return "ReadCardContents";
    case EngineOp::kFormatCard:
        return "FormatCard";
    case EngineOp::kRemoveCardFormat:
        return "RemoveCardFormat";
    case EngineOp::kWriteDeviceSettings:
        return "WriteDeviceSettings";
    case EngineOp::kWriteTimeZone:
        return "WriteTimeZone";
    case EngineOp::kUploadFirmware:
        return "UploadFirmware";
    case EngineOp::kSpeedTest:
        return "SpeedTest";
    case EngineOp::kShutdown:
        return "Shutdown";
    case EngineOp::kListCards:
        return "ListCards";
    case EngineOp::kExportClip:
        return "ExportClip";
    case EngineOp::kExportGpsTracks:
        return "ExportGpsTracks";
    case EngineOp::kExportGpsLog:
        return "ExportGpsLog";
    case EngineOp::kExportGSensorCsv:
        return "ExportGSensorCsv";
    }
    // Reached by a number cast to EngineOp that matches no enumerator, such as 0, since the
    // operations count from 1.
    return "?";
}

// Takes the code as an int, the form in which OpenResult::code keeps the result of a password
// check.
CardToolStatus CardToolStatusOf(int cardPrepCode) {
    switch (cardPrepCode) {
    case kCardPrepDone:
        return CardToolStatus::kDone;
    // The password refusals stay three separate results, so a caller can still tell a missing old
    // password from a wrong one.
    case kOldPasswordMissing:
        return CardToolStatus::kOldPasswordMissing;
    case kOldPasswordWrong:
        return CardToolStatus::kOldPasswordWrong;
    case kPasswordWrong:
        return CardToolStatus::kPasswordWrong;
    case kNotFirmwareImage:
        return CardToolStatus::kNotFirmwareImage;
    case kFirmwareOutOfMemory:
        return CardToolStatus::kOutOfMemory;
    case kNotRecorderFormat:
        return CardToolStatus::kNotRecorderFormat;
    case kCardTooSmall:
        return CardToolStatus::kCardTooSmall;
    // Becomes the general kWriteFailed, so the status alone no longer says which write failed.
    case kPasswordWriteFailed:
        return CardToolStatus::kWriteFailed;
    case kNoDriveAccess:
        return CardToolStatus::kNoPrivilege;
    case kNotACardImage:
        return CardToolStatus::kNotACardImage;
    default:
        // A code without a case of its own ends here, so one added later reads as a general
        // failure and never as kDone.
        return CardToolStatus::kFailed;
    }
}
