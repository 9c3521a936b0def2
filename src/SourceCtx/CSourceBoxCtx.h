// CSourceBoxCtx: the card jobs. One object runs one job, as an engine task
// on the engine's task thread (PlayerEngine.h), and Run gives its one
// outcome (JobOutcome.h):
//   4  AVI_EVENT_RECORD_BY_GROUP   FATSaveByGroup: groups backed up to AVI files
//   9  AVI_EVENT_KML_BY_GROUP      KMLByGroup: one KML track per record
//   10 AVI_EVENT_KML_BY_GPSLOG     KMLByGpsLog: one KML track per day of the GPS log
//   8  AVI_EVENT_REPAIR_BY_GROUP   RepairByGroup (5 AVI_EVENT_REPAIR: the same)
//   6  AVI_EVENT_DELETE_BY_GROUP   DeleteByGroup
//   7  AVI_EVENT_UNLOCK_BY_GROUP   UnlockByGroup
//   2  AVI_EVENT_PLAY              nothing
// (the time-range backup, kind 3, is not built: nothing starts it).
//
// A job reads only through what it was given: its own raw reader on the
// card (CStoReader, opened on the task's catalogue entry for reading and
// writing), the task's RecordingSource (codecs of its own on the card reader
// or the files: the KML export and the check of files before an unlock), and
// the card reader's GPS log. It never touches the player. Every job tests
// the task's stop flag between its steps: the backup between chunks and
// recordings (it finishes the open output as a playable file), the KML
// exports between recordings and log segments, the repair between
// recordings — never inside one's index rewrite, so each recording is left
// as it was or fully repaired —, the delete between recordings and the
// unlock between files. A stop because the source is being left ends the
// job with kSourceLost; a stop by the user with kStopped.
//
// The recordings. Every group job works on exactly the recordings its
// records name (JobRecord::recordings) and on nothing else: on the card it
// finds each by its entry number in the recording table, read afresh from
// the card when the job begins, and checks that the entry still carries the
// chosen name and its recording the chosen start time; through the source
// (KML, unlock of files) it opens each by its path and checks the start
// time. Lock bytes and headers are written for exactly those entries,
// wherever they lie in the table. When a chosen recording is gone or is
// another one now, the job refuses before it writes anything
// (kSourceChanged, the detail naming the recording).
//
// Progress messages to the task's MessageTarget (value 0, no payload; all
// posted, never waited for):
//   UM_JOB_START    a group backup has begun
//   UM_JOB_STEP     backup: one audio chunk written; KML: at the start and
//                   after each record; delete: each recording deleted;
//                   repair: at the start and after each recording repaired
// The end of a job is its outcome alone.
//
// Raw writes go through DeviceCatalogue::CheckRawWrite (RawDevice): a card
// that is mounted, or a target that is no card, is refused before any byte
// is written. Log lines go to DebugPrint.
#pragma once

#include "SourceCtx/JobKinds.h"
#include "SourceCtx/JobOutcome.h"
#include "SourceCtx/JobRecord.h"
#include "app/MessageTarget.h"
#include "base/TaskControl.h"
#include "playback/RecordingSource.h"
#include "storage/CStoReader.h"
#include "storage/CardLayout.h"
#include "storage/FileIOInstance.h"
#include "storage/GpsLog.h"
#include "storage/QDiskSystem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class SideBlockKind;

// The name of the GPS log's KML file of a segment's day (local time):
// "Gps_Log%Y%m%d.kml".
std::string GpsLogKmlName(const GPSLOG_LIST& segment);

// Makes the byte stream a backup output is written through.
using OutputFileFactory = std::function<std::unique_ptr<FileIOInstance>()>;

// What a job is to do, and where its card is.
struct JobTask {
    static constexpr const char* kDefaultKmlIconUrl = "http://maps.google.com/mapfiles/kml/shapes/cabs.png";

    int kind = AVI_EVENT_NONE;
    std::vector<JobRecord> records;
    int channelMask = 3;              // backup: 1 left camera, 2 right camera, 3 both
    std::string volumePath;           // card: its volume's drive key, opened before a job touches the card
    int diskNumber = -1;              // card: its catalogue entry ("car2://N"); -1: the source is files
    std::string cardName;             // card: its device path or image, named in messages
    std::vector<GPSLOG_LIST> gpsLog;  // KML of the GPS log: the segments to export
    std::string kmlIconUrl = kDefaultKmlIconUrl;
    OutputFileFactory outputFactory;  // backup outputs (ordinary files when empty)

    bool OnCard() const { return diskNumber >= 0; }
};

// Why a task's records cannot start a job (no record, or the first record
// without an output path); empty when they can.
std::string JobRequestRefusal(const std::vector<JobRecord>& records);

class CSourceBoxCtx : public CStoReader {
public:
    static constexpr uint32_t kWorkBufferBytes = 0x240000;
    static constexpr int kRecordingsPerOutput = 14;

    // A job of `task` over `source`, followed and stopped through `control`
    // (which must outlive the job); progress messages go to `owner` (none
    // without one).
    CSourceBoxCtx(JobTask task, const RecordingSource& source, const TaskControl& control, MessageTarget* owner,
                  const DeviceCatalogue& catalogue = DeviceCatalogue::Process(),
                  QDiskSystem& cardReader = QDiskSystem::Process());

    // Runs the job to its end, on the caller's thread; call once.
    JobOutcome Run();

    // The card's recordings as the card scan filled their entries (byte 12:
    // the entry number), sorted by start time, as the job left them (a
    // repair updates their frame counts).
    std::vector<DirFileEntry> JobList() const;

private:
    struct BackupGroup;
    enum class StepResult { kNext, kEndRecording, kEndGroup, kFail, kWriteFail };
    // Per record, the entries of the recordings it names, in its order.
    using ChosenEntries = std::vector<std::vector<DirFileEntry>>;

    // The jobs (Run dispatches by kind). Each returns false when it failed,
    // the outcome's status then saying why.
    bool FATSaveByGroup();
    bool KMLByGroup();
    bool KMLByGpsLog();
    bool RepairByGroup();
    bool DeleteByGroup();
    bool UnlockByGroup();
    bool UnlockFiles();

    // The stop flag is clear: the job may go on.
    bool Running() const { return !control_.StopRequested(); }
    // The outcome of a job that saw its stop flag: kSourceLost when its
    // source is being left, kStopped when the user asked.
    void NoteStop();
    // Sets the outcome's failure; returns false.
    bool Fail(JobCode code, std::string detail, std::string path = {}, int osError = 0);
    // A read or write of the card that failed after the card was opened:
    // the card is gone or cut short (kSourceLost), with the device's error.
    bool CardLost(const std::string& what);

    // Card scan: opens the card, finds the recorder volume and lists its
    // recordings; false (the outcome saying why) when that fails or no
    // recording is listed.
    bool CardScan();
    bool ReadAt(uint64_t position, void* buffer, uint32_t count);
    bool WriteAt(uint64_t position, const void* buffer, uint32_t count);
    uint64_t RecordingStart(const DirFileEntry& entry) const;
    bool EnsureWorkBuffer();
    // Opens the card's volume for reading into `volume` (the stand-in for
    // the dismount request); false (the outcome saying why) when it cannot
    // be opened.
    bool OpenVolume(CStoReader& volume);
    void Post(uint32_t message);

    // Reads the recording table and the lock map afresh and finds the
    // records' recordings in it, each entry filled as the card scan fills
    // it. False after a device error or a refusal.
    bool FindChosenOnCard(ChosenEntries& chosen);
    // Checks through the source that each recording the records name is
    // listed and still has its start time; false after a refusal.
    bool CheckChosenInSource();
    // False (and refused) when a record names no recording.
    bool EveryRecordNamesRecordings();
    // Opens the recording named `path` through the source; null when the
    // source does not list it or it does not open.
    std::unique_ptr<SourceRecording> OpenInSource(const std::string& path) const;

    // Backup steps.
    bool BackupRecord(const JobRecord& record, const std::vector<DirFileEntry>& entries);
    StepResult OpenOutput(BackupGroup& group, const DirFileEntry& entry);
    StepResult AppendRecording(BackupGroup& group, const DirFileEntry& entry);
    StepResult CopyChunk(BackupGroup& group, const DirFileEntry& entry, uint64_t position, uint32_t size);
    // Writes one second of sound (and its user block) and posts UM_JOB_STEP.
    StepResult WriteAudio(BackupGroup& group, std::span<const uint8_t> pcm, std::span<const uint8_t> userBlock);
    // Writes what waits for the recoders, in order: what is ready, waiting
    // for a picture only while the recoders are full, or everything (`all`).
    StepResult WriteQueued(BackupGroup& group, bool all);
    void MergeSideBlock(BackupGroup& group, uint64_t recordingStart, SideBlockKind kind);
    StepResult CloseOutput(BackupGroup& group);
    // A device error while reading a recording of the card: kFail, the
    // outcome saying which read failed.
    StepResult DeviceError(const std::string& what);
    // Removes the open output unfinished.
    void DiscardOutput(BackupGroup& group);
    // Removes the output a write failed on, and notes the failure.
    void ReportWriteFailure(BackupGroup& group);
    // Notes what failed to be written (errno `error`): kWriteFail.
    static StepResult WriteFailed(BackupGroup& group, int error);

    // Writes the lock map back to the card; false (the outcome saying why)
    // when the write fails or is refused.
    bool WriteLockMap(const std::vector<uint8_t>& lockMap);
    // Clears the lock bytes (2k + 1) of every recording of the records whose
    // first recording is locked; the number of recordings that were locked.
    static int ClearLocks(std::vector<uint8_t>& lockMap, const ChosenEntries& chosen);

    const JobTask task_;
    const RecordingSource& source_;
    const TaskControl& control_;
    MessageTarget* const owner_;
    const DeviceCatalogue& catalogue_;
    QDiskSystem& cardReader_;
    JobOutcome outcome_;

    uint64_t dataAreaOffset_ = 0;
    std::vector<uint8_t> m_pSubBlk;                 // work buffer, kWorkBufferBytes once allocated
    std::vector<DirFileEntry> directory_;           // the recording table as the scan filled it
    std::vector<DirFileEntry*> masterList_;         // sorted by start time
};
