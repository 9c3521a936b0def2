/*
 * Gives the windows plain functions over one current facade and one player, both kept in a
 * process-wide state. CreatePlayer makes its facade the current one and DeletePlayer clears it
 * again; in between, most calls fetch the pointer under the lock and use it after the lock is
 * released. Without a current facade they do nothing or return an empty or refusing result. The
 * facade belongs to the caller of CreateFacade, the player to the state here.
 */
#include "frontend/FacadeApi.h"

#include "audio/SdlPcmDevice.h"
#include "cardprep/CDiskSystem.h"

#include <mutex>

namespace facade {
namespace {

// The process-wide pointers. The card reader's watcher thread reads the
// current facade (source lost), so both are guarded.
struct ProcessState {
    // Guards the two pointers only, not the objects they point to.
    std::mutex lock;
    KVCtrl* facade = nullptr;
    std::unique_ptr<MediaPlayCtrl> player;
    bool soundDeviceGiven = false;
};

// Created at the first call, which C++ makes thread-safe, so it does not depend on the order in
// which globals are set up.
ProcessState& State() {
    static ProcessState state;
    return state;
}

// Posts while holding the lock, so DeletePlayer cannot clear the facade halfway through; once it
// has returned, a late report finds null and is dropped.
void PostSourceLost() {
    ProcessState& state = State();
    std::lock_guard lock(state.lock);
    if (state.facade) state.facade->PostToWindow(UM_SOURCE_LOST, 0);
}

}  // namespace

std::unique_ptr<KVCtrl> CreateFacade() { return std::make_unique<KVCtrl>(); }

// Stops the job while the facade is still whole. The current pointer is not cleared here, so
// DeletePlayer has to come first.
void DeleteFacade(std::unique_ptr<KVCtrl> facade) {
    if (!facade) return;
    facade->StopJob();
    facade.reset();
}

// While a player exists, a further call returns it and ignores the facade passed in.
MediaPlayCtrl* CreatePlayer(KVCtrl& facade) {
    ProcessState& state = State();
    {
        // This block ends before the set-up below because the mutex is not recursive: it is locked
        // again further down, and CurrentFacade locks it too.
        std::lock_guard lock(state.lock);
        if (state.player) return state.player.get();
        state.facade = &facade;
    }
    facade.InitContexts();
    // Only the process-wide output gets the SDL device, and only once: the flag outlives the
    // player, so creating a second player does not open it again.
    if (&facade.Audio() == &ProcessAudioOutput() && !state.soundDeviceGiven) {
        facade.Audio().CreateDevice(OpenSdlPcmDevice());
        state.soundDeviceGiven = true;
    }
    auto player = std::make_unique<MediaPlayCtrl>(&facade, &facade.Audio(), facade.CardReader());
    facade.AttachPlayer(player.get());
    std::lock_guard lock(state.lock);
    state.player = std::move(player);
    return state.player.get();
}

// Takes the player out under the lock but destroys it outside. Meanwhile Player() already returns
// null while CurrentFacade() still answers; the facade is cleared last.
void DeletePlayer() {
    ProcessState& state = State();
    std::unique_ptr<MediaPlayCtrl> player;
    KVCtrl* current = nullptr;
    {
        std::lock_guard lock(state.lock);
        player = std::move(state.player);
        current = state.facade;
    }
    // The facade lets go of its raw pointer before the player is destroyed, else it would be left
    // dangling.
    if (current) current->AttachPlayer(nullptr);
    player.reset();
    std::lock_guard lock(state.lock);
    state.facade = nullptr;
}

KVCtrl* CurrentFacade() {
    ProcessState& state = State();
    std::lock_guard lock(state.lock);
    return state.facade;
}

MediaPlayCtrl* Player() {
    ProcessState& state = State();
    std::lock_guard lock(state.lock);
    return state.player.get();
}

void SetSpeed(MediaPlayCtrl& player, int speedIndex) {
    if (KVCtrl* current = CurrentFacade()) current->SetSpeedLabel(SpeedLabelForSpeed(speedIndex));
    player.SetSpeed(speedIndex);
}

bool IsPlaying(const MediaPlayCtrl& player) { return player.GetPlayState() == kStatePlaying; }

bool IsRecordingOpen(const MediaPlayCtrl& player) {
    const CodecView codec = player.CurrentCodec();
    // The codec view is tested first, as `media` may only be followed when the view holds
    // something.
    return codec && codec.media->IsOpen();
}

bool GetGpsSamples(MediaPlayCtrl& player, std::vector<GpsValEntry>& samples, int first, int count) {
    // Replaces whatever the caller's vector held, so a false result leaves it empty.
    samples = player.GetGPSData(first, count);
    return !samples.empty();
}

void SetVolume(int level) {
    KVCtrl* current = CurrentFacade();
    if (!current) return;
    const int attenuation = AttenuationForVolumeLevel(level);
    // The level is converted once and every slot gets the same attenuation, whichever of them is
    // playing.
    for (int slot = 0; slot < KVCtrl::kSlots; ++slot) current->SetSlotVolume(slot, attenuation);
}

void SetChannel(int channel) {
    if (KVCtrl* current = CurrentFacade()) current->SetChannel(channel);
}

void SetRotation(bool rotate180) {
    if (KVCtrl* current = CurrentFacade()) current->SetRotation(rotate180);
}

void SetStretch(bool stretch) {
    if (KVCtrl* current = CurrentFacade()) current->SetStretch(stretch);
}

void RedrawVideo() {
    if (KVCtrl* current = CurrentFacade()) current->RefreshVideo();
}

void SetColour(int brightness, int contrast, int saturation) {
    if (KVCtrl* current = CurrentFacade()) current->SetColour(brightness, contrast, saturation);
}

int Snapshot(int first, int second, int third, const std::string& path) {
    KVCtrl* current = CurrentFacade();
    return current ? current->RequestSnapshot(first, second, third, path) : 0;
}

void StartGroupJob(GroupJob job, const JobRecord* records, int count, int channelMask) {
    if (KVCtrl* current = CurrentFacade())
        current->BackupFATByGroup(records, count, static_cast<int>(job), channelMask);
}

void ExportGpsLogKml(const std::string& folder, const std::vector<GPSLOG_LIST>& list) {
    if (KVCtrl* current = CurrentFacade()) current->ExportGpsLogKml(folder, list);
}

// A missing facade and every failure of the password check, whatever its cause, return the same
// kCardPasswordRefused; any other result is Init's own.
int OpenCard(const std::string& driveKey, const std::string& password) {
    KVCtrl* current = CurrentFacade();
    if (!current || current->CardTools().VerifyPassword(driveKey, password) != kCardPrepDone)
        return kCardPasswordRefused;
    // Set before Init, so the callback is in place when the card opens. It captures no facade but
    // looks up the current one when it runs.
    current->CardReader().SetLostCallback([](int) { PostSourceLost(); });
    return current->CardReader().Init(driveKey);
}

void CloseCard() {
    if (KVCtrl* current = CurrentFacade()) current->CardReader().Reset();
}

bool LoadCardFileEntries() {
    KVCtrl* current = CurrentFacade();
    return current && current->CardReader().LoadFileEntry();
}

bool IsCardOpen() {
    KVCtrl* current = CurrentFacade();
    return current && current->CardReader().IsOpen();
}

std::vector<GPSLOG_LIST> CardGpsLogList() {
    KVCtrl* current = CurrentFacade();
    return current ? current->CardReader().GetGPSLogList() : std::vector<GPSLOG_LIST>{};
}

// The pointer belongs to the current facade and must not be kept beyond it.
CDiskSystem* CardTools() {
    KVCtrl* current = CurrentFacade();
    return current ? &current->CardTools() : nullptr;
}

}  // namespace facade
