// PlayerEngine: the engine object. The window owns one (so do the
// command-line tool and the benchmarks); it owns the facade (KVCtrl: the
// video outputs, the presentation settings and the card tools), the player
// (MediaPlayCtrl) and the task thread, and it is the only way in:
// there is no process-wide "current" facade or player. The device
// catalogue, the card reader and the sound output are process-wide services
// by default and can be given instead (EngineOptions).
//
// Nothing the window calls waits. Three kinds of operation:
//   - queries (IsPlaying, Position, Recordings ...) read atomics or copy a
//     list under a short lock;
//   - setters that only store a presentation setting (SetRotation,
//     SetStretch, SetColour) take effect at the next frame or redraw;
//   - everything else is queued and returns an EngineTicket at once. The
//     player's and the card's operations run one after the other, in the
//     order they were called, on the engine's command thread (so Stop then
//     Play keeps its order); the card preparations (format, password,
//     firmware, speed test ...) on a second one, so that a long format does
//     not hold up playback. Each queued operation ends with UM_ENGINE_DONE
//     (8046): value = the EngineOp, payload = EngineDone with the ticket's
//     serial and the result (EngineResults.h). Format, remove-format, the
//     speed test and the exports also post UM_ENGINE_PROGRESS (8047, value =
//     percent).
// Tasks. The card jobs (backup, KML, repair, delete, unlock, the KML of
// the GPS log) and the exports (clip, GPS tracks, GPS log, G-sensor
// samples) are engine tasks: each is a function of a recording source of
// its own (RecordingSource: codecs of its own on the card reader or the
// files, built from the list of the source open when the task's turn comes
// on the command thread, so a task asked for after OpenSource reads what
// that opened) and a task control (stop flag, progress), and returns one
// outcome (JobOutcome, ExportOutcome). They run on the task thread, one
// after the other, so that a long backup or clip holds up neither playback
// nor the card tools; none reads through the player's codecs. Their ticket
// ends with the outcome, once: a job's UM_ENGINE_DONE comes when the job
// has ended, not when it was started. StopJob and StopExport set the stop
// flags (at once, no wait). Leaving a source (another source, CloseSource,
// CloseCard, Shutdown) stops the jobs and the card's exports with the
// "source left" reason and waits until they have ended before the card
// reader closes: a job cut off that way ends with kSourceLost, never with
// a success for work it could not do.
// EngineTicket::Wait blocks until an operation is done: for the command-line
// tool and the benchmarks, never for the window.
//
// Messages to the window (all posted, none sent): the player's, the video
// output's, the card reader's and the job's (UM_PLAY_END 8024 ... UM_GSENSOR_MARK
// 8045, see app/MessageTarget.h, MediaPlayCtrl.h, CSourceBoxCtx.h) and the
// engine's own 8046 and 8047. They arrive on engine threads; the window
// turns them into events of its own thread. A job's progress is its
// UM_JOB_START and UM_JOB_STEP messages (CSourceBoxCtx.h).
//
// What the design's window algorithms wait for runs here, off the window's
// thread: StartCardJob stops the jobs before it and waits 500 ms on the
// task thread before the new one; Shutdown stops playback, the card and the
// tasks and waits 500 ms. The destructor ends every thread (it waits; after
// Shutdown's UM_ENGINE_DONE there is nothing left to wait for).
#pragma once

#include "VideoCtx/Presentation.h"
#include "app/MessageTarget.h"
#include "cardprep/SettingsSector.h"
#include "container/KVRecords.h"
#include "export/ClipExport.h"
#include "export/GpsExport.h"
#include "frontend/EngineResults.h"
#include "frontend/JobRecordBuilder.h"
#include "frontend/KVCtrl.h"
#include "frontend/SourceClassifier.h"
#include "playback/MediaPlayCtrl.h"
#include "playback/RecordingSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CommandQueue;

// Player speed: 0..8 (PlaybackSpeed.h), 4 normal.
enum class SpeedIndex : int { kX1_5 = 0, kX1_4, kX1_3, kX1_2, kX1, kX2, kX3, kX4, kX5 };
// The cameras a backup keeps (the job's channel mask).
enum class JobChannels : int { kNone = 0, kChannel1 = 1, kChannel2 = 2, kBoth = 3 };
// The firmware slot an upload goes to.
enum class FirmwareSlot : int { kAutomatic = 0, kAt120MiB = 120, kAt125MiB = 125 };

struct EngineOptions {
    MessageTarget* window = nullptr;  // where every message goes (null: dropped)
    VideoSink* view0 = nullptr;       // the video views of slots 0 and 1
    VideoSink* view1 = nullptr;
    // The services; the program's own when null. The program's sound output
    // gets the program's sound device (SDL) with the first engine.
    DeviceCatalogue* catalogue = nullptr;
    QDiskSystem* cardReader = nullptr;
    AudioOutput* audio = nullptr;
};

// One queued operation: its serial number and, for callers that may wait,
// its completion.
class EngineTicket {
public:
    struct State;

    EngineTicket() = default;
    explicit EngineTicket(std::shared_ptr<State> state) : state_(std::move(state)) {}

    uint64_t Serial() const;
    EngineOp Op() const;
    bool Done() const;
    // Blocks until the operation has run and gives what UM_ENGINE_DONE
    // carried (it lives as long as a ticket of the operation does). Not for
    // the window's thread.
    const EngineDone& Wait() const;
    // The same, the result as a T of its own (a default T when the
    // operation gives another type).
    template <class T>
    T Result() const {
        const T* result = Wait().Get<T>();
        return result != nullptr ? *result : T{};
    }

private:
    std::shared_ptr<State> state_;
};

class PlayerEngine {
public:
    explicit PlayerEngine(const EngineOptions& options = {});
    ~PlayerEngine();
    PlayerEngine(const PlayerEngine&) = delete;
    PlayerEngine& operator=(const PlayerEngine&) = delete;

    // ---- Queries (no wait) -------------------------------------------------
    bool IsPlaying() const;
    // A recording is open in the player (after PlayIndex or LoadFile, until
    // Close or another source).
    bool IsRecordingOpen() const { return recordingOpen_.load(); }
    // The frame of the last UM_PLAY_POS.
    int Position() const { return position_.load(); }
    int CurrentIndex() const;
    SpeedIndex Speed() const;
    bool RepeatOn() const;
    SourceKind Source() const { return source_.load(); }
    // The recordings of the open source in play order (empty before one is
    // listed); the same list the last OpenSource/OpenCard/LoadFile* reported.
    std::vector<KVFileInfo> Recordings() const;
    // A card job was asked for and has not ended yet.
    bool JobRunning() const { return jobsPending_.load() > 0; }
    // The cards present now (the Select Disk dialog's list).
    std::vector<CardDevice> Cards() const;
    // The open card's recording table (empty without a card).
    std::vector<DirFileEntry> CardEntries() const;
    // The facade's state: the presentation settings, picture size, snapshot
    // request, slot volumes, speed label and job channel mask (atomics, read
    // at any time); the source URL and the GPS log list only after the
    // operation that set them has reported.
    const KVCtrl& Facade() const { return facade_; }

    // ---- Classification (file metadata only, no wait) ----------------------
    SourceClass ClassifySource(const std::vector<std::string>& names);
    SourceClass IdentifyCard(const std::string& path);

    // ---- Presentation settings (stored at once) -----------------------------
    void SetRotation(bool rotate180);
    void SetStretch(bool stretch);
    void SetColour(int brightness, int contrast, int saturation);

    // ---- Sources -------------------------------------------------------------
    // Classifies `names` and opens them: a card (with `password`, which is
    // only handed to the card's password check) or AVI files / a folder.
    EngineTicket OpenSource(std::vector<std::string> names, std::string password = {});
    // Opens the card `card` as the player's source: stops a job, checks the
    // password, opens the card (its loss is posted as UM_SOURCE_LOST), makes
    // it the jobs' card and lists its recordings.
    EngineTicket OpenCard(CardDevice card, std::string password = {});
    // AVI files, or one folder, as the player's list ('L' and folders).
    EngineTicket LoadFileList(std::vector<std::string> paths);
    // One AVI file, listed and opened for playback ('F').
    EngineTicket LoadFile(std::string path);
    // Stop, Close, CloseCard and StopJob in one, and the list forgotten.
    EngineTicket CloseSource();
    // Closes every recording of the card, forgets the card, ends its watcher.
    EngineTicket CloseCard();

    // ---- Player ----------------------------------------------------------------
    EngineTicket PlayIndex(int index);
    EngineTicket Play();
    EngineTicket Pause();
    EngineTicket Stop();
    EngineTicket Close();
    EngineTicket Seek(int frame);
    // The speed label and the player's speed.
    EngineTicket SetSpeed(SpeedIndex speed);
    // Repeats entries first..last; (−1, −1) turns repeat off.
    EngineTicket SetRepeat(int first, int last);
    // Volume level 0..10 for both slots (AttenuationForVolumeLevel).
    EngineTicket SetVolume(int level);
    // Both cameras side by side, or one of them (VideoCtx/Presentation.h).
    EngineTicket SetChannel(ChannelSelection channel);
    EngineTicket RedrawVideo();
    // A snapshot of the shown frame into `path` (".jpg" appended unless
    // present); kRefused without a path or while a request waits.
    EngineTicket Snapshot(std::string path);
    // GPS samples of list entries first .. first + count − 1.
    EngineTicket LoadGpsSamples(int first, int count);
    // The open card's GPS log segments.
    EngineTicket LoadCardGpsLog();

    // ---- Card jobs ---------------------------------------------------------------
    // A card job of `job` on a copy of `records` (BuildJobRecords) over the
    // open source; its ticket ends with the job's JobOutcome (kNothingChosen
    // at once for records JobRequestRefusal refuses). Progress: the job's
    // UM_JOB_START and UM_JOB_STEP.
    EngineTicket BackupFATByGroup(GroupJob job, std::vector<JobRecord> records, JobChannels channels);
    // The window's way: stops the jobs asked for before, then (on the task
    // thread) 500 ms and BackupFATByGroup.
    EngineTicket StartCardJob(GroupJob job, std::vector<JobRecord> records, JobChannels channels);
    // The GPS log `segments` of the open card as KML files into `folder`.
    EngineTicket ExportGpsLogKml(std::string folder, std::vector<GPSLOG_LIST> segments);
    // Tells the card jobs asked for so far to stop (at once, no wait); each
    // ends with kStopped, keeping what it finished.
    void StopJob();

    // ---- Card tools (on a card by its drive key) --------------------------------------
    EngineTicket VerifyPassword(std::string driveKey, std::string password);
    EngineTicket SetPassword(std::string driveKey, std::string oldPassword, std::string newPassword);
    // Every check that can refuse a format of `kind`, without writing; the
    // result's `target` says what the format would overwrite.
    EngineTicket CheckFormatTarget(std::string driveKey, FormatKind kind, bool forceImage = false);
    // What the card holds (the result's `target`), read without any check
    // a format needs: for a card that does not open as a recorder card.
    EngineTicket ReadCardContents(std::string driveKey);
    // `forceImage` formats an image file whatever it holds (refused with
    // kNotACardImage otherwise when it holds unknown data).
    EngineTicket FormatCard(std::string driveKey, bool forceImage = false);
    EngineTicket RemoveCardFormat(std::string driveKey, bool forceImage = false);
    EngineTicket WriteDeviceSettings(std::string driveKey, DeviceSettings settings);
    EngineTicket WriteTimeZone(std::string driveKey, int hours);
    // `image` is the firmware file as read (it is checked and padded here).
    EngineTicket UploadFirmware(std::string driveKey, std::vector<uint8_t> image, FirmwareSlot slot);
    EngineTicket SpeedTest(std::string driveKey);

    // ---- Cards and exports ---------------------------------------------------------
    // The cards in the PC's readers now (the catalogue scanned again), with
    // model, size, recorder card or not, password state and mounted
    // partitions: std::vector<ListedCard>. Queued with the card tools (after
    // a format or speed test asked for before it), not behind playback.
    EngineTicket ListCards();
    // Recordings of the open source (list positions) as an MP4 clip.
    EngineTicket ExportClip(ClipRequest request);
    // GPS tracks of recordings of the open source as one GPX or CSV file.
    EngineTicket ExportGpsTracks(std::vector<GpsTrackChoice> tracks, std::string output, GpsFileFormat format);
    // The open card's GPS log as one GPX or CSV file (kNoGpsLog, with a
    // detail, when the source is no card).
    EngineTicket ExportGpsLog(std::string output, GpsFileFormat format);
    // The G-sensor samples of list entry `position` as CSV.
    EngineTicket ExportGSensorCsv(int position, std::string output);
    // Stops every export asked for so far, running or waiting (each ends
    // with kStopped and leaves no file). Takes effect at once; no wait.
    void StopExport();

    // Stops playback and the exports, closes the source and the card, stops
    // the job and waits 500 ms (the window's end); the destructor then has
    // nothing to wait for.
    EngineTicket Shutdown();

private:
    // Forwards to the window and keeps what the window may ask for.
    class Messages final : public MessageTarget {
    public:
        Messages(MessageTarget* window, std::atomic<int>& position) : window_(window), position_(position) {}
        void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) override;

    private:
        MessageTarget* const window_;
        std::atomic<int>& position_;
    };

    using Work = std::function<EngineResult(const EngineTicket& ticket)>;
    using TaskWork = std::function<EngineResult(const RecordingSource& source, const TaskControl& control)>;
    using ExportWork = std::function<ExportOutcome(const RecordingSource& source, const TaskControl& control)>;
    using StopFlag = std::shared_ptr<std::atomic<TaskStop>>;
    // Where a task reads from, and so when it is stopped.
    enum class TaskKind {
        kExport,  // stopped by StopExport; by leaving the source when that is a card
        kJob,     // stopped by StopJob, and by leaving any source
    };
    EngineTicket Queue(EngineOp op, Work work);
    // A task: the source taken on the command thread, the work on the task
    // thread. `refusal` (on the command thread, before the source is taken)
    // gives the result of a task that is not to run; nullopt lets it run.
    using TaskRefusal = std::function<std::optional<EngineResult>()>;
    EngineTicket QueueTask(EngineOp op, TaskKind kind, TaskRefusal refusal, TaskWork work);
    // An export (`needsCard`: refused with kNoGpsLog unless a card is open).
    EngineTicket QueueExport(EngineOp op, bool needsCard, ExportWork work);
    // A card job of `kind` over `records`; `pause` first waits the design's
    // 500 ms on the task thread (the window's StartCardJob).
    EngineTicket QueueJob(EngineOp op, int kind, std::vector<JobRecord> records, int channelMask,
                          std::vector<GPSLOG_LIST> gpsLog, bool pause);
    std::shared_ptr<EngineTicket::State> NewTicketState(EngineOp op);
    EngineTicket QueueCardTool(EngineOp op, Work work);
    EngineTicket Enqueue(CommandQueue& queue, EngineOp op, Work work);
    void Complete(EngineTicket::State& state, EngineResult result);
    void PostProgress(const EngineTicket& ticket, int percent);

    // The operations themselves, on the command thread.
    OpenResult DoOpenSource(const std::vector<std::string>& names, const std::string& password);
    OpenResult DoOpenCard(const CardDevice& card, SourceKind kind, const std::string& password);
    OpenResult DoLoadFiles(const std::vector<std::string>& paths, SourceKind kind, bool single);
    // Ends what the last source left: its tasks, playback, the card.
    void LeaveSource();
    void DoCloseCard();
    // Stops the tasks that read from the source being left (the jobs, and
    // the exports when it is a card) and waits until they have ended
    // (command thread).
    void EndSourceTasks();
    void SetRecordings(int listed);
    PlayerResult DoPlayIndex(int index);
    void Teardown();

    DeviceCatalogue& catalogue_;
    QDiskSystem& cardReader_;
    AudioOutput& audio_;
    std::atomic<int> position_{0};
    Messages messages_;
    KVCtrl facade_;
    std::unique_ptr<MediaPlayCtrl> player_;                  // made and used on the command thread
    std::atomic<const MediaPlayCtrl*> playerMade_{nullptr};  // for the queries

    std::atomic<bool> recordingOpen_{false};
    std::atomic<SourceKind> source_{SourceKind::kNone};
    mutable std::mutex listMutex_;
    std::vector<KVFileInfo> recordings_;
    bool cardCallbackSet_ = false;  // command thread
    CardDevice card_;               // the open card; diskNumber -1 without one (command thread)
    std::atomic<bool> shutDown_{false};
    std::atomic<uint64_t> nextSerial_{1};

    // The stop flags of the exports and of the jobs asked for (any thread,
    // under the lock) and of the tasks reading from the open source (command
    // thread only); a flag expires with its task.
    std::mutex taskStopsMutex_;
    std::vector<std::weak_ptr<std::atomic<TaskStop>>> exportStops_;
    std::vector<std::weak_ptr<std::atomic<TaskStop>>> jobStops_;
    std::vector<std::weak_ptr<std::atomic<TaskStop>>> sourceTaskStops_;
    std::atomic<int> jobsPending_{0};  // jobs asked for and not ended (any thread)

    std::unique_ptr<CommandQueue> commands_;
    std::unique_ptr<CommandQueue> cardTools_;
    std::unique_ptr<CommandQueue> tasks_;
};
