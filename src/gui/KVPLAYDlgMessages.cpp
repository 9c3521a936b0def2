// The main window's engine messages (the design's message table and the
// engine object's completions), the card jobs and the end.
#include "gui/KVPLAYDlg.h"

#include "SourceCtx/CSourceBoxCtx.h"
#include "app/DebugPrint.h"
#include "frontend/SkinControls.h"
#include "gui/ControlFactory.h"
#include "gui/GroupList.h"
#include "gui/RecordingsGrid.h"
#include "gui/core/VideoView.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/CTextProgressCtrl.h"
#include "gui/dialogs/GSensorWindow.h"
#include "gui/panels/GpsPanel.h"

// Takes the engine's events out of the window's ordinary Qt event handling. Both the registered
// type and the dynamic_cast must agree; if the cast fails, the event falls through to QWidget like
// any other. OnEngineEvent then sorts by message, and a UM_ENGINE_DONE goes on to the continuation
// that Then stored under its serial.
bool CKVPLAYDlg::event(QEvent* event) {
    if (EngineEvent::IsEventType(event->type())) {
        if (auto* engineEvent = dynamic_cast<EngineEvent*>(event)) {
            OnEngineEvent(*engineEvent);
            return true;
        }
    }
    return QWidget::event(event);
}

// Callers start the engine command first and register here afterwards, so a completion must be
// handled only after control is back in the event loop. A second call with the same serial
// replaces the first continuation.
void CKVPLAYDlg::Then(const EngineTicket& ticket, Continuation next) {
    continuations_[ticket.Serial()] = std::move(next);
}

// Holds a barrier until OnEngineDone sees this ticket's serial. Several can stand at once: closing
// one source and opening the next recording adds two, and UM_PLAY_NEXT is heard again when both
// are done.
void CKVPLAYDlg::DropPlayNextUntil(const EngineTicket& ticket) { playNextBarriers_.insert(ticket.Serial()); }

void CKVPLAYDlg::OnEngineDone(const EngineDone& done) {
    // Both are erased whether or not a continuation exists, because a command such as the engine's
    // CloseSource registers a barrier and nothing else.
    playNextBarriers_.erase(done.serial);
    progressFollowers_.erase(done.serial);
    const auto found = continuations_.find(done.serial);
    if (found != continuations_.end()) {
        // Moved out and erased before the call, since a continuation may call Then itself, as the
        // start-up card search does, and so change the map while it runs.
        const Continuation next = std::move(found->second);
        continuations_.erase(found);
        next(done);
    }
    emit EngineOperationHandled(static_cast<int>(done.op));
}

void CKVPLAYDlg::OnEngineEvent(EngineEvent& event) {
    const int64_t value = event.Value();
    switch (event.Message()) {
    case UM_ENGINE_DONE:
        if (const EngineDone* done = event.PayloadAs<EngineDone>()) OnEngineDone(*done);
        break;
    case UM_PLAY_END:
        // An end that arrives after the source was closed must not touch the play button or the
        // speed.
        if (!IsPlayableKind()) break;
        paused_ = true;
        UpdatePlayButton();
        SetSpeedIndex(kNormalSpeedIndex);
        break;
    case UM_JOB_STEP:
        MapReady();
        // A step that yields no position leaves the bar where it is.
        if (const std::optional<int> position = jobProgress_.Step()) progress_->SetPos(*position);
        break;
    case UM_PLAY_NEXT:
        // The message is dropped, not kept for later: it may speak of the recording that was
        // played before the switch, and would move the grid away from the new one.
        if (!playNextBarriers_.empty()) break;
        DebugPrint("CKVPLAYDlg::OnPlayNext %d\n", static_cast<int>(value));
        FollowGridMap(grid_.OnPlayNext(static_cast<int>(value)));
        ShowGridView();
        break;
    case UM_GPS_SAMPLE:
        if (const GpsValEntry* sample = event.PayloadAs<GpsValEntry>()) GpsSample(*sample);
        break;
    case UM_GSENSOR_DATA:
        if (const auto* points = event.PayloadAs<std::vector<GSensorPoint>>()) {
            if (gsensor_ != nullptr) gsensor_->SetSamples(*points);
            // The copy is kept whether or not the G-sensor window is open, so samples that arrive
            // while it is closed are not lost. CloseSource empties it.
            gsensorCopy_ = *points;
        }
        break;
    case UM_GSENSOR_INFO:
        if (const GSensorSummary* summary = event.PayloadAs<GSensorSummary>()) {
            if (gsensor_ != nullptr) gsensor_->SetSummary(*summary);
            gsensorSummary_ = *summary;
        }
        break;
    case UM_PLAY_POS:
        OnPlayPosition(value);
        break;
    case UM_PLAY_LENGTH:
        // Only stored here. The slider takes the new maximum at UM_PLAY_REDRAW, so the length has
        // to arrive before that message to count.
        pendingSliderMaximum_ = PositionSliderMaximum(value);
        break;
    case UM_PLAY_REDRAW:
        if (IsPlayableKind()) positionSlider_->SetRange(0, pendingSliderMaximum_, false);
        if (gsensor_ != nullptr) gsensor_->ApplySamples();
        break;
    case UM_GSENSOR_CLOSE:
        // The close goes through the toggle, so it is passed on only while the window exists.
        if (gsensor_ != nullptr) ToggleGSensorWindow();
        break;
    case UM_MAP_CLOSE:
        if (map_ != nullptr) ToggleMapWindow();
        break;
    case UM_DOCK_TOGGLE:
        // The order of the tests matters: ToggleMapDocking changes state, so it runs only with a
        // nonzero view size and an open map, and the layout is redone only if it returns true.
        if (layout_.ViewSize() != 0 && map_ != nullptr && layout_.ToggleMapDocking()) Relayout(true);
        break;
    case UM_SLIDER_DRAG:
    case UM_SLIDER_DROP:
        if (const SliderSource* slider = event.PayloadAs<SliderSource>()) {
            if (event.Message() == UM_SLIDER_DRAG)
                OnSliderDrag(slider->controlId, static_cast<int>(value));
            else
                OnSliderDrop(slider->controlId, static_cast<int>(value));
        }
        break;
    case UM_SOURCE_LOST:
        DebugPrint("CKVPLAYDlg: the card is gone\n");
        if (sourceOpen_) CloseSource();
        break;
    case UM_GPS_CLEAR:
        if (gpsPanel_ != nullptr) gpsPanel_->GpsClear();
        break;
    case UM_JOB_START:
        ShowMapAgain();
        break;
    case UM_ENGINE_PROGRESS:
        if (const EngineProgress* progress = event.PayloadAs<EngineProgress>()) {
            // Progress that arrives after the command's completion finds no follower, because
            // OnEngineDone erased it, and is ignored.
            const auto follower = progressFollowers_.find(progress->serial);
            if (follower != progressFollowers_.end()) follower->second(progress->percent);
        }
        break;
    case UM_GSENSOR_MARK:
        break;
    }
}

void CKVPLAYDlg::OnPlayPosition(int64_t frame) {
    if (!IsPlayableKind()) return;
    DebugTrace("CKVPLAYDlg::OnPlayPos %d\n", static_cast<int>(frame));
    // While the user drags, the thumb belongs to the mouse. Otherwise the frame is clamped as a
    // 64-bit value before it is narrowed to int: with a range of 0 to 500, frame 650 gives 500.
    if (!dragging_)
        positionSlider_->SetPos(static_cast<int>(
            std::clamp<int64_t>(frame, positionSlider_->GetRangeMin(), positionSlider_->GetRangeMax())));
    if (gsensor_ != nullptr) {
        // Taken from the slider's own position, not from the frame, so during a drag the cursor
        // stays with the thumb.
        const int pixel = positionSlider_->PixelOf(positionSlider_->GetPos());
        gsensor_->SetPlayPosition(GSensorCursorX(pixel, layout_.Screen().Is1024x768()), frame);
    }
}

// ---------------------------------------------------------------------------
// Card jobs

void CKVPLAYDlg::CardJobCommand(GroupJob job) {
    // Unlocking asks for no backup folder, so it goes straight to the dialog.
    if (job == GroupJob::kUnlock) {
        if (!paused_) TogglePlay();
        MapPause();
        jobFlags_.unlockPending = true;
        RunBackupDialog();
        return;
    }
    // Keeps the window from taking another command while the folder is being chosen. Each way out
    // below has to enable it again.
    setEnabled(false);
    if (!jobFlags_.repairFromToolBox) {
        const bool wasPlaying = !paused_;
        if (wasPlaying) TogglePlay();
        if (!settings_.ChooseBackupFolder().chosen) {
            setEnabled(true);
            return;
        }
        if (!settings_.Get_FolderPath()) {
            if (wasPlaying) TogglePlay();
            setEnabled(true);
            return;
        }
    }
    setEnabled(true);
    MapPause();
    // BackupModeFor reads the flags inside RunBackupDialog, so they must be set before that call.
    if (job == GroupJob::kKml) jobFlags_.kmlPending = true;
    RunBackupDialog();
}

void CKVPLAYDlg::DeleteCommand() {
    if (!paused_) TogglePlay();
    MapPause();
    const std::optional<GridDeleteStart> start = grid_.BeginDelete();
    ShowGridView();
    if (!start) return;
    deleteReturnPosition_ = start->returnPosition;
    if (start->lockedInGroup == 0) {
        jobFlags_.deletePending = true;
        RunBackupDialog();
        return;
    }
    for (int locked = 0; locked < start->lockedInGroup; ++locked) {
        if (!prompts_.AskOkCancel({kTextDeleteProtectedGroup, kCaptionProgramTitle, MessageIcon::kWarning})) break;
        // Set again on each turn, because RunBackupDialog may have cleared it when the previous
        // dialog closed.
        jobFlags_.deletePending = true;
        RunBackupDialog();
    }
}

void CKVPLAYDlg::RunBackupDialog() {
    // The model is local and is asked once more after the dialog, so the dialog must be finished
    // with it when the call returns.
    BackupDialogModel model(grid_.Table(), BackupModeFor(jobFlags_), grid_.CurrentGroup());
    prompts_.RunBackupDialog(model, settings_.BackupFolder(), deleteReturnPosition_,
                             [this](const CardJobRequest& request, WindowPrompts::JobAnswer answer) {
                                 StartCardJob(request, std::move(answer));
                             });
    // If the model says not to clear them, the flags stay for JobEnded, which reads them to decide
    // on the reload.
    if (model.ClearsJobFlagsOnClose()) {
        jobFlags_.deletePending = false;
        jobFlags_.unlockPending = false;
        jobFlags_.kmlPending = false;
    }
    ShowMapAgain();
    update();
}

void CKVPLAYDlg::StartCardJob(const CardJobRequest& request, WindowPrompts::JobAnswer answer) {
    if (request.exportRequest) {
        StartBackupExport(*request.exportRequest, answer);
        return;
    }
    // The records the dialog made are checked here; the job's one outcome
    // ends it (JobEnded).
    const bool accepted = JobRequestRefusal(request.records).empty();
    if (answer) answer(accepted);
    if (!accepted) {
        // With an answer callback the dialog learns of the refusal itself; without one the window
        // has to tell the user.
        if (!answer) prompts_.ShowMessage(user_message::kSaveFileError);
        jobFlags_ = {};
        return;
    }
    jobRunning_ = true;
    jobProgress_ = JobProgressBar(request.progressStep);
    progress_->SetPos(0);
    progress_->show();
    progress_->raise();
    SetUiState(UiState::kJobRunning);
    grid_.ClearLocks(request.unlocked);
    deleteReturnPosition_ = request.returnPosition;
    const EngineTicket ticket =
        engine_->StartCardJob(request.job, request.records, static_cast<JobChannels>(request.channelMask));
    Then(ticket, [this](const EngineDone& done) {
        const JobOutcome* outcome = done.Get<JobOutcome>();
        // A completion without an outcome still ends the job, with a default one, so the controls
        // are not left in the job state.
        JobEnded(outcome != nullptr ? *outcome : JobOutcome{});
    });
}

// Shared by card jobs and the Backup dialog's exports. It leaves jobFlags_ alone, which JobEnded
// clears itself.
void CKVPLAYDlg::EndJobState() {
    jobRunning_ = false;
    jobProgress_ = JobProgressBar();
    progress_->SetPos(0);
    progress_->hide();
    SetUiState(UiState::kSourceOpen);
    for (const int id : {ctl::kOpen, ctl::kToolBox, ctl::kGroupList, ctl::kGrid}) EnableControl(id, true);
}

void CKVPLAYDlg::JobEnded(const JobOutcome& outcome) {
    update();
    // Copied because jobFlags_ is reset below, before the flags are used for the last time.
    const CardJobFlags flags = jobFlags_;
    EndJobState();
    if (const std::optional<UserMessage> message = MessageForJob(outcome)) {
        MessageContext context;
        context.detail = JobOutcomeDetail(outcome);
        prompts_.ShowMessage(*message, context);
    }
    jobFlags_ = {};
    // A job that changed the card (all of it, or up to a stop or a failure)
    // shows the card as it is now; one that changed nothing leaves the list.
    const bool changedCard = outcome.Done() || outcome.changed > 0;
    if (!outcome.Done()) ShowMapAgain();
    // EndJobState has just set kSourceOpen, which SourceOpened uses only for a card. After a KML
    // job on another source these four are therefore disabled, and this must come after
    // EndJobState.
    if (flags.kmlPending && sourceKind_ != WindowSourceKind::kCard)
        for (const int id : {ctl::kSave, ctl::kDelete, ctl::kUnlock, ctl::kRepairVideo}) EnableControl(id, false);
    // A deletion stopped after 3 changes reloads the list, though it is not Done(); one stopped at
    // 0 changes keeps it.
    if (changedCard && (flags.deletePending || flags.unlockPending || flags.repairFromToolBox))
        ReloadAfterJob(flags.deletePending);
}

// Empties the list and opens the same source again without CloseSource, which would forget card_
// and cardPassword_ that are needed here.
void CKVPLAYDlg::ReloadAfterJob(bool afterDelete) {
    sourceName_.clear();
    recordingOpen_ = false;
    grid_.Clear();
    groupList_->clear();
    const auto reopened = [this, afterDelete](const EngineDone& done) {
        opening_ = false;
        const OpenResult* result = done.Get<OpenResult>();
        if (result == nullptr || result->status != OpenStatus::kOpened || !BuildRecordingList()) {
            CloseSource();
            return;
        }
        sourceName_ = "Working";
        SetGridDate();
        // After a deletion the focus goes by the position remembered from before the job,
        // otherwise to the first recording. A negative index means there is none to open.
        const int index = afterDelete ? grid_.FocusAfterDelete(deleteReturnPosition_) : 0;
        if (index < 0) {
            CloseSource();
            return;
        }
        OpenRecording(index);
        paused_ = true;
        UpdatePlayButton();
        ShowGridView();
    };
    opening_ = true;
    if (sourceKind_ == WindowSourceKind::kCard && card_)
        Then(engine_->OpenCard(*card_, cardPassword_), reopened);
    else
        Then(engine_->LoadFileList(listNames_), reopened);
}

// ---------------------------------------------------------------------------
// The end

void CKVPLAYDlg::Shutdown() {
    closing_ = true;
    setEnabled(false);
    if (view_->IsFullScreen()) ToggleFullScreen();
    // The window closes from the completion, not from here, so the engine has finished first. The
    // settings record whether the map and G-sensor windows are open, and shutDown_ is set before
    // close() so that the close can see it.
    Then(engine_->Shutdown(), [this](const EngineDone&) {
        settings_.Save(map_ != nullptr, gsensor_ != nullptr);
        shutDown_ = true;
        close();
    });
}
