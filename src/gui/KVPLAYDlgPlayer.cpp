// The main window's sources, transport and grid: opening a card or files
// (the Open command, drops and the start-up search), closing a source, the
// recording list and grid, play/pause, stop, speed, snapshot, repeat, view
// size, the sliders and the step keys.
#include "gui/KVPLAYDlg.h"

#include "VideoCtx/Snapshot.h"
#include "app/DebugPrint.h"
#include "frontend/SkinControls.h"
#include "frontend/SourceClassifier.h"
#include "gui/ControlFactory.h"
#include "gui/GroupList.h"
#include "gui/RecordingsGrid.h"
#include "gui/core/VideoView.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CTextProgressCtrl.h"
#include "gui/skin/CVxSkinButton.h"
#include "gui/dialogs/GSensorWindow.h"
#include "gui/panels/GpsPanel.h"

#include <filesystem>

namespace {

constexpr UserMessage kAskOverwrite{kTextAskOverwrite, kCaptionProgramTitle, MessageIcon::kWarning};

// Names the device path where there is one and falls back on the result's name, so a message is
// not left with an empty first text when only the name is known.
MessageContext ContextOf(const OpenResult& result) {
    return {result.devicePath.empty() ? result.name : result.devicePath, result.name, result.detail};
}

}  // namespace

// True as soon as a source is open; it says nothing about a recording. Callers that need one test
// recordingOpen_ as well.
bool CKVPLAYDlg::IsPlayableKind() const { return sourceOpen_; }

// ---------------------------------------------------------------------------
// Opening

void CKVPLAYDlg::OpenSource(bool fromDrop) {
    // An open spans several engine completions, and opening_ stays set until the last of them. A
    // request made meanwhile is ignored, not queued.
    if (opening_) return;
    // The old source goes before the new one is chosen, so cancelling the Select Disk dialog
    // leaves the window with no source.
    EmptySource();
    if (fromDrop) {
        SourceChoice choice;
        choice.kind = WindowSourceKind::kList;
        choice.names = droppedPaths_;
        OpenChosenSource(choice);
        return;
    }
    MapReady();
    // The quiet check: is there a card that opens without a password? The
    // Select Disk dialog then offers no password field.
    const std::vector<CardDevice> cards = engine_->Cards();
    if (cards.empty()) {
        AskForSource(false);
        return;
    }
    opening_ = true;
    // The checks end one by one in their own completions, so the count and the finding are shared
    // between them. With three cards the count runs 3, 2, 1, 0 and only the third completion opens
    // the dialog. The finding is stored before the count is tested, because the last card may be
    // the one that opens.
    auto remaining = std::make_shared<size_t>(cards.size());
    auto found = std::make_shared<bool>(false);
    for (const CardDevice& card : cards) {
        Then(engine_->VerifyPassword(card.driveKey, {}), [this, remaining, found](const EngineDone& done) {
            const CardToolResult* result = done.Get<CardToolResult>();
            if (result != nullptr && result->status.Ok()) *found = true;
            if (--*remaining > 0) return;
            opening_ = false;
            AskForSource(*found);
        });
    }
}

// Builds the dialog's request around a local model and callbacks into this window, so the request
// is good only for the duration of SelectSource.
void CKVPLAYDlg::AskForSource(bool cardWithoutPassword) {
    SelectDiskModel model(engine_->Cards(), chosenDrives_);
    SelectDiskRequest request;
    request.model = &model;
    request.passwordEnabled = !cardWithoutPassword;
    request.backupFolder = settings_.File().Read(kBackupFolderKey, "");
    request.chooseFolder = [this]() -> std::optional<std::string> {
        const FolderChoice choice = settings_.ChooseBackupFolder();
        if (!choice.chosen) return std::nullopt;
        return choice.path;
    };
    // Runs while the dialog is still open. A refused image is explained by a message here, and the
    // empty result tells the dialog that there is no card to add.
    request.addImage = [this](const std::string& path) -> std::optional<CardDevice> {
        const SourceClass identified = engine_->IdentifyCard(path);
        if (identified.card) return identified.card;
        if (const std::optional<UserMessage> message = MessageForOpen(identified.refusal))
            prompts_.ShowMessage(*message, ContextOf(identified.refusal));
        return std::nullopt;
    };
    const SelectDiskResult result = prompts_.SelectSource(request);
    // Separate from the choice: the drives can be remembered even when the dialog closes without a
    // source being chosen.
    if (result.chosenDrivesOnClose) chosenDrives_ = *result.chosenDrivesOnClose;
    if (result.choice) OpenChosenSource(*result.choice);
}

void CKVPLAYDlg::OpenChosenSource(const SourceChoice& choice) {
    // Set before anything is loaded, because SourceOpened and later ReloadAfterJob go by the kind.
    sourceKind_ = choice.kind;
    sourceName_ = choice.sourceName;
    if (choice.kind == WindowSourceKind::kCard) {
        chosenDrives_.clear();
        EnableControl(ctl::kToolBox, true);
        if (!choice.card) {
            prompts_.ShowMessage(user_message::kNoRecordings);
            CloseSource();
            return;
        }
        chosenDrives_.push_back(choice.card->driveKey);
        OpenCard(*choice.card, choice.password);
        return;
    }
    SetUiState(UiState::kFilesOpen);
    EnableControl(ctl::kPositionSlider, true);
    // Kept so that ReloadAfterJob can load the same names again.
    listNames_ = choice.names;
    opening_ = true;
    Then(engine_->LoadFileList(choice.names), [this](const EngineDone& done) {
        opening_ = false;
        const OpenResult* result = done.Get<OpenResult>();
        if (result != nullptr && result->status == OpenStatus::kOpened)
            SourceOpened();
        else if (result != nullptr)
            OpenFailed(*result, false);
    });
}

void CKVPLAYDlg::OpenCard(const CardDevice& card, const std::string& password) {
    opening_ = true;
    // The completion comes after this method has returned, so the lambda holds its own copies of
    // the card and the password. CardOpened stores them once the card is open.
    Then(engine_->OpenCard(card, password), [this, card, password](const EngineDone& done) {
        opening_ = false;
        if (const OpenResult* result = done.Get<OpenResult>()) CardOpened(card, password, false, *result);
    });
}

void CKVPLAYDlg::SearchCardAtStartup() { TryCardAtStartup(engine_->Cards(), 0); }

void CKVPLAYDlg::OpenCardNamed(const std::string& name) {
    const SourceClass identified = engine_->IdentifyCard(name);
    if (!identified.card) {
        if (const std::optional<UserMessage> message = MessageForOpen(identified.refusal))
            prompts_.ShowMessage(*message, ContextOf(identified.refusal));
        return;
    }
    // Only the card is filled in; the kind and the password keep SourceChoice's defaults. If the
    // card needs a password, CardOpened asks for it.
    SourceChoice choice;
    choice.card = identified.card;
    OpenChosenSource(choice);
}

void CKVPLAYDlg::DropFiles(const std::vector<std::string>& paths) {
    DebugPrint("Detect DropFiles\n");
    // One name that is no AVI file or folder is a card: a card image dropped
    // or opened from the file manager, a card reader's device.
    if (paths.size() == 1 && !NamesFileSource(paths.front())) {
        OpenCardNamed(paths.front());
        return;
    }
    // droppedPaths_ is replaced, not added to, and must be complete before OpenSource(true) copies
    // it into the choice.
    droppedPaths_.clear();
    for (const std::string& path : paths) {
        DebugPrint("DropFiles filepath = %s\n", path.c_str());
        droppedPaths_.push_back(path);
    }
    sourceKind_ = WindowSourceKind::kList;
    OpenSource(true);
}

// Tries one card per call, each next call coming from the completion of the last. With two cards
// that both fail the password check, next goes 0, 1, 2 and the search ends at 2 without a message.
// The list is passed along by value because it has to outlive each call.
void CKVPLAYDlg::TryCardAtStartup(std::vector<CardDevice> cards, size_t next) {
    if (next >= cards.size()) return;
    const CardDevice card = cards[next];
    sourceKind_ = WindowSourceKind::kCard;
    chosenDrives_ = {card.driveKey};
    opening_ = true;
    Then(engine_->OpenCard(card, {}), [this, cards = std::move(cards), next, card](const EngineDone& done) {
        opening_ = false;
        const OpenResult* result = done.Get<OpenResult>();
        if (result == nullptr) return;
        // A card that does not pass the password check is passed over
        // quietly; the first that passes is the one opened.
        if (result->status != OpenStatus::kOpened && result->step == OpenStep::kPasswordCheck) {
            chosenDrives_.clear();
            TryCardAtStartup(cards, next + 1);
            return;
        }
        EnableControl(ctl::kToolBox, true);
        CardOpened(card, {}, true, *result);
    });
}

void CKVPLAYDlg::CardOpened(const CardDevice& card, const std::string& password, bool atStartup,
                            const OpenResult& result) {
    // A card without recordings counts too: it was read, so its time zone is written although the
    // open itself ends in OpenFailed below.
    const bool listed = result.status == OpenStatus::kOpened || result.status == OpenStatus::kNoRecordings;
    if (listed) {
        // The card keeps the computer's time zone for the recorder.
        Then(engine_->WriteTimeZone(card.driveKey, LocalUtcOffsetHours()), [this](const EngineDone& done) {
            if (const CardToolResult* written = done.Get<CardToolResult>()) cardTimeZone_ = written->timeZone;
        });
    }
    if (result.status == OpenStatus::kOpened) {
        card_ = card;
        cardPassword_ = password;
        DebugPrint("CKVPLAYDlg: card %s opened, %d recordings\n", card.driveKey.c_str(), result.recordings);
        SourceOpened();
        return;
    }
    // A typed password goes through OpenCard and comes back here, so the question is repeated
    // until the card opens, fails for another reason or the user cancels. At start-up nothing is
    // asked.
    if (result.status == OpenStatus::kPasswordNeeded && !atStartup) {
        if (const std::optional<std::string> typed = prompts_.AskPassword(card.driveKey)) {
            OpenCard(card, *typed);
            return;
        }
        CloseSource();
        return;
    }
    OpenFailed(result, atStartup);
}

void CKVPLAYDlg::SourceOpened() {
    // Set before the list is built because TogglePlay and the position slider's handlers test it.
    // If the list cannot be built, CloseSource takes it back.
    sourceOpen_ = true;
    ShowFirstRunHint(false);
    if (!BuildRecordingList()) {
        CloseSource();
        return;
    }
    sourceName_ = "Working";
    grid_.SkipFirstPlayNext();
    SetSpeedIndex(kNormalSpeedIndex);
    OpenRecording(0);
    // The first recording is opened but shown as paused. The TogglePlay below depends on this: it
    // starts playing only when paused_ is true.
    paused_ = true;
    UpdatePlayButton();
    // A list of files keeps the kFilesOpen state that OpenChosenSource gave it.
    if (sourceKind_ == WindowSourceKind::kCard) SetUiState(UiState::kSourceOpen);
    EnableControl(ctl::kGroupList, true);
    EnableControl(ctl::kGrid, true);
    SetGridDate();
    MapCreateLine();
    if (playWhenOpened_) {
        // Good for one opening; cleared first so that the next source does not start by itself.
        playWhenOpened_ = false;
        TogglePlay();
    }
}

// Every failed open ends in CloseSource. At start-up only missing privileges are reported, since
// the user did not ask for the search; an open the user asked for reports whatever MessageForOpen
// finds to say.
void CKVPLAYDlg::OpenFailed(const OpenResult& result, bool atStartup) {
    std::optional<UserMessage> message;
    if (!atStartup)
        message = MessageForOpen(result);
    else if (result.status == OpenStatus::kNoPrivilege)
        message = MessageForResult(ResultSource::kCardOpenAtStart, -8);
    if (message) prompts_.ShowMessage(*message, ContextOf(result));
    CloseSource();
}

// ---------------------------------------------------------------------------
// Closing

void CKVPLAYDlg::EmptySource() {
    if (sourceOpen_) {
        // CloseSource leaves rotation and repeat as they are, so they are reset here, before the
        // user picks another source.
        rotation_ = false;
        engine_->SetRotation(false);
        SetRepeatOff();
    }
    CloseSource();
}

void CKVPLAYDlg::CloseSource() {
    // The barrier keeps a late UM_PLAY_NEXT of the closed source from reaching the grid that is
    // emptied below.
    DropPlayNextUntil(engine_->CloseSource());
    sourceOpen_ = false;
    recordingOpen_ = false;
    card_.reset();
    ShowFirstRunHint(true);
    cardPassword_.clear();
    paused_ = true;
    UpdatePlayButton();
    gsensorCopy_.clear();
    sourceName_.clear();
    grid_.Clear();
    groupList_->clear();
    // SetGridDate enables the grid unless a job is running, so it runs before SetUiState chooses
    // the controls for having no source.
    SetGridDate();
    progress_->hide();
    EnableControl(ctl::kOpen, true);
    SetUiState(UiState::kNoSource);
    positionSlider_->SetRange(0, 0, false);
    positionSlider_->SetPos(0);
    EnableControl(ctl::kPositionSlider, false);
    if (gpsPanel_ != nullptr) gpsPanel_->Blank();
    update();
}

// ---------------------------------------------------------------------------
// The recording list and the grid

bool CKVPLAYDlg::BuildRecordingList() {
    // A message from the grid means there is no usable list. The caller gets false after the
    // message was shown and closes the source, so it need not report anything more.
    if (const std::optional<UserMessage> message = grid_.BuildRecordingList(engine_->Recordings())) {
        prompts_.ShowMessage(*message);
        sourceName_.clear();
        return false;
    }
    groupList_->Fill(grid_.Table());
    EnableControl(ctl::kPositionSlider, true);
    EnableControl(ctl::kVolumeSlider, true);
    return true;
}

void CKVPLAYDlg::SetGridDate() {
    grid_.SetGridDate();
    EnableControl(ctl::kGrid, uiState_ != UiState::kJobRunning);
    ShowGridView();
}

void CKVPLAYDlg::ShowGridView() {
    gridWidget_->Refresh();
    groupList_->SelectGroup(grid_.CurrentGroup());
}

void CKVPLAYDlg::OpenRecording(int index) {
    // Assumed open at once, so that TogglePlay works right after this call without waiting for the
    // engine. The completion takes it back if the player reports anything but kDone.
    recordingOpen_ = true;
    const EngineTicket ticket = engine_->PlayIndex(index);
    // Until the player has switched, a UM_PLAY_NEXT may still come from the recording before and
    // must not move the grid.
    DropPlayNextUntil(ticket);
    Then(ticket, [this](const EngineDone& done) {
        const PlayerResult* result = done.Get<PlayerResult>();
        if (result != nullptr && result->status != PlayerStatus::kDone) recordingOpen_ = false;
    });
}

void CKVPLAYDlg::GridPressed(int row) { grid_.SelectionChanging(row); }

void CKVPLAYDlg::GridClick(int row) {
    DebugPrint("CKVPLAYDlg::OnLButtonDownGrid\n");
    const GridClickResult click = grid_.GridClick(row, sourceKind_);
    // Repeat is tied to one recording, so it ends before the click opens or restarts another.
    if (click.repeatOff) SetRepeatOff();
    switch (click.action) {
    case GridClickAction::kNothing:
    // A single click does nothing about kPlay; GridDoubleClick is where it starts the player.
    case GridClickAction::kPlay:
        break;
    case GridClickAction::kReopenPaused:
        SetSpeedIndex(kNormalSpeedIndex);
        EnableControl(ctl::kGrid, false);
        EnableControl(ctl::kGroupList, false);
        // The player is stopped before the new recording is opened, with the grid and the group
        // list disabled in between. The recording is then shown as paused and waits for the play
        // command.
        engine_->Stop();
        OpenRecording(click.recording);
        paused_ = true;
        UpdatePlayButton();
        EnableControl(ctl::kGrid, true);
        EnableControl(ctl::kGroupList, true);
        break;
    case GridClickAction::kRestart:
        SetSpeedIndex(kNormalSpeedIndex);
        // Stopping leaves paused_ true for an open recording, so the TogglePlay that follows plays
        // it rather than pausing it.
        StopCommand();
        TogglePlay();
        break;
    }
    FollowGridMap(click.map);
    ShowGridView();
}

void CKVPLAYDlg::GridDoubleClick(int row) {
    DebugPrint("CKVPLAYDlg::OnLDButtonDownGrid\n");
    const GridClickResult click = grid_.GridDoubleClick(row);
    if (click.action == GridClickAction::kPlay) {
        // Forces TogglePlay into its play branch. Without this, a double click during playback
        // would pause.
        paused_ = true;
        TogglePlay();
    }
    FollowGridMap(click.map);
    ShowGridView();
}

// ---------------------------------------------------------------------------
// Transport

void CKVPLAYDlg::TogglePlay() {
    if (!IsPlayableKind() || !recordingOpen_) return;
    if (!paused_) {
        engine_->Pause();
        MapPause();
        paused_ = true;
        // A pause by the user gives up a changed speed and redraws the picture. The short pause
        // around a view size change keeps the speed, because playback goes on straight after it.
        if (!viewSizeChanging_ && speedIndex_ != kNormalSpeedIndex) {
            SetSpeedIndex(kNormalSpeedIndex);
            engine_->RedrawVideo();
        }
    } else {
        engine_->Play();
        paused_ = false;
        MapReady();
    }
    UpdatePlayButton();
}

void CKVPLAYDlg::UpdatePlayButton() {
    // During a drag the engine is paused but the button keeps its picture. OnSliderDrop clears
    // dragging_ before it calls this, so the button catches up then.
    if (dragging_) return;
    auto* button = static_cast<CVxSkinButton*>(Control(ctl::kPlayPause));
    button->setToolTip(QString::fromStdString(LoadLangString(PlayPauseText(paused_))) + QStringLiteral(" (") +
                       QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText) + QLatin1Char(')'));
    layout_.SetPaused(paused_);
    button->SetImage(ButtonPictureId(ctl::kPlayPause, paused_, repeat_));
}

void CKVPLAYDlg::StopCommand() {
    // One command stops whichever is running: an export first, then a card job, otherwise
    // playback. Repeat is turned off in each case.
    SetRepeatOff();
    if (exportRunning_) {
        engine_->StopExport();  // the export's end restores the controls
    } else if (jobRunning_) {
        engine_->StopJob();
        update();
        // Cleared at once, so a second Stop acts on playback. The progress bar and the controls
        // wait for the job's outcome in JobEnded.
        jobRunning_ = false;
    } else {
        SetSpeedIndex(kNormalSpeedIndex);
        if (recordingOpen_) {
            engine_->Stop();
            paused_ = true;
            UpdatePlayButton();
        }
    }
    MapReady();
    MapStop();
}

void CKVPLAYDlg::ChangeSpeed(bool faster) {
    // The speed can be changed only while a recording plays; pausing sets it back to normal.
    if (paused_ || !IsPlayableKind() || !recordingOpen_) return;
    SetSpeedIndex(faster ? FasterSpeed(speedIndex_) : SlowerSpeed(speedIndex_));
}

void CKVPLAYDlg::SetSpeedIndex(int index) {
    speedIndex_ = index;
    // The snapshot button follows the speed, so each change has to come through here and not go to
    // the engine directly.
    EnableControl(ctl::kSnapshot, SnapshotAllowedAt(index));
    engine_->SetSpeed(static_cast<::SpeedIndex>(index));
}

void CKVPLAYDlg::SnapshotCommand() {
    const bool wasPlaying = !paused_;
    // The engine is paused directly and paused_ stays false, so the play button does not change
    // while the user picks a file. The matching Play below relies on wasPlaying alone.
    if (wasPlaying) engine_->Pause();
    setEnabled(false);
    if (const std::optional<std::string> path = prompts_.AskSnapshotFile()) {
        std::error_code error;
        // The test looks for the name that SnapshotTargetName makes, not the path as typed. With
        // the error code the check does not throw; if it fails, the file counts as absent and the
        // snapshot is taken without a question.
        const bool exists = std::filesystem::exists(SnapshotTargetName(*path), error);
        if (!exists || prompts_.AskOkCancel(kAskOverwrite)) engine_->Snapshot(*path);
    }
    if (wasPlaying) engine_->Play();
    setEnabled(true);
    engine_->RedrawVideo();
}

void CKVPLAYDlg::RepeatCommand() {
    repeat_ = !repeat_;
    auto* button = static_cast<CVxSkinButton*>(Control(ctl::kRepeat));
    button->SetImage(ButtonPictureId(ctl::kRepeat, paused_, repeat_));
    button->setToolTip(QString::fromStdString(LoadLangString(RepeatText(repeat_))));
    layout_.SetRepeatImage(repeat_);
    // The range changes while the player is paused.
    const int current = grid_.Current() - 1;
    const bool playing = !paused_ && recordingOpen_;
    if (playing) engine_->Pause();
    // The range is a single recording, counted from 0 where the grid counts from 1: with the grid
    // at 3 it is 2 to 2. Turning repeat off sends -1 to -1.
    engine_->SetRepeat(repeat_ ? current : -1, repeat_ ? current : -1);
    if (playing) engine_->Play();
}

void CKVPLAYDlg::SetRepeatOff() {
    // RepeatCommand toggles, so calling it with repeat already off would turn it on.
    if (repeat_) RepeatCommand();
}

void CKVPLAYDlg::ViewSizeCommand(int viewSize) {
    if (viewSize == layout_.ViewSize()) return;
    const bool pauseHere = !paused_;
    if (pauseHere) {
        // Must be set before the first TogglePlay and cleared after the second, as TogglePlay
        // reads it to keep the speed through the pause.
        viewSizeChanging_ = true;
        TogglePlay();
    }
    OnViewSizeChange(viewSize);
    if (pauseHere) {
        TogglePlay();
        viewSizeChanging_ = false;
    }
}

void CKVPLAYDlg::OnViewSizeChange(int viewSize) {
    DebugPrint("CKVPLAYDlg::OnViewSizeChange\n");
    if (viewSize == layout_.ViewSize()) return;
    layout_.SetViewSize(viewSize);
    Relayout(true);
    FollowGridMap(grid_.UpdateFileFocus(false));
    ShowGridView();
    if (gsensor_ != nullptr) {
        gsensor_->SetViewSize(viewSize);
        // The samples are applied again after the size has changed, as the G-sensor window has to
        // show them at its new size.
        gsensor_->ApplySamples();
    }
    engine_->RedrawVideo();
}

// ---------------------------------------------------------------------------
// Sliders and keys

void CKVPLAYDlg::SetVolume(int level) {
    volumeLevel_ = level;
    engine_->SetVolume(level);
}

void CKVPLAYDlg::OnSliderDrag(int controlId, int) {
    if (controlId != ctl::kPositionSlider || grid_.RecordingCount() == 0 || !IsPlayableKind()) return;
    if (!dragging_) {
        // Only the first drag message records the state and pauses the engine; later ones would
        // find dragging_ set. paused_ itself is left alone for OnSliderDrop to settle.
        pausedAtDragStart_ = paused_;
        if (!paused_) engine_->Pause();
    }
    if (recordingOpen_) engine_->Seek(positionSlider_->GetPos());
    // From here on OnPlayPosition leaves the thumb to the user.
    dragging_ = true;
}

void CKVPLAYDlg::OnSliderDrop(int controlId, int position) {
    if (grid_.RecordingCount() == 0) return;
    if (controlId == ctl::kVolumeSlider) {
        // The volume changes on the drop only, since OnSliderDrag ignores this slider. It comes
        // before the source test because it needs no playable position.
        SetVolume(position);
        return;
    }
    if (controlId != ctl::kPositionSlider || !IsPlayableKind()) return;
    // A click without a drag keeps playing or paused as it was.
    if (!dragging_) pausedAtDragStart_ = paused_;
    // Cleared before UpdatePlayButton below, which does nothing during a drag.
    dragging_ = false;
    if (recordingOpen_) engine_->Seek(positionSlider_->GetPos());
    // Playback resumes only if it was running before the drag; otherwise the picture stays at the
    // new position, paused.
    if (!pausedAtDragStart_) {
        engine_->Play();
        paused_ = false;
        MapReady();
    }
    UpdatePlayButton();
}

void CKVPLAYDlg::StepBy(int seconds) {
    const int current = grid_.Current() - 1;
    // During a drag the thumb already decides the position, so a step key is ignored.
    if (!recordingOpen_ || !positionSlider_->isEnabled() || current < 0 || dragging_) return;
    const FileTableEntry& entry = grid_.Table().Entry(current);
    const std::optional<int> target =
        StepTarget(positionSlider_->GetPos(), static_cast<int>(entry.frames), entry.lengthSeconds, seconds);
    // No target means there is nowhere to step, and neither the slider nor the player moves.
    if (!target) return;
    // Moved at once instead of waiting for UM_PLAY_POS, so that a second key press right after
    // steps on from the new position.
    positionSlider_->SetPos(*target);
    engine_->Seek(*target);
}
