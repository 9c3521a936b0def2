// KVCtrl: the player control facade, the part of the engine object
// (PlayerEngine.h) that holds the outputs and reports back.
//
// Through it the engine drives presentation, sound and card jobs, and every
// engine thread reports back. It owns
//   - the video output of each camera slot (CVideoCtx, slots 0 and 1), drawn
//     into the slot's VideoSink (the "view window");
//   - the card-job worker (CSourceBoxCtx) and the card tools (CDiskSystem);
// and it holds the presentation settings the video output reads at every
// frame (channel, rotation, stretch, colour, speed label, snapshot request).
//
// Messages: the facade is the engine's PlaybackOwner and VideoOwner. Every
// message of the player, the video output and the job worker goes to the
// MessageTarget given with SetMainWindow; the target belongs to this facade,
// so a receiver knows which facade a message came from. Without a target
// messages are dropped. Messages are only ever posted.
//
// Threads: the setters of the presentation settings store atomics and may
// be called from any thread; a change shows at the next frame or redraw.
// PostToWindow and the VideoOwner/PlaybackOwner calls come from the
// playback, video, card-reader and job threads. Everything else — InitContexts,
// SetSourceUrl, StopJob, BackupFATByGroup, ExportGpsLogKml, RefreshVideo,
// RequestSnapshot, AttachPlayer — waits for threads or decodes pictures: call
// it from a worker (PlayerEngine runs it on its command thread). Destruction
// stops the job worker (waiting up to 10 s); the owner detaches the player
// (AttachPlayer(nullptr)) and ends it before. The card reader is not the
// facade's: its watcher ends with QDiskSystem::Reset.
//
// Construction opens the trace log (OpenLogFile) when it is not open yet.
#pragma once

#include "playback/PlaybackOutputs.h"
#include "SourceCtx/CSourceBoxCtx.h"
#include "SourceCtx/JobRecord.h"
#include "VideoCtx/SnapshotRequests.h"
#include "VideoCtx/VideoOwner.h"
#include "VideoCtx/VideoSink.h"
#include "app/MessageTarget.h"
#include "audio/AudioOutput.h"
#include "storage/GpsLog.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDiskSystem;
class CVideoCtx;
class MediaPlayCtrl;
class PlayerJobView;
class VideoCtxOutput;

// The program's sound output: one AudioOutput for the whole run. The player
// gives it its sound device when it is created (PlayerEngine.h).
AudioOutput& ProcessAudioOutput();

// Speed label texts by label index: 0 "X0", 1 "X1" ... 5 "X5", 6 "X1/2",
// 7 "X1/3", 8 "X1/4", 9 "X1/5"; empty for other indices.
const char* SpeedLabelName(int labelIndex);
// The label index shown for a player speed index 0..8 (normal speed 4 gives
// label 1, "X1", which is never drawn); −1 for an index outside 0..8.
int SpeedLabelForSpeed(int speedIndex);

// How a card job's start went.
enum class JobStart {
    kStarted,  // the job thread runs; its messages follow
    kRefused,  // no records, or the first record's output path is empty
    kBusy,     // another job is running (its worker was told to stop)
    kFailed,   // the job could not be handed over or started (card scan, thread)
};

class KVCtrl : public PlaybackOwner, public VideoOwner {
public:
    static constexpr int kSlots = 2;
    static constexpr size_t kSourceAddressLimit = 259;
    static constexpr int kStopJobPauseMs = 100;

    // Card jobs and card access use `catalogue` and `cardReader`, slot
    // volumes go to `audio` (the program's own by default; tests give their
    // own).
    explicit KVCtrl(const DeviceCatalogue& catalogue = DeviceCatalogue::Process(),
                    QDiskSystem& cardReader = QDiskSystem::Process(), AudioOutput& audio = ProcessAudioOutput());
    ~KVCtrl() override;
    KVCtrl(const KVCtrl&) = delete;
    KVCtrl& operator=(const KVCtrl&) = delete;

    // Where the facade's messages go (may be null: dropped).
    void SetMainWindow(MessageTarget* target);
    // The sinks the two slots' video outputs draw into. Set them before
    // InitContexts; a slot without a sink draws nowhere (positions and GPS
    // samples are still posted).
    void SetViewWindows(VideoSink* view0, VideoSink* view1);
    // Creates each slot's video output unless it exists; false when one
    // cannot be made (what was made stays and is reused by the next call).
    bool InitContexts();

    void PostToWindow(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr);

    // Stops a running job (StopJob), stores the URL trimmed of white space,
    // and sets the card-source flag when the scheme before "://" is "car2"
    // in any letter case; the part after "://" (at most 259 bytes) becomes
    // the source address, for a card its catalogue number, which the job
    // worker opens the card by. Returns the flag.
    int SetSourceUrl(std::string_view url);
    const std::string& SourceUrl() const { return sourceUrl_; }
    bool IsCardSource() const { return cardSource_; }
    const std::string& SourceAddress() const { return sourceAddress_; }

    // The card's volume (its drive key) for the job worker.
    void SetJobVolumePath(const std::string& driveKey);
    // Asks a running job to stop at once (no wait).
    void RequestJobStop();
    // Waits 100 ms, then closes the job worker (stops its thread, waiting up
    // to 10 s, and closes its device); without a job thread to close there
    // is no pause. Call from a worker.
    void StopJob();
    bool JobRunning() const { return jobWorker_->BodyActive(); }
    // The worker's stop flag (m_running) is set: a job may go on.
    bool JobMayRun() const { return jobWorker_->IsRunningFlagSet(); }
    // A job was started and its worker not closed since.
    bool JobThreadExists() const { return jobWorker_->ThreadExists(); }

    // Starts a card job of `kind` (4 backup, 6 delete, 7 unlock, 8 repair,
    // 9 KML, 10 KML of the GPS log) on a copy of `count` records (at least
    // the first), which the facade keeps until the next job. Refused
    // without records or when the first record's output path is empty. A
    // finished job still recorded in the worker is closed first. A job that
    // cannot be handed over or started — also while another job runs — is
    // logged ("IBPL: BackupFATByGroup() Failed...") and the worker closed
    // after 100 ms. Progress and end arrive as messages (CSourceBoxCtx.h).
    JobStart BackupFATByGroup(const JobRecord* records, int count, int kind, int channelMask);
    // Exports the GPS log segments `list` as KML into `folder` (job kind 10).
    JobStart ExportGpsLogKml(const std::string& folder, const std::vector<GPSLOG_LIST>& list);
    int JobChannelMask() const { return jobChannelMask_.load(); }
    std::vector<GPSLOG_LIST> GpsLogList() const;

    // Presentation settings.
    void SetSpeedLabel(int labelIndex);
    // 0 both channels, 1 channel 1 (left half), 2 channel 2 (right half);
    // both video outputs show their last frame again.
    void SetChannel(int channel);
    void SetRotation(bool rotate180);
    void SetStretch(bool stretch);
    void SetColour(int brightness, int contrast, int saturation);
    // Stores the slot's attenuation (hundredths of a decibel) and gives it
    // to the sound output.
    void SetSlotVolume(int slot, int attenuation);
    int SlotVolume(int slot) const;
    // Has both video outputs show their last frame again.
    void RefreshVideo();
    // A snapshot of the next frame shown (or of the last frame, at once)
    // into `path` (SnapshotRequests.h, Snapshot.h); 1 when accepted, 0 when
    // refused.
    int RequestSnapshot(int first, int second, int third, const std::string& path);

    // The player the jobs read recordings through (null: none); closes the
    // job worker first. PlayerEngine attaches its player and detaches it at the end.
    void AttachPlayer(MediaPlayCtrl* player);

    CSourceBoxCtx& JobWorker() { return *jobWorker_; }
    CDiskSystem& CardTools() { return *cardTools_; }
    QDiskSystem& CardReader() { return cardReader_; }
    AudioOutput& Audio() { return audio_; }

    // PlaybackOwner
    MessageTarget& Messages() override { return messages_; }
    VideoFrameOutput* FirstVideoOutput() override;
    uint32_t SpeedLabel() const override;

    // VideoOwner
    PresentationSettings Presentation() const override;
    void SetPictureSize(PixelSize picture) override;
    void SetScaledSize(PixelSize scaled) override;
    bool SnapshotRequested(int slot) const override;
    void OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record,
                       PixelSize picture) override;
    void ClearSnapshotRequest(int slot) override;

    PixelSize PictureSize() const;
    PixelSize ScaledSize() const;

private:
    // Forwards to the main window's target, whichever it is at the moment.
    class WindowMessages final : public MessageTarget {
    public:
        void SetTarget(MessageTarget* target) { target_.store(target); }
        void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) override;

    private:
        std::atomic<MessageTarget*> target_{nullptr};
    };

    struct Slot;

    // Closes a finished job so that the worker takes new parameters; false
    // while a job runs.
    bool PrepareJobWorker();
    JobStart StartJob(int kind, int channelMask);
    JobStart FailJob(JobStart why);

    QDiskSystem& cardReader_;
    AudioOutput& audio_;
    WindowMessages messages_;
    std::unique_ptr<CDiskSystem> cardTools_;
    std::vector<JobRecord> jobRecords_;
    std::unique_ptr<PlayerJobView> jobPlayer_;
    std::unique_ptr<CSourceBoxCtx> jobWorker_;
    std::array<std::unique_ptr<Slot>, kSlots> slots_;
    std::array<VideoSink*, kSlots> views_{};

    std::string sourceUrl_;
    bool cardSource_ = false;
    std::string sourceAddress_;

    std::atomic<int> speedLabel_{1};
    std::atomic<int> speedLabelSize_{168};
    std::atomic<int> channel_{0};
    std::atomic<bool> rotate180_{false};
    std::atomic<bool> stretch_{true};
    std::atomic<int> brightness_{0};
    std::atomic<int> contrast_{0};
    std::atomic<int> saturation_{0};
    std::array<std::atomic<int>, kSlots> volume_{};
    std::atomic<int> jobChannelMask_{0};
    std::vector<GPSLOG_LIST> gpsLogList_;
    SnapshotRequests snapshots_{[this] { RefreshVideo(); }};

    std::atomic<int> pictureWidth_{0};
    std::atomic<int> pictureHeight_{0};
    std::atomic<int> scaledWidth_{0};
    std::atomic<int> scaledHeight_{0};
};
