// The main window's control rules: commands by ID, UI states, speed steps,
// the context menu, keys, the step keys' target frame and the slider range.
#include "frontend/MainWindowModel.h"

#include "frontend/SkinControls.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>

// Pins down the main window's control rules by calling plain functions that take IDs, states and
// indexes. AfterStates folds the changes of several UI states into one map of controls, and
// Enabled looks up a command in a built menu; the tests compare the results with fixed
// expectations. The menu tests reuse one VideoMenuState and change it step by step, so the order
// of their lines matters. GoogleTest finds PrintTo through the namespace of MenuItem and uses it
// to show items in failures, so it must stay outside the unnamed namespace.
void PrintTo(const MenuItem& item, std::ostream* out) {
    *out << "{" << item.command << ", text " << item.text << (item.enabled ? ", enabled}" : ", disabled}");
}

namespace {

// The enabled state each control has after applying `states` in order to
// controls that all start as `initially`.
std::map<int, bool> AfterStates(std::initializer_list<UiState> states) {
    // Starts empty: a control that no state mentions gets no entry, so at() on it throws and fails
    // the test, while count() returns 0.
    std::map<int, bool> enabled;
    for (const UiState state : states)
        for (const ControlEnable& change : UiStateEffect(state)) enabled[change.control] = change.enabled;
    return enabled;
}

// A missing command is reported as a failure of its own, since the returned false alone would let
// an EXPECT_FALSE on an absent item pass.
bool Enabled(const std::vector<MenuItem>& menu, int command) {
    for (const MenuItem& item : menu)
        if (item.command == command) return item.enabled;
    ADD_FAILURE() << "no menu item " << command;
    return false;
}

}  // namespace

TEST(MainWindowModel, SeveralIdsShareOneCommand) {
    EXPECT_EQ(CommandFor(ctl::kOpen), WindowCommand::kOpen);
    EXPECT_EQ(CommandFor(menu_id::kOpen), WindowCommand::kOpen);
    for (const int id : {ctl::kPlayPause, menu_id::kPlayPause, menu_id::kFullScreenPlayPause})
        EXPECT_EQ(CommandFor(id), WindowCommand::kPlayPause) << id;
    for (const int id : {ctl::kFast, menu_id::kFastForward, menu_id::kFullScreenFast})
        EXPECT_EQ(CommandFor(id), WindowCommand::kFastForward) << id;
    for (const int id : {ctl::kSlow, menu_id::kSlowMotion, menu_id::kFullScreenSlow})
        EXPECT_EQ(CommandFor(id), WindowCommand::kSlowMotion) << id;
    EXPECT_EQ(CommandFor(menu_id::kMap), WindowCommand::kMap);
    EXPECT_EQ(CommandFor(ctl::kMap), WindowCommand::kMap);
    EXPECT_EQ(CommandFor(menu_id::kRatio), WindowCommand::kRatio);
    // An ID without a command gives an empty optional, whether it belongs to a control such as the
    // grid or is 0.
    EXPECT_EQ(CommandFor(ctl::kGrid), std::nullopt);
    EXPECT_EQ(CommandFor(0), std::nullopt);
}

TEST(MainWindowModel, UiStates) {
    const std::map<int, bool> startUp = AfterStates({UiState::kStartUp});
    EXPECT_TRUE(startUp.at(ctl::kOpen));
    for (const int id : {ctl::kPlayPause, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast, ctl::kDelete,
                         ctl::kRepairVideo, ctl::kUnlock, ctl::kKml, ctl::kRotation, ctl::kRepeat})
        EXPECT_FALSE(startUp.at(id)) << id;
    EXPECT_EQ(startUp.count(ctl::kToolBox), 0u);

    // State 2 leaves Open as it was (disabled by a job here).
    const std::map<int, bool> noSource = AfterStates({UiState::kJobRunning, UiState::kNoSource});
    EXPECT_FALSE(noSource.at(ctl::kOpen));
    EXPECT_FALSE(noSource.at(ctl::kStop));

    // StartUp disables a dozen controls first, so an all-enabled result shows that SourceOpen
    // turns each of them back on.
    const std::map<int, bool> cardOpen = AfterStates({UiState::kStartUp, UiState::kSourceOpen});
    for (const auto& [id, enabled] : cardOpen) EXPECT_TRUE(enabled) << id;

    // SourceOpen leaves nothing disabled, as the check above shows, so the false values below can
    // only come from JobRunning.
    const std::map<int, bool> job = AfterStates({UiState::kSourceOpen, UiState::kJobRunning});
    for (const int id : {ctl::kOpen, ctl::kToolBox, ctl::kGroupList, ctl::kGrid, ctl::kPlayPause, ctl::kSnapshot,
                         ctl::kSave, ctl::kSlow, ctl::kFast, ctl::kDelete, ctl::kRepairVideo, ctl::kUnlock, ctl::kKml,
                         ctl::kRotation, ctl::kRepeat})
        EXPECT_FALSE(job.at(id)) << id;
    EXPECT_TRUE(job.at(ctl::kStop));

    // Files: Save, Delete and Repair video stay as they were.
    const std::map<int, bool> files = AfterStates({UiState::kStartUp, UiState::kFilesOpen});
    for (const int id : {ctl::kOpen, ctl::kPlayPause, ctl::kStop, ctl::kSnapshot, ctl::kFast, ctl::kSlow, ctl::kKml,
                         ctl::kRotation, ctl::kRepeat, ctl::kUnlock})
        EXPECT_TRUE(files.at(id)) << id;
    for (const int id : {ctl::kSave, ctl::kDelete, ctl::kRepairVideo}) EXPECT_FALSE(files.at(id)) << id;
}

// Speed is an index from 0 to 8; a step past either end returns the same index instead of wrapping
// or leaving the range.
TEST(MainWindowModel, SpeedStepsStopAtTheEnds) {
    EXPECT_EQ(FasterSpeed(4), 5);
    EXPECT_EQ(FasterSpeed(8), 8);
    EXPECT_EQ(SlowerSpeed(4), 3);
    EXPECT_EQ(SlowerSpeed(0), 0);
    for (int index = 0; index <= 8; ++index) EXPECT_EQ(SnapshotAllowedAt(index), index == 4) << index;
}

TEST(MainWindowModel, PlayAndRepeatTexts) {
    // True asks for Play here, whereas the menu state's playing flag set to true yields 107, so
    // the two flags have opposite senses.
    EXPECT_EQ(PlayPauseText(true), 108);   // "Play"
    EXPECT_EQ(PlayPauseText(false), 107);  // "Pause"
    EXPECT_EQ(RepeatText(false), 150);     // "On repeat"
    EXPECT_EQ(RepeatText(true), 151);      // "Off repeat"
}

TEST(MainWindowModel, ContextMenuOutsideFullScreen) {
    VideoMenuState state;
    const std::vector<MenuItem> startUp = VideoContextMenu(state);
    ASSERT_EQ(startUp.size(), 13u);
    EXPECT_EQ(startUp.back(), (MenuItem{menu_id::kAbout, 411, true}));
    EXPECT_EQ(startUp[0], (MenuItem{menu_id::kOpen, 106, true}));
    EXPECT_EQ(startUp[1], (MenuItem{menu_id::kPlayPause, 108, false}));
    for (const int id :
         {menu_id::kStop, menu_id::kSnapshot, menu_id::kFastForward, menu_id::kSlowMotion, menu_id::kToolBox})
        EXPECT_FALSE(Enabled(startUp, id)) << id;
    EXPECT_TRUE(Enabled(startUp, menu_id::kMap));
    EXPECT_TRUE(Enabled(startUp, menu_id::kGSensor));

    state.uiState = UiState::kNoSource;
    const std::vector<MenuItem> noSource = VideoContextMenu(state);
    EXPECT_TRUE(Enabled(noSource, menu_id::kOpen));
    EXPECT_TRUE(Enabled(noSource, menu_id::kToolBox));
    EXPECT_FALSE(Enabled(noSource, menu_id::kStop));

    for (const UiState open : {UiState::kSourceOpen, UiState::kFilesOpen}) {
        state.uiState = open;
        state.playing = true;
        state.recordingOpen = true;
        const std::vector<MenuItem> menu = VideoContextMenu(state);
        for (const MenuItem& item : menu) EXPECT_TRUE(item.enabled) << item.command;
        EXPECT_EQ(menu[1].text, 107);  // "Pause" while playing
        state.speedIndex = 6;
        EXPECT_FALSE(Enabled(VideoContextMenu(state), menu_id::kSnapshot));
        // Back to 4 for the second pass, where the check that every item is enabled would
        // otherwise fail on Snapshot.
        state.speedIndex = 4;
    }

    // The playing and recordingOpen flags are still true from the loop, so Play/Pause and Open are
    // disabled by the job state alone.
    state.uiState = UiState::kJobRunning;
    const std::vector<MenuItem> job = VideoContextMenu(state);
    EXPECT_TRUE(Enabled(job, menu_id::kStop));
    EXPECT_FALSE(Enabled(job, menu_id::kPlayPause));
    EXPECT_FALSE(Enabled(job, menu_id::kOpen));
}

TEST(MainWindowModel, ContextMenuExportsTheRecordingWhileOneIsOpen) {
    const std::vector<MenuItem> exports{{menu_id::kExportClip, kTextExportClipMenu},
                                        {menu_id::kExportGpsTrack, kTextExportGpsTrackMenu},
                                        {menu_id::kExportGSensor, kTextExportGSensorMenu}};
    VideoMenuState state;
    for (const UiState ui :
         {UiState::kStartUp, UiState::kNoSource, UiState::kSourceOpen, UiState::kFilesOpen, UiState::kJobRunning}) {
        state.uiState = ui;
        // Trying both values in each UI state shows that the exports follow recordingOpen alone
        // and stay enabled even during a job.
        for (const bool open : {false, true}) {
            state.recordingOpen = open;
            const std::vector<MenuItem> menu = VideoContextMenu(state);
            // After G-Sensor, before About.
            ASSERT_EQ(menu[8].command, menu_id::kGSensor);
            // Items 0 to 8 come first, so the exports take 9, 10 and 11, and About is left at 12
            // of the 13 items.
            for (size_t entry = 0; entry < exports.size(); ++entry) {
                MenuItem expected = exports[entry];
                expected.enabled = open;
                EXPECT_EQ(menu[9 + entry], expected) << static_cast<int>(ui);
                // The extra parentheses keep the commas of the braced list from splitting the
                // macro's arguments.
                EXPECT_EQ(CommandFor(expected.command),
                          (std::array{WindowCommand::kExportClip, WindowCommand::kExportGpsTrack,
                                      WindowCommand::kExportGSensor}[entry]));
            }
        }
    }
    // recordingOpen is still true after the loop, so the missing exports are due to full screen
    // and not to a closed recording.
    state.fullScreen = true;
    EXPECT_EQ(VideoContextMenu(state).size(), 4u) << "no exports in full screen";
}

TEST(MainWindowModel, ContextMenuInFullScreenHasNothingDisabled) {
    VideoMenuState state;
    state.fullScreen = true;
    // Index 0 is the slowest step, yet the Slow item stays enabled in full screen; SlowerSpeed
    // simply keeps 0 there.
    state.speedIndex = 0;
    const std::vector<MenuItem> menu = VideoContextMenu(state);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0], (MenuItem{menu_id::kFullScreenPlayPause, 108, true}));
    EXPECT_EQ(menu[1], (MenuItem{menu_id::kFullScreenFast, 112, true}));
    EXPECT_EQ(menu[2], (MenuItem{menu_id::kFullScreenSlow, 113, true}));
    EXPECT_EQ(menu[3], (MenuItem{menu_id::kRatio, 152, true}));  // stretched: offer keeping the aspect
    state.stretch = false;
    EXPECT_EQ(VideoContextMenu(state)[3].text, 153);
}

TEST(MainWindowModel, Keys) {
    EXPECT_EQ(ActionForKey(WindowKey::kEnter, false), KeyAction::kSwallow);
    EXPECT_EQ(ActionForKey(WindowKey::kEscape, false), KeyAction::kCloseWindow);
    // Escape depends on the second argument: in full screen it leaves that mode, and only outside
    // it closes the window.
    EXPECT_EQ(ActionForKey(WindowKey::kEscape, true), KeyAction::kLeaveFullScreen);
    EXPECT_EQ(ActionForKey(WindowKey::kSpace, true), KeyAction::kPlayPause);
    EXPECT_EQ(ActionForKey(WindowKey::kLeft, false), KeyAction::kStepBack);
    EXPECT_EQ(ActionForKey(WindowKey::kRight, false), KeyAction::kStepForward);
    EXPECT_EQ(ActionForKey(WindowKey::kUp, false), KeyAction::kVolumeUp);
    EXPECT_EQ(ActionForKey(WindowKey::kDown, false), KeyAction::kVolumeDown);
    EXPECT_EQ(ActionForKey(WindowKey::kF, false), KeyAction::kToggleFullScreen);
    EXPECT_EQ(ActionForKey(WindowKey::kOther, false), KeyAction::kNone);
}

TEST(MainWindowModel, StepKeysStayInTheRecording) {
    // 300 frames in 10 s: 30 frames a second, 5 s = 150 frames.
    EXPECT_EQ(StepTarget(100, 300, 10.0, 5), 250);
    // 200 + 150 = 350 lies past the end, so the target is held at the last frame, 299.
    EXPECT_EQ(StepTarget(200, 300, 10.0, 5), 299);
    EXPECT_EQ(StepTarget(100, 300, 10.0, -5), 0);
    EXPECT_EQ(StepTarget(160, 300, 10.0, -5), 10);
    EXPECT_EQ(StepTarget(10, 75, 3.0, 1), 35);  // 25 frames a second
    // Without frames or without a length no frame rate can be worked out, so there is no target at
    // all rather than frame 0.
    EXPECT_EQ(StepTarget(0, 0, 10.0, 5), std::nullopt);
    EXPECT_EQ(StepTarget(0, 300, 0.0, 5), std::nullopt);
}

TEST(MainWindowModel, VolumeKeysAndSliderRange) {
    EXPECT_EQ(VolumeAfterKey(10, true), 10);
    EXPECT_EQ(VolumeAfterKey(10, false), 9);
    EXPECT_EQ(VolumeAfterKey(0, false), 0);
    EXPECT_EQ(PositionSliderMaximum(0), 0);
    // Frames count from 0, so the maximum is one less than their number; an empty recording gives
    // 0, not -1.
    EXPECT_EQ(PositionSliderMaximum(1), 0);
    EXPECT_EQ(PositionSliderMaximum(300), 299);
    // The flag moves the same position from 110.0 to 58.1; the comparison allows for rounding,
    // since 58.1 has no exact binary form.
    EXPECT_DOUBLE_EQ(GSensorCursorX(100, false), 110.0);
    EXPECT_DOUBLE_EQ(GSensorCursorX(100, true), 58.1);
}
