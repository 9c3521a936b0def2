// KVCtrl: the player control facade, the part of the engine object
// (PlayerEngine.h) that holds the outputs and reports back.
//
// Through it the engine drives presentation, sound and card jobs, and every
// engine thread reports back. It owns
//   - the video output of each camera slot (CVideoCtx, slots 0 and 1), drawn
//     into the slot's VideoSink (the "view window");
//   - the card tools (CDiskSystem);
// and it holds the presentation settings the video output reads at every
// frame (channel, rotation, stretch, colour, speed label, snapshot request).
//
// Messages: the facade is the engine's PlaybackOwner and VideoOwner. Every
// message of the player, the video output and the card jobs goes to the
// MessageTarget given with SetMainWindow; the target belongs to this facade,
// so a receiver knows which facade a message came from. Without a target
// messages are dropped. Messages are only ever posted.
//
// Threads: the setters of the presentation settings store atomics and may
// be called from any thread; a change shows at the next frame or redraw.
// PostToWindow and the VideoOwner/PlaybackOwner calls come from the
// playback, video, card-reader and task threads. Everything else — InitContexts,
// SetSourceUrl, RefreshVideo, RequestSnapshot — waits for threads or decodes
// pictures: call it from a worker (PlayerEngine runs it on its command
// thread). The card jobs run as the engine's tasks (PlayerEngine.h); the
// facade keeps what the last job was given (channel mask, GPS log
// segments). The card reader is not the
// facade's: its watcher ends with QDiskSystem::Reset.
//
// Construction opens the trace log (OpenLogFile) when it is not open yet.
#pragma once

#include "playback/PlaybackOutputs.h"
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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CDiskSystem;
class CVideoCtx;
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

class KVCtrl : public PlaybackOwner, public VideoOwner {
public:
    static constexpr int kSlots = 2;
    static constexpr size_t kSourceAddressLimit = 259;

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

    // Stores the URL trimmed of white space, and sets the card-source flag
    // when the scheme before "://" is "car2" in any letter case; the part
    // after "://" (at most 259 bytes) becomes the source address, for a card
    // its catalogue number. Returns the flag.
    int SetSourceUrl(std::string_view url);
    const std::string& SourceUrl() const { return sourceUrl_; }
    bool IsCardSource() const { return cardSource_; }
    const std::string& SourceAddress() const { return sourceAddress_; }

    // What a card job was started with: its channel mask (backups) and the
    // GPS log segments (the KML of the GPS log).
    void NoteJob(int channelMask, std::vector<GPSLOG_LIST> gpsLog = {});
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

    QDiskSystem& cardReader_;
    AudioOutput& audio_;
    WindowMessages messages_;
    std::unique_ptr<CDiskSystem> cardTools_;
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
    mutable std::mutex gpsLogMutex_;
    std::vector<GPSLOG_LIST> gpsLogList_;  // what the last KML of the GPS log was given
    SnapshotRequests snapshots_{[this] { RefreshVideo(); }};

    std::atomic<int> pictureWidth_{0};
    std::atomic<int> pictureHeight_{0};
    std::atomic<int> scaledWidth_{0};
    std::atomic<int> scaledHeight_{0};
};
