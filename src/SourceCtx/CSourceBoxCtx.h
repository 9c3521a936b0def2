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
// Use: set the job (SetGroupJob: the JobRecord array, which the job writes
// to and which must stay unchanged until UM_JOB_DONE or UM_JOB_ERROR), then
// Start; Stop or Close end a job and forget the thread. Every job tests the
// stop request (m_running) between its steps: the backup between chunks and
// recordings (it finishes the open output), the KML exports between
// recordings and log segments, the repair between recordings — never inside
// one's index rewrite, so each recording is left as it was or fully
// repaired —, the delete between recordings and the unlock between files.
// A stopped job ends with UM_JOB_DONE (the repair without UM_REPAIR_DONE). Parameters can only be set while no thread
// is recorded, i.e. before the first Start and after each Stop.
//
// Messages to the owner's MessageTarget (value 0 unless said otherwise):
//   UM_JOB_START    a group backup has begun
//   UM_JOB_STEP     backup: one audio chunk written; KML: at the start and
//                   after each record; delete: each recording deleted;
//                   repair: at the start and after each recording repaired
// (every message is posted; the job never waits for the receiver)
//   UM_REPAIR_DONE  the repair has ended (then UM_JOB_DONE)
//   UM_JOB_DONE     the job has ended. After a backup whose output could not
//                   be written (a full disk) it carries a JobUserMessage:
//                   catalogue text 353 "Make sure the disk capacity is
//                   adequate !!", to be shown with an information icon
//   UM_JOB_ERROR    value -9: the job failed (kind 5 excepted)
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
#include <string>
#include <vector>

enum class SideBlockKind;

// A catalogue text the front end shows when the job reports it.
struct JobUserMessage {
    StringId id = 0;
    std::string text;  // the text in the language of the moment it was reported
};

// Makes the byte stream a backup output is written through.
using OutputFileFactory = std::function<std::unique_ptr<FileIOInstance>()>;

class CSourceBoxCtx : public CMyThread, public CStoReader {
public:
    static constexpr uint32_t kWorkBufferBytes = 0x240000;
    static constexpr int kRecordingsPerOutput = 14;
    static constexpr int kStopWaitMilliseconds = 10000;
    static constexpr StringId kDiskFullMessage = kTextDiskCapacity;
    static constexpr const char* kDefaultKmlIconUrl = "http://maps.google.com/mapfiles/kml/shapes/cabs.png";

    // Messages go to `owner` (nothing is posted without one).
    explicit CSourceBoxCtx(MessageTarget* owner, const DeviceCatalogue& catalogue = DeviceCatalogue::Process(),
                           QDiskSystem& cardReader = QDiskSystem::Process());
    ~CSourceBoxCtx() override;

    // Stores the records, their number and the job kind while no thread is
    // recorded (otherwise leaves them); returns true either way.
    bool SetGroupJob(JobRecord* records, int count, int kind);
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
    bool FATSaveByGroup(JobRecord* records, int count);
    bool KMLByGroup(JobRecord* records, int count);
    bool KMLByGpsLog(const JobRecord& record);
    bool RepairByGroup(JobRecord* records, int count);
    bool DeleteByGroup(JobRecord* records, int count);
    bool UnlockByGroup(JobRecord* records, int count);

    // The list the jobs walk (the card's recordings sorted by start time, as
    // the card scan filled their entries); for inspection between jobs.
    std::vector<DirFileEntry> JobList() const;

private:
    struct BackupGroup;
    enum class StepResult { kNext, kEndRecording, kEndGroup, kFail, kWriteFail };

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

    // Walks m_fettoplay_vector for one record the way the backup and the
    // delete do (skip and count counted down in place) and calls `take` for
    // each recording the record names, until it returns false.
    void WalkRecord(JobRecord& record, const std::function<bool(DirFileEntry&)>& take);

    // Backup steps.
    bool BackupRecord(JobRecord& record, bool& stopAll, bool& writeFailed);
    StepResult OpenOutput(BackupGroup& group, const DirFileEntry& entry);
    StepResult AppendRecording(BackupGroup& group, const DirFileEntry& entry);
    StepResult CopyChunk(BackupGroup& group, const DirFileEntry& entry, uint64_t position, uint32_t size);
    void MergeSideBlock(BackupGroup& group, uint64_t recordingStart, SideBlockKind kind);
    StepResult CloseOutput(BackupGroup& group);
    void ReportWriteFailure(BackupGroup& group);

    // Clears the lock bytes (2k + 1) of `count` table positions from each
    // record's first slot, for the records whose first recording is locked.
    void ClearLocks(std::vector<uint8_t>& lockMap, const JobRecord* records, int count) const;

    MessageTarget* const owner_;
    const DeviceCatalogue& catalogue_;
    QDiskSystem& cardReader_;

    std::atomic<int> kind_{AVI_EVENT_NONE};
    JobRecord* records_ = nullptr;
    int recordCount_ = 0;
    std::string volumePath_;
    int diskNumber_ = -1;
    JobPlayer* player_ = nullptr;
    std::atomic<int> channel_{3};
    std::vector<GPSLOG_LIST> gpsLogList_;
    std::string kmlIconUrl_ = kDefaultKmlIconUrl;
    OutputFileFactory outputFactory_;

    uint64_t dataAreaOffset_ = 0;
    std::vector<uint8_t> m_pSubBlk;                 // work buffer, kWorkBufferBytes once allocated
    std::vector<DirFileEntry> directory_;           // the recording table as the scan filled it
    std::vector<DirFileEntry*> masterList_;         // sorted by start time
    std::vector<DirFileEntry*> m_fettoplay_vector;  // the working copy a job walks
};
