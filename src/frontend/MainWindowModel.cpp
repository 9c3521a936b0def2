/*
 * Turns control IDs, UI states, keys and positions into plain values that a window can act on,
 * without touching a window itself. A click or menu choice goes through CommandFor, a key through
 * ActionForKey; a change of state is answered by UiStateEffect with a list of controls to switch,
 * and by VideoContextMenu with a freshly built menu. The remaining functions work out speeds,
 * volume, frame steps and slider positions, clamping or rejecting input at the ends of the range.
 * The functions keep no state between calls, so the caller holds the current state and passes it
 * in.
 */
#include "frontend/MainWindowModel.h"

#include "frontend/SkinControls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// UiStateEffect switches these as a block in the order given here, so reordering them also changes
// the order of its result.
constexpr std::array kPlayerGroup{ctl::kPlayPause, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast};
constexpr std::array kCardJobButtons{ctl::kDelete, ctl::kRepairVideo, ctl::kUnlock,
                                     ctl::kKml,    ctl::kRotation,    ctl::kRepeat};

// Button and menu IDs are looked up in one table, so an ID must not stand for two commands: the
// search takes the first match.
constexpr std::pair<int, WindowCommand> kCommands[] = {
    {ctl::kOpen, WindowCommand::kOpen},
    {menu_id::kOpen, WindowCommand::kOpen},
    {ctl::kPlayPause, WindowCommand::kPlayPause},
    {menu_id::kPlayPause, WindowCommand::kPlayPause},
    {menu_id::kFullScreenPlayPause, WindowCommand::kPlayPause},
    {ctl::kStop, WindowCommand::kStop},
    {menu_id::kStop, WindowCommand::kStop},
    {ctl::kSnapshot, WindowCommand::kSnapshot},
    {menu_id::kSnapshot, WindowCommand::kSnapshot},
    {ctl::kSave, WindowCommand::kSave},
    {ctl::kFast, WindowCommand::kFastForward},
    {menu_id::kFastForward, WindowCommand::kFastForward},
    {menu_id::kFullScreenFast, WindowCommand::kFastForward},
    {ctl::kSlow, WindowCommand::kSlowMotion},
    {menu_id::kSlowMotion, WindowCommand::kSlowMotion},
    {menu_id::kFullScreenSlow, WindowCommand::kSlowMotion},
    {ctl::kToolBox, WindowCommand::kToolBox},
    {menu_id::kToolBox, WindowCommand::kToolBox},
    {ctl::kMinimise, WindowCommand::kMinimise},
    {ctl::kExit, WindowCommand::kExit},
    {ctl::kMap, WindowCommand::kMap},
    {menu_id::kMap, WindowCommand::kMap},
    {ctl::kGSensor, WindowCommand::kGSensor},
    {menu_id::kGSensor, WindowCommand::kGSensor},
    {ctl::kViewLarge, WindowCommand::kViewLarge},
    {ctl::kViewMedium, WindowCommand::kViewMedium},
    {ctl::kViewSmall, WindowCommand::kViewSmall},
    {menu_id::kRatio, WindowCommand::kRatio},
    {ctl::kDelete, WindowCommand::kDelete},
    {ctl::kUnlock, WindowCommand::kUnlock},
    {ctl::kKml, WindowCommand::kKml},
    {ctl::kRepairVideo, WindowCommand::kRepairVideo},
    {ctl::kUnitMph, WindowCommand::kUnitMph},
    {ctl::kUnitKmh, WindowCommand::kUnitKmh},
    {ctl::kRotation, WindowCommand::kRotation},
    {ctl::kRepeat, WindowCommand::kRepeat},
    {ctl::kColourAdjust, WindowCommand::kColourAdjust},
    {menu_id::kAbout, WindowCommand::kAbout},
    {menu_id::kExportClip, WindowCommand::kExportClip},
    {menu_id::kExportGpsTrack, WindowCommand::kExportGpsTrack},
    {menu_id::kExportGSensor, WindowCommand::kExportGSensor},
};

}  // namespace

// The play/pause button, its menu item and its full-screen menu item all come back as kPlayPause,
// so the caller needs one handler for the three.
std::optional<WindowCommand> CommandFor(int id) {
    const auto found =
        std::find_if(std::begin(kCommands), std::end(kCommands), [id](const auto& entry) { return entry.first == id; });
    if (found == std::end(kCommands)) return std::nullopt;
    return found->second;
}

// The result is a list of changes, not a full picture: a control that is not named keeps whatever
// an earlier state gave it, so the outcome depends on the states passed through before.
std::vector<ControlEnable> UiStateEffect(UiState state) {
    std::vector<ControlEnable> effect;
    // A generic lambda, because the control arrays differ in length and so in type.
    const auto set = [&effect](auto controls, bool enabled) {
        for (const int control : controls) effect.push_back({control, enabled});
    };
    switch (state) {
    case UiState::kStartUp:
    case UiState::kNoSource:
        // The only difference between the two states: without a source, Open is not mentioned and
        // keeps its state.
        if (state == UiState::kStartUp) effect.push_back({ctl::kOpen, true});
        set(kPlayerGroup, false);
        set(kCardJobButtons, false);
        break;
    case UiState::kSourceOpen:
        set(kPlayerGroup, true);
        set(kCardJobButtons, true);
        break;
    case UiState::kJobRunning:
        set(std::array{ctl::kOpen, ctl::kToolBox, ctl::kGroupList, ctl::kGrid}, false);
        set(kPlayerGroup, false);
        // Must follow the player group, which has just disabled Stop. The list then holds Stop
        // twice, and applied in order the later entry wins; placed earlier, Stop would end up
        // disabled and the job could not be stopped from it.
        effect.push_back({ctl::kStop, true});
        set(kCardJobButtons, false);
        break;
    case UiState::kFilesOpen:
        set(std::array{ctl::kOpen, ctl::kPlayPause, ctl::kStop, ctl::kSnapshot, ctl::kFast, ctl::kSlow, ctl::kKml,
                       ctl::kRotation, ctl::kRepeat, ctl::kUnlock},
            true);
        break;
    }
    return effect;
}

// Steps stop at the ends instead of wrapping: 7 gives 8, and 8 stays 8. An index outside the range
// is pulled into it too.
int FasterSpeed(int speedIndex) { return std::clamp(speedIndex + 1, 0, kFastestSpeedIndex); }

int SlowerSpeed(int speedIndex) { return std::clamp(speedIndex - 1, 0, kFastestSpeedIndex); }

StringId PlayPauseText(bool paused) { return paused ? kTextPlay : kTextPause; }

StringId RepeatText(bool repeatOn) { return repeatOn ? kTextRepeatOff : kTextRepeatOn; }

std::vector<MenuItem> VideoContextMenu(const VideoMenuState& state) {
    // PlayPauseText asks whether playback is paused, while the state says whether it is playing,
    // hence the negation.
    const StringId playPause = PlayPauseText(!state.playing);
    // Returns before the rules below, so neither the UI state nor the speed nor a missing
    // recording disables anything in full screen.
    if (state.fullScreen) {
        return {{menu_id::kFullScreenPlayPause, playPause},
                {menu_id::kFullScreenFast, kTextFastForward},
                {menu_id::kFullScreenSlow, kTextSlowMotion},
                {menu_id::kRatio, state.stretch ? kTextFullScreenKeepAspect : kTextFullScreenStretch}};
    }
    std::vector<MenuItem> items{{menu_id::kOpen, kTextOpen},
                                {menu_id::kPlayPause, playPause},
                                {menu_id::kStop, kTextStop},
                                {menu_id::kSnapshot, kTextSnapshot},
                                {menu_id::kFastForward, kTextFastForward},
                                {menu_id::kSlowMotion, kTextSlowMotion},
                                {menu_id::kToolBox, kTextSetting},
                                {menu_id::kMap, kTextMap},
                                {menu_id::kGSensor, kTextGSensor},
                                {menu_id::kExportClip, kTextExportClipMenu},
                                {menu_id::kExportGpsTrack, kTextExportGpsTrackMenu},
                                {menu_id::kExportGSensor, kTextExportGSensorMenu},
                                {menu_id::kAbout, kTextAboutSystemMenu}};
    // Only ever clears the enabled flag, so the rules below add up and their order does not
    // matter; a command that is not in the menu is ignored.
    const auto disable = [&items](std::initializer_list<int> commands) {
        for (MenuItem& item : items)
            if (std::find(commands.begin(), commands.end(), item.command) != commands.end()) item.enabled = false;
    };
    switch (state.uiState) {
    case UiState::kStartUp:
        disable({menu_id::kPlayPause, menu_id::kStop, menu_id::kSnapshot, menu_id::kFastForward, menu_id::kSlowMotion,
                 menu_id::kToolBox});
        break;
    case UiState::kNoSource:
        disable({menu_id::kPlayPause, menu_id::kStop, menu_id::kSnapshot, menu_id::kFastForward, menu_id::kSlowMotion});
        break;
    // Stop is left out on purpose of the list, matching UiStateEffect, where it stays enabled to
    // end the job.
    case UiState::kJobRunning:
        disable({menu_id::kOpen, menu_id::kPlayPause, menu_id::kSnapshot, menu_id::kFastForward, menu_id::kSlowMotion,
                 menu_id::kToolBox});
        break;
    case UiState::kSourceOpen:
    case UiState::kFilesOpen:
        break;
    }
    // Applies on top of the UI state: with files open at speed 5, Snapshot is still disabled.
    if (!SnapshotAllowedAt(state.speedIndex)) disable({menu_id::kSnapshot});
    // The exports depend on this flag alone; no UI state above touches them.
    if (!state.recordingOpen) disable({menu_id::kExportClip, menu_id::kExportGpsTrack, menu_id::kExportGSensor});
    return items;
}

// Escape is the only key whose action depends on full screen. kSwallow and kNone differ for the
// caller: Enter counts as handled, while an unlisted key is left to the focused control.
KeyAction ActionForKey(WindowKey key, bool fullScreen) {
    switch (key) {
    case WindowKey::kEnter:
        return KeyAction::kSwallow;
    case WindowKey::kEscape:
        return fullScreen ? KeyAction::kLeaveFullScreen : KeyAction::kCloseWindow;
    case WindowKey::kSpace:
        return KeyAction::kPlayPause;
    case WindowKey::kLeft:
        return KeyAction::kStepBack;
    case WindowKey::kRight:
        return KeyAction::kStepForward;
    case WindowKey::kUp:
        return KeyAction::kVolumeUp;
    case WindowKey::kDown:
        return KeyAction::kVolumeDown;
    case WindowKey::kF:
        return KeyAction::kToggleFullScreen;
    case WindowKey::kOther:
        break;
    }
    return KeyAction::kNone;
}

// With 300 frames in 10 seconds the rate is 30 frames per second, so 5 seconds are 150 frames:
// from 200 forward gives 350, kept to the last frame 299; from 100 back gives −50, kept to 0.
std::optional<int> StepTarget(int position, int frames, double lengthSeconds, int seconds) {
    // Written as a negated comparison so that a NaN length is rejected along with zero and
    // negative ones; the division below needs a positive length.
    if (frames < 1 || !(lengthSeconds > 0)) return std::nullopt;
    const double framesPerSecond = frames / lengthSeconds;
    // Rounds to the nearest frame, as rates are often not whole: 5 seconds at 29.97 frames per
    // second are 149.85, so 150 frames.
    const long step = std::lround(seconds * framesPerSecond);
    // The sum is a long and the bounds are ints, so the type is named for std::clamp. The clamped
    // value lies in 0..frames − 1 and fits an int again.
    return static_cast<int>(std::clamp<long>(position + step, 0, frames - 1));
}

// At the ends the level stays put: 10 turned up is still 10, and 0 turned down is still 0.
int VolumeAfterKey(int level, bool up) { return std::clamp(level + (up ? 1 : -1), 0, kVolumeLevels); }

// Frames count from 0, so the maximum is the last frame's index: 300 frames give 299. A negative
// count gives 0 as well.
int PositionSliderMaximum(int64_t frames) { return frames > 1 ? static_cast<int>(frames - 1) : 0; }

// A thumb at pixel 100 gives 58.1 on the small screen and 110 elsewhere.
double GSensorCursorX(int thumbPixel, bool screen1024x768) {
    return screen1024x768 ? thumbPixel * 0.42 + 16.1 : thumbPixel + 10.0;
}
