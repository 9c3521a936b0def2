// What the engine object's operations report (PlayerEngine.h).
//
// Every queued operation ends with one UM_ENGINE_DONE message: the value is
// the operation (EngineOp), the payload an EngineDone with the operation's
// serial number and its result. Results carry the reason as an enum, and
// the raw code of the step that gave it, so that a caller never repeats a
// check to learn why something failed; ResultMessages.h maps them to the
// catalogue texts the window shows. Long card preparations and the exports
// also post UM_ENGINE_PROGRESS (value: percent, payload EngineProgress).
#pragma once

#include "VideoCtx/GpsValEntry.h"
#include "cardprep/CDiskSystem.h"
#include "cardprep/CardListing.h"
#include "cardprep/SpeedTest.h"
#include "export/ExportResult.h"
#include "SourceCtx/JobOutcome.h"
#include "storage/GpsLog.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

enum class EngineOp : int {
    kOpenSource = 1,  // OpenSource: names classified, then a card or files opened
    kOpenCard,
    kLoadFileList,
    kLoadFile,
    kCloseSource,
    kCloseCard,
    kPlayIndex,
    kPlay,
    kPause,
    kStop,
    kClose,
    kSeek,
    kSetSpeed,
    kSetRepeat,
    kSetVolume,
    kSetChannel,
    kRedrawVideo,
    kSnapshot,
    kGpsSamples,
    kCardGpsLog,
    kBackupFATByGroup,
    kExportGpsLogKml,
    kVerifyPassword,
    kSetPassword,
    kCheckFormatTarget,  // what a format would overwrite, and whether it may
    kReadCardContents,   // what a card holds (read only)
    kFormatCard,
    kRemoveCardFormat,
    kWriteDeviceSettings,
    kWriteTimeZone,
    kUploadFirmware,
    kSpeedTest,
    kShutdown,
    kListCards,         // the cards in the readers (CardListing.h)
    kExportClip,        // recordings as an MP4 clip
    kExportGpsTracks,   // GPS tracks of recordings as GPX or CSV
    kExportGpsLog,      // the card's GPS log as GPX or CSV
    kExportGSensorCsv,  // a recording's G-sensor samples as CSV
};

// "OpenSource", "Play" ... for traces and test messages.
const char* EngineOpName(EngineOp op);

// What a SOURCE named by the user is (SourceClassifier.h).
enum class SourceKind {
    kNone,
    kCardDevice,  // a card reader's block device
    kCardImage,   // a card image file (registered in the device catalogue)
    kFolder,      // a folder of AVI files
    kAviFiles,    // one or more AVI files
};

inline bool IsCardSource(SourceKind kind) { return kind == SourceKind::kCardDevice || kind == SourceKind::kCardImage; }

// How opening a source went.
enum class OpenStatus {
    kOpened,           // listed; `recordings` > 0
    kPasswordNeeded,   // the card has a password and none was given
    kPasswordWrong,    // the password given is not the card's
    kCardTooSmall,     // a card of 2 GiB or less
    kNoPrivilege,      // no right to read the card's device
    kNotFound,         // a name that does not exist (`name`)
    kNotACard,         // neither a card reader's device nor a card image (`name`)
    kDeviceError,      // the card cannot be read
    kNotFormatted,     // not in the recorder's format
    kNoRecordings,     // opened, but no recording to list
    kNotAvi,           // a file that is not an AVI file (`name`)
    kFolderAmongFiles  // a folder given together with other names (`name`)
};

// The step that gave the status; `code` is that step's own result:
// kPasswordCheck CDiskSystem::VerifyPassword's CardPrepCode (as its
// number), kCardInit QDiskSystem::Init's.
enum class OpenStep { kIdentify, kPasswordCheck, kCardInit, kList };

struct OpenResult {
    OpenStatus status = OpenStatus::kNotFound;
    SourceKind kind = SourceKind::kNone;
    OpenStep step = OpenStep::kIdentify;
    int code = 0;
    int recordings = 0;      // listed (the list itself: PlayerEngine::Recordings)
    std::string name;        // the name the status is about
    std::string detail;      // kNotACard: why an image file cannot be a card; a failed
                             // password check: its cause (Status::Describe); else empty
    std::string devicePath;  // a card's device path (for "check the disk %c")
};

// Results of the player's operations.
enum class PlayerStatus {
    kDone,
    kNothingOpen,  // Play, Seek, Close: no recording open
    kNotPlaying,   // Pause: nothing to pause
    kNoSuchEntry,  // PlayIndex: no such list entry
    kNotMjpeg,     // PlayIndex, LoadFile: the recording does not open as MJPEG
    kSeekPending,  // Seek: a seek is still being carried out; this one is dropped
    kRefused,      // Snapshot: no path, or a request is still waiting
};

struct PlayerResult {
    PlayerStatus status = PlayerStatus::kDone;
    int value = 0;  // Seek: the frame reached (the target while playing); SetRepeat: 1 on, 0 off
};

// Results of the card tools: CDiskSystem's status (its code, the failing
// step, the OS error and the device or image) and the data the tool gives.
// A result that never arrived reads as a failure.
struct CardToolResult {
    CardPrepStatus status = CardPrepStatus::Failure(CardPrepCode::kFailed, {});
    uint32_t timeZone = 0;  // WriteTimeZone: the hours written as a byte
    SpeedTestResult speed;  // SpeedTest
    FormatTarget target;    // CheckFormatTarget, ReadCardContents
};

// ListCards gives std::vector<ListedCard>; the exports an ExportOutcome
// (ExportResult.h: the result, its cause and the files written); the card
// jobs a JobOutcome (JobOutcome.h).
using EngineResult =
    std::variant<std::monostate, OpenResult, PlayerResult, CardToolResult, std::vector<GpsValEntry>,
                 std::vector<GPSLOG_LIST>, std::vector<ListedCard>, ExportOutcome, JobOutcome>;

// The payload of UM_ENGINE_DONE.
struct EngineDone {
    EngineOp op = EngineOp::kShutdown;
    uint64_t serial = 0;  // the operation's ticket (PlayerEngine: EngineTicket::Serial)
    EngineResult result;

    // The result as T; null when it is of another type.
    template <class T>
    const T* Get() const {
        return std::get_if<T>(&result);
    }
};

// The payload of UM_ENGINE_PROGRESS.
struct EngineProgress {
    EngineOp op = EngineOp::kFormatCard;
    uint64_t serial = 0;
    int percent = 0;
};
