/*
 * Holds the state shared by the threads that control playback and those that show it, and passes
 * calls between them. Setters store presentation values in atomics, Presentation gathers them for
 * the video outputs, and messages go through one forwarding object to whichever target is set.
 * InitContexts builds the video outputs on the sinks given to SetViewWindows, so the sinks must be
 * set first; until then the slots are empty, and redraws skip them. Snapshot calls are handed to
 * one SnapshotRequests object, which can call back into RefreshVideo.
 */
#include "frontend/KVCtrl.h"

#include "VideoCtx/CVideoCtx.h"
#include "app/DebugPrint.h"
#include "base/WindowThread.h"
#include "cardprep/CDiskSystem.h"
#include "playback/VideoCtxOutput.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>

namespace {

// Indexed by label index, not by speed index. kLabelOfSpeed holds positions in this table, so
// reordering it means changing both.
constexpr std::array<const char*, 10> kSpeedLabelNames{"X0", "X1",   "X2",   "X3",   "X4",
                                                       "X5", "X1/2", "X1/3", "X1/4", "X1/5"};
// Indexed by player speed index, slowest first: speed 0 gives 9 ("X1/5"), 3 gives 6 ("X1/2"), 4
// gives 1 ("X1") and 8 gives 5 ("X5").
constexpr std::array<int, 9> kLabelOfSpeed{9, 8, 7, 6, 1, 2, 3, 4, 5};

// The sink of a slot that has no view: nothing to draw into.
class NoViewSink final : public VideoSink {
public:
    SurfaceFormat Format() const override { return SurfaceFormat::Bgra; }
    ViewGeometry Geometry() const override { return {}; }
    void Present(const PresentedFrame&) override {}
    void Invalidate() override {}
};

// The sink keeps no state, so the slots without a view can share one instance.
NoViewSink& NoView() {
    static NoViewSink sink;
    return sink;
}

// The result points into the caller's characters, so it must be copied before they go away. Text
// of nothing but blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Gives an empty text, not null, outside the table, so the −1 that SpeedLabelForSpeed returns can
// be passed straight in.
const char* SpeedLabelName(int labelIndex) {
    if (labelIndex < 0 || labelIndex >= static_cast<int>(kSpeedLabelNames.size())) return "";
    return kSpeedLabelNames[static_cast<size_t>(labelIndex)];
}

int SpeedLabelForSpeed(int speedIndex) {
    if (speedIndex < 0 || speedIndex >= static_cast<int>(kLabelOfSpeed.size())) return -1;
    return kLabelOfSpeed[static_cast<size_t>(speedIndex)];
}

AudioOutput& ProcessAudioOutput() {
    static AudioOutput output;
    return output;
}

// The member order matters: output is built on *video, and members are destroyed in reverse order,
// so output goes first.
struct KVCtrl::Slot {
    std::unique_ptr<CVideoCtx> video;
    std::unique_ptr<VideoCtxOutput> output;
};

void KVCtrl::WindowMessages::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    // The pointer is loaded once, so the null test and the call use the same target even if
    // SetMainWindow runs in between. The atomic does not keep the target alive; its owner must.
    // Without a target the payload is freed on return.
    if (MessageTarget* target = target_.load()) target->Post(message, value, std::move(payload));
}

KVCtrl::KVCtrl(const DeviceCatalogue& catalogue, QDiskSystem& cardReader, AudioOutput& audio)
    : cardReader_(cardReader),
      audio_(audio),
      cardTools_(std::make_unique<CDiskSystem>(catalogue)) {
    OpenLogFile();
}

// Defined here because the header only declares CDiskSystem and Slot, and unique_ptr needs the
// complete types to delete them.
KVCtrl::~KVCtrl() = default;

void KVCtrl::SetMainWindow(MessageTarget* target) { messages_.SetTarget(target); }

void KVCtrl::SetViewWindows(VideoSink* view0, VideoSink* view1) { views_ = {view0, view1}; }

bool KVCtrl::InitContexts() {
    for (int index = 0; index < kSlots; ++index) {
        auto& slot = slots_[static_cast<size_t>(index)];
        try {
            if (!slot) slot = std::make_unique<Slot>();
            if (!slot->video) {
                // The sink is chosen when the video output is made; a later SetViewWindows does
                // not reach an output that already exists.
                VideoSink* view = views_[static_cast<size_t>(index)];
                slot->video = std::make_unique<CVideoCtx>(*this, messages_, view ? *view : NoView(), index);
                slot->output = std::make_unique<VideoCtxOutput>(*slot->video);
            }
        } catch (const std::bad_alloc&) {
            DebugPrint("KVCtrl::InitContexts() slot %d: out of memory\n", index);
            return false;
        }
    }
    return true;
}

void KVCtrl::PostToWindow(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    messages_.Post(message, value, std::move(payload));
}

int KVCtrl::SetSourceUrl(std::string_view url) {
    sourceUrl_ = std::string(Trimmed(url));
    const size_t separator = sourceUrl_.find("://");
    std::string scheme = separator == std::string::npos ? std::string() : sourceUrl_.substr(0, separator);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    cardSource_ = scheme == "car2";
    sourceAddress_ = separator == std::string::npos ? std::string() : sourceUrl_.substr(separator + 3);
    if (sourceAddress_.size() > kSourceAddressLimit) sourceAddress_.resize(kSourceAddressLimit);
    return cardSource_ ? 1 : 0;
}

// Each call replaces the list, so a job noted without segments empties it. The lock pairs with the
// one in GpsLogList, which copies the list.
void KVCtrl::NoteJob(int channelMask, std::vector<GPSLOG_LIST> gpsLog) {
    jobChannelMask_.store(channelMask);
    std::lock_guard lock(gpsLogMutex_);
    gpsLogList_ = std::move(gpsLog);
}

std::vector<GPSLOG_LIST> KVCtrl::GpsLogList() const {
    std::lock_guard lock(gpsLogMutex_);
    return gpsLogList_;
}

void KVCtrl::SetSpeedLabel(int labelIndex) { speedLabel_.store(labelIndex); }

void KVCtrl::SetChannel(int channel) {
    // Stored before the refresh, so that the redraw already finds the new channel.
    channel_.store(channel);
    RefreshVideo();
}

void KVCtrl::SetRotation(bool rotate180) { rotate180_.store(rotate180); }

void KVCtrl::SetStretch(bool stretch) { stretch_.store(stretch); }

void KVCtrl::SetColour(int brightness, int contrast, int saturation) {
    brightness_.store(brightness);
    contrast_.store(contrast);
    saturation_.store(saturation);
}

// The slots share one sound output, which is given the latest attenuation whichever slot it was
// for; volume_ remembers each slot's own value.
void KVCtrl::SetSlotVolume(int slot, int attenuation) {
    if (slot < 0 || slot >= kSlots) return;
    volume_[static_cast<size_t>(slot)].store(attenuation);
    audio_.SetAttenuation(attenuation);
}

int KVCtrl::SlotVolume(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    return volume_[static_cast<size_t>(slot)].load();
}

void KVCtrl::RefreshVideo() {
    for (auto& slot : slots_)
        if (slot && slot->video) slot->video->Refresh();
}

int KVCtrl::RequestSnapshot(int first, int second, int third, const std::string& path) {
    return snapshots_.RequestSnapshot(first, second, third, path);
}

VideoFrameOutput* KVCtrl::FirstVideoOutput() { return slots_[0] ? slots_[0]->output.get() : nullptr; }

// A negative label index wraps in the cast: −1 comes out as 4294967295.
uint32_t KVCtrl::SpeedLabel() const { return static_cast<uint32_t>(speedLabel_.load()); }

// Each value is loaded on its own, so a SetColour running at the same time can yield a mix of old
// and new values.
PresentationSettings KVCtrl::Presentation() const {
    PresentationSettings settings;
    settings.channel = channel_.load();
    settings.rotate180 = rotate180_.load();
    settings.stretch = stretch_.load();
    settings.brightness = brightness_.load();
    settings.contrast = contrast_.load();
    settings.saturation = saturation_.load();
    settings.speedLabel = speedLabel_.load();
    settings.speedLabelSize = speedLabelSize_.load();
    return settings;
}

void KVCtrl::SetPictureSize(PixelSize picture) {
    pictureWidth_.store(picture.width);
    pictureHeight_.store(picture.height);
}

void KVCtrl::SetScaledSize(PixelSize scaled) {
    scaledWidth_.store(scaled.width);
    scaledHeight_.store(scaled.height);
}

PixelSize KVCtrl::PictureSize() const { return {pictureWidth_.load(), pictureHeight_.load()}; }

PixelSize KVCtrl::ScaledSize() const { return {scaledWidth_.load(), scaledHeight_.load()}; }

bool KVCtrl::SnapshotRequested(int slot) const { return snapshots_.SnapshotRequested(slot); }

// The channel passed on is the one set at this moment, not the one set when the snapshot was
// requested.
void KVCtrl::OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record, PixelSize picture) {
    snapshots_.OnSnapShoting(slot, surface, record, picture, channel_.load());
}

void KVCtrl::ClearSnapshotRequest(int slot) { snapshots_.ClearSnapshotRequest(slot); }
