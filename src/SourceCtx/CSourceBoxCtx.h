// CSourceBoxCtx: the job thread. It runs one card job at a time:
//   4  AVI_EVENT_RECORD_BY_GROUP   FATSaveByGroup: groups backed up to AVI files
//   9  AVI_EVENT_KML_BY_GROUP      KMLByGroup: one KML track per record
//   10 AVI_EVENT_KML_BY_GPSLOG     KMLByGpsLog: one KML track per day of the GPS log
//   8  AVI_EVENT_REPAIR_BY_GROUP   RepairByGroup (5 AVI_EVENT_REPAIR: the same, result ignored)
//   6  AVI_EVENT_DELETE_BY_GROUP   DeleteByGroup
//   7  AVI_EVENT_UNLOCK_BY_GROUP   UnlockByGroup
//   2  AVI_EVENT_PLAY              nothing but the trace line
// (the time-range backup, kind 3, is not built: nothing starts it).
//
// Use: set the job (SetGroupJob: the JobRecord array, which must stay
// unchanged until UM_JOB_DONE or UM_JOB_ERROR), then Start; Stop or Close
// end a job and forget the thread. Every job tests the stop request
// (m_running) between its steps: the backup between chunks and recordings
// (it finishes the open output), the KML exports between recordings and log
// segments, the repair between recordings — never inside one's index
// rewrite, so each recording is left as it was or fully repaired —, the
// delete between recordings and the unlock between files. A stopped job ends
// with UM_JOB_DONE (the repair without UM_REPAIR_DONE). Parameters can only
// be set while no thread is recorded, i.e. before the first Start and after
// each Stop.
//
// The recordings. Every group job works on exactly the recordings its
// records name (JobRecord::recordings) and on nothing else: on the card it
// finds each by its entry number in the recording table, read afresh from
// the card when the job begins, and checks that the entry still carries the
// chosen name and its recording the chosen start time; through the player
// (KML, unlock of files) it opens each by its path and checks the start
// time. Lock bytes and headers are written for exactly those entries,
// wherever they lie in the table. When a chosen recording is gone or is
// another one now, the job refuses before it writes anything: UM_JOB_ERROR
// carries a JobUserMessage that says so.
//
// Messages to the owner's MessageTarget (value 0 unless said otherwise):
//   UM_JOB_START    a group backup has begun
//   UM_JOB_STEP     backup: one audio chunk written; KML: at the start and
//                   after each record; delete: each recording deleted;
//                   repair: at the start and after each recording repaired
// (every message is posted; the job never waits for the receiver)
//   UM_REPAIR_DONE  the repair has ended (then UM_JOB_DONE)
//   UM_JOB_DONE     the job has ended; after a delete, unlock or repair its
//                   value is the number of recordings the job changed
//                   (deleted, unlocked, repaired). After a backup whose output
//                   could not be written it carries a JobUserMessage:
//                   catalogue text 353 "Make sure the disk capacity is
//                   adequate !!" when the disk ran full (305 "Save file
//                   error!!" for other write errors), to be shown with an
//                   information icon, its cause naming the file and the OS
//                   error. After a backup that was stopped it carries a
//                   BackupStopped: the output left partial, if any
//   UM_JOB_ERROR    value -9: the job failed (kind 5 excepted); when it
//                   refused because the source changed under it, it carries
//                   a JobUserMessage saying which recording changed; when an
//                   output file could not be created or written (backup,
//                   KML), one with text 305 (353 for a full disk) and the
//                   cause (the file and the OS error)
//
// The card is read through the object's own raw reader (CStoReader), opened
// on catalogue entry SetPhysicalDisk() for reading and writing when a job
// starts while the player's source is the card; the card's volume
// (SetVolumePath, a drive key) must be openable for a job to run. Raw writes
// go through DeviceCatalogue::CheckRawWrite (RawDevice): a card that is
// mounted, or a target that is no card, is refused before any byte is
// written. Log lines go to DebugPrint.
#pragma once

#include "SourceCtx/CMyThread.h"
#include "SourceCtx/JobKinds.h"
#include "SourceCtx/JobPlayer.h"
#include "SourceCtx/JobRecord.h"
#include "app/MessageTarget.h"
#include "app/StringCatalogue.h"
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

// A catalogue text the front end shows when the job reports it, and what
// caused it when a file could not be written.
struct JobUserMessage {
    StringId id = 0;
    std::string text;   // the text in the language of the moment it was reported
    std::string cause;  // "cannot write PATH: <OS error text>"; empty when the text says it all
};

// Whether a write failed because the disk (or the file size allowed) is
// full: ENOSPC, EDQUOT or EFBIG.
bool IsDiskFull(int error);
// The message of an output that could not be written: text 353 when
// `error` (an errno value) says the disk is full, 305 otherwise; the cause
// is `what` ("cannot write PATH") with the OS error text.
JobUserMessage OutputFailure(const std::string& what, int error);

// The name of the GPS log's KML file of a segment's day (local time):
// "Gps_Log%Y%m%d.kml".
std::string GpsLogKmlName(const GPSLOG_LIST& segment);

// A stopped backup's partial output: the file written last and how much of
// its recordings it holds.
struct BackupStopped {
    std::string path;             // empty when no output was open
    uint32_t framesWritten = 0;   // video frames in the file
    uint32_t framesExpected = 0;  // the frames of the recordings it was to hold
};

// Makes the byte stream a backup output is written through.
using OutputFileFactory = std::function<std::unique_ptr<FileIOInstance>()>;

class CSourceBoxCtx : public CMyThread, public CStoReader {
public:
    static constexpr uint32_t kWorkBufferBytes = 0x240000;
    static constexpr int kRecordingsPerOutput = 14;
    static constexpr int kStopWaitMilliseconds = 10000;
    static constexpr const char* kDefaultKmlIconUrl = "http://maps.google.com/mapfiles/kml/shapes/cabs.png";

    // Messages go to `owner` (nothing is posted without one).
    explicit CSourceBoxCtx(MessageTarget* owner, const DeviceCatalogue& catalogue = DeviceCatalogue::Process(),
                           QDiskSystem& cardReader = QDiskSystem::Process());
    ~CSourceBoxCtx() override;

    // Stores the records, their number and the job kind while no thread is
    // recorded (otherwise leaves them); returns true either way.
    bool SetGroupJob(const JobRecord* records, int count, int kind);
    // The card's volume (its drive key), opened before a job touches the card.
    void SetVolumePath(const std::string& driveKey);
    // The catalogue entry of the card ("car2://N"); -1: no physical drive.
    void SetPhysicalDisk(int diskNumber);
    void SetPlayer(JobPlayer* player);
    // Backup channels: low two bits 1 = left camera, 2 = right camera, 3 = both.
    void SetChannel(int channelMask);
    // The GPS-log segments KMLByGpsLog exports (a copy).
    void SetGpsLogList(std::vector<GPSLOG_LIST> list);
    void SetKmlIconUrl(std::string url);
    // Where backup outputs are written through (ordinary files by default).
    void SetOutputFileFactory(OutputFileFactory factory);

    // Prepares the job's card access (the card scan) and starts the thread.
    bool Start() override;
    // Clears m_running, waits up to `milliseconds` for the thread, then
    // forgets the job kind and the lists.
    bool Stop(int milliseconds) override;
    int Run() override;
    // Stop(10000), then closes the card device.
    virtual void Close();

    // The jobs; each runs on the job thread (Run dispatches by kind).
    bool FATSaveByGroup(const JobRecord* records, int count);
    bool KMLByGroup(const JobRecord* records, int count);
    bool KMLByGpsLog(const JobRecord& record);
    bool RepairByGroup(const JobRecord* records, int count);
    bool DeleteByGroup(const JobRecord* records, int count);
    bool UnlockByGroup(const JobRecord* records, int count);

    // The card's recordings as the card scan filled their entries (byte 12:
    // the entry number), sorted by start time; for inspection between jobs.
    std::vector<DirFileEntry> JobList() const;

private:
    struct BackupGroup;
    enum class StepResult { kNext, kEndRecording, kEndGroup, kFail, kWriteFail };
    // Per record, the entries of the recordings it names, in its order.
    using ChosenEntries = std::vector<std::vector<DirFileEntry>>;

    // Card scan: 0, or -1 device error / no recorder volume, -6 no memory,
    // -7 not a recorder card; fails also when no recording is listed.
    int CardScan();
    bool ReadAt(uint64_t position, void* buffer, uint32_t count);
    bool WriteAt(uint64_t position, const void* buffer, uint32_t count);
    uint64_t RecordingStart(const DirFileEntry& entry) const;
    bool EnsureWorkBuffer();
    // Opens the card's volume for reading into `volume` (the stand-in for
    // the dismount request); false when it cannot be opened.
    bool OpenVolume(CStoReader& volume) const;
    void ResetJobState();
    void Post(uint32_t message, int64_t value = 0, std::unique_ptr<MessagePayload> payload = nullptr);

    // Reads the recording table and the lock map afresh and finds the
    // records' recordings in it, each entry filled as the card scan fills
    // it. False after a device error (the device closed) or a refusal.
    bool FindChosenOnCard(const JobRecord* records, int count, ChosenEntries& chosen);
    // Checks through the player that each recording the records name is
    // listed and still has its start time; false after a refusal.
    bool CheckChosenInPlayer(const JobRecord* records, int count);
    // Ends the job with `text` for the user (posted with UM_JOB_ERROR).
    void Refuse(std::string text);
    // Ends the job with the failure to write an output: `error` is the
    // errno of the failure, `what` says what failed on which file.
    void FailOutput(const std::string& what, int error);
    // False (and refused) when a record names no recording.
    bool EveryRecordNamesRecordings(const JobRecord* records, int count);

    // Backup steps.
    bool BackupRecord(const JobRecord& record, const std::vector<DirFileEntry>& entries, bool& stopAll,
                      bool& writeFailed, BackupStopped& stopped);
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
    void ReportWriteFailure(BackupGroup& group);
    // Notes what failed to be written (errno `error`): kWriteFail.
    static StepResult WriteFailed(BackupGroup& group, int error);

    // Clears the lock bytes (2k + 1) of every recording of the records whose
    // first recording is locked; the number of recordings that were locked.
    static int ClearLocks(std::vector<uint8_t>& lockMap, const ChosenEntries& chosen);

    MessageTarget* const owner_;
    const DeviceCatalogue& catalogue_;
    QDiskSystem& cardReader_;

    std::atomic<int> kind_{AVI_EVENT_NONE};
    const JobRecord* records_ = nullptr;
    int recordCount_ = 0;
    std::string volumePath_;
    int diskNumber_ = -1;
    JobPlayer* player_ = nullptr;
    std::atomic<int> channel_{3};
    std::vector<GPSLOG_LIST> gpsLogList_;
    std::string kmlIconUrl_ = kDefaultKmlIconUrl;
    OutputFileFactory outputFactory_;
    std::optional<JobUserMessage> refusal_;  // set by Refuse, posted by Run

    uint64_t dataAreaOffset_ = 0;
    std::vector<uint8_t> m_pSubBlk;                 // work buffer, kWorkBufferBytes once allocated
    std::vector<DirFileEntry> directory_;           // the recording table as the scan filled it
    std::vector<DirFileEntry*> masterList_;         // sorted by start time
    std::vector<DirFileEntry*> m_fettoplay_vector;  // the working copy a job walks
};
