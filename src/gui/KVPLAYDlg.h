// CKVPLAYDlg: the main window, the player window people open. It owns the
// engine object (PlayerEngine), the video views, the recordings grid and its
// model, the hidden group list and every control of the skinned layout
// (object names "ctl_<id>", placed by CObjLayout), and it carries out the
// window's algorithms: start-up with the search for a card, opening and
// closing sources, the transport, speed, repeat, snapshot, view size and
// full screen, the sliders, the card jobs, and every engine message.
//
// The window never waits for the engine. Every engine operation is queued
// and returns at once; its result arrives as UM_ENGINE_DONE and the window
// goes on from there (a continuation kept by the operation's serial
// number). The window's own state (paused flag, speed index, source kind,
// current recording) changes when the user acts, so the controls answer at
// once; the engine carries the queued operations out in the order they were
// called.
//
// Messages of the engine arrive as EngineEvents (type = message number).
// While a recording the window opened itself is being opened (a grid click,
// a new source) and while a source closes, UM_PLAY_NEXT is dropped: the
// player announces the recording the window asked for, not one it moved on
// to.
//
// Closing: the first close request hides nothing and waits for nothing; it
// asks the engine to shut down (stop playback and the job, close the card)
// and the window closes when that is done, after saving the settings.
//
// What the user is asked or told goes through WindowPrompts, so tests run
// without a user. The map window, the G-sensor window, the GPS panel, the
// colour adjust panel, the ToolBox and the Backup dialog are separate
// modules; the window calls them at the places named *seam* below.
#pragma once

#include "app/AppSettings.h"
#include "frontend/BackupDialogModel.h"
#include "frontend/ColourAdjustModel.h"
#include "frontend/GridModel.h"
#include "frontend/MainWindowModel.h"
#include "frontend/PlayerEngine.h"
#include "frontend/SkinLayout.h"
#include "gui/core/EngineEvents.h"
#include "gui/WindowPrompts.h"
#include "gui/dialogs/MapWindow.h"
#include "gui/dialogs/ToolBoxDlg.h"
#include "gui/skin/CVxSkinDialog.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QLabel;
class CBitmapSlider;
class CColorAdjustDlg;
class CGSensor;
class CGoogleMapDlg;
class CTextProgressCtrl;
class CTransStatic;
class EngineEvent;
class GpsPanel;
class GroupList;
class MapSiteCheck;
class RecordingsGrid;
class VideoView;
struct JobOutcome;

struct MainWindowOptions {
    // What the user is asked and told; null: Qt's dialogs.
    WindowPrompts* prompts = nullptr;
    // The settings file; empty: Default_Folder.ini where the program keeps it.
    std::filesystem::path settingsFile;
    // The engine's services; null: the program's own (tests give theirs).
    DeviceCatalogue* catalogue = nullptr;
    QDiskSystem* cardReader = nullptr;
    AudioOutput* audio = nullptr;
};

class CKVPLAYDlg final : public CVxSkinDialog, private SettingsUi, private MapDataSource, private ToolBoxHost {
    Q_OBJECT
public:
    explicit CKVPLAYDlg(const MainWindowOptions& options = {});
    ~CKVPLAYDlg() override;

    // The start-up search: the first card present that opens without a
    // password is opened, its first recording shown and paused. Run once,
    // after the window is shown.
    void SearchCardAtStartup();
    // The card named on the command line (an image is registered as a
    // card): opened as if chosen in the Select Disk dialog, so a card with
    // a password asks for it. A name that is no card is reported.
    void OpenCardNamed(const std::string& name);
    // Starts playing the first recording of the next source opened.
    void PlayWhenOpened() { playWhenOpened_ = true; }

    // A button or menu command by its ID (a disabled control's ID does
    // nothing, as a disabled button sends nothing).
    void RunCommand(int id);
    // Files or folders dropped on the window (also the command line's); one
    // name that is neither opens as a card.
    void DropFiles(const std::vector<std::string>& paths);
    // The Backup dialog's request: starts the job; `answer` learns whether
    // the engine accepted it (without one, a refusal is told here).
    void StartCardJob(const CardJobRequest& request, WindowPrompts::JobAnswer answer = {});
    // After a language change (the ToolBox): every text again, and the
    // recording list with its group texts.
    void ReapplyLanguage();

    // State, for tests and the skin.
    PlayerEngine& Engine() override { return *engine_; }
    GridModel& Grid() { return grid_; }
    VideoView& View() { return *view_; }
    UiState State() const { return uiState_; }
    bool Paused() const { return paused_; }
    int SpeedIndex() const { return speedIndex_; }
    bool RepeatOn() const { return repeat_; }
    bool SourceOpen() const { return sourceOpen_; }
    WindowSourceKind SourceKind() const { return sourceKind_; }
    bool JobRunning() const { return jobRunning_; }
    // An export of the Backup dialog runs (on the job's progress bar).
    bool ExportRunning() const { return exportRunning_; }
    // No engine operation the window waits on is pending.
    bool Idle() const { return continuations_.empty(); }
    QWidget* Control(int id) const;
    // The ToolBox while it is open (null otherwise).
    CToolBoxDlg* ToolBox() const { return toolBox_; }

signals:
    // An engine operation the window asked for has been handled (tests and
    // the program's traces follow the window with it).
    void EngineOperationHandled(int op);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The dialog's own Cancel (Escape) is the window's close.
    void reject() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Continuation = std::function<void(const EngineDone&)>;

    // ---- Building the window (KVPLAYDlg.cpp) ----
    void CreateControls();
    void Relayout(bool full);
    void ApplyLayout();
    void RetextControls();
    void ShowFirstRunHint(bool show);
    void SetUiState(UiState state);
    void EnableControl(int id, bool enabled);
    void ShowVideoMenu(const QPoint& globalPosition);
    void ToggleFullScreen();
    void HandleKey(KeyAction action);

    // ---- Sources, transport and grid (KVPLAYDlgPlayer.cpp) ----
    void OpenSource(bool fromDrop);
    void AskForSource(bool cardWithoutPassword);
    void OpenChosenSource(const SourceChoice& choice);
    void OpenCard(const CardDevice& card, const std::string& password);
    void TryCardAtStartup(std::vector<CardDevice> cards, size_t next);
    void CardOpened(const CardDevice& card, const std::string& password, bool atStartup, const OpenResult& result);
    void SourceOpened();
    void OpenFailed(const OpenResult& result, bool atStartup);
    void ReloadAfterJob(bool afterDelete);
    void EmptySource();
    void CloseSource();
    bool BuildRecordingList();
    void SetGridDate();
    void ShowGridView();
    void OpenRecording(int index);
    void TogglePlay();
    void UpdatePlayButton();
    void StopCommand();
    void ChangeSpeed(bool faster);
    void SetSpeedIndex(int index);
    void SnapshotCommand();
    void RepeatCommand();
    void SetRepeatOff();
    void ViewSizeCommand(int viewSize);
    void OnViewSizeChange(int viewSize);
    void SetVolume(int level);
    void StepBy(int seconds);
    void OnSliderDrag(int controlId, int position);
    void OnSliderDrop(int controlId, int position);
    void GridPressed(int row);
    void GridClick(int row);
    void GridDoubleClick(int row);
    void FollowGridMap(const GridMapRequest& request);
    bool IsPlayableKind() const;

    // ---- Engine messages and card jobs (KVPLAYDlgMessages.cpp) ----
    void OnEngineEvent(EngineEvent& event);
    void OnEngineDone(const EngineDone& done);
    void Then(const EngineTicket& ticket, Continuation next);
    void DropPlayNextUntil(const EngineTicket& ticket);
    void OnPlayPosition(int64_t frame);
    void CardJobCommand(GroupJob job);
    void DeleteCommand();
    void RunBackupDialog();
    // A card job has ended: its message, if any, and the list reloaded
    // when the job changed the card.
    void JobEnded(const JobOutcome& outcome);
    void EndJobState();
    void Shutdown();

    // ---- Exports (KVPLAYDlgExports.cpp) ----
    // The video menu's exports of the recording being played: the file is
    // asked for, the clip shows a progress dialog with Stop.
    void ExportCommand(ExportKind kind);
    // The Backup dialog's export, with the job's progress bar and Stop.
    void StartBackupExport(const BackupExport& chosen, const WindowPrompts::JobAnswer& answer);
    // Runs `chosen` on the open source: UM_ENGINE_PROGRESS percents go to
    // `progress`; at the end `ended` runs and the outcome is told.
    void RunExport(const BackupExport& chosen, std::function<void(int)> progress, std::function<void()> ended);

    // ---- The GPS panel, the map and the G-sensor window (KVPLAYDlgTools.cpp) ----
    void BuildGpsPanel();
    void ToggleMapWindow();
    void OpenMapWindow();
    void CloseMapWindow();
    void SetMapSource(int page) override;
    void ToggleGSensorWindow();
    void ToggleColourAdjust();
    void GpsSample(const GpsValEntry& sample);
    void PlaceToolWindows();
    // The map window's states; nothing while it is closed.
    void MapReady();
    void MapPause();
    void MapStop();
    void MapCreateLine();
    void ShowMapAgain();

    // ---- The ToolBox (KVPLAYDlgTools.cpp) ----
    void RunToolBox();
    void ToolBoxClosed();
    void RepairFromToolBox();

    // ToolBoxHost
    WindowPrompts& Prompts() override { return prompts_; }
    AppSettings& Settings() override { return settings_; }
    void AwaitEngine(const EngineTicket& ticket, std::function<void(const EngineDone&)> done,
                     std::function<void(int)> progress) override;
    std::vector<std::string>& ChosenDrives() override { return chosenDrives_; }
    uint32_t StoredTimeZone() const override { return cardTimeZone_; }
    int CurrentMapPage() const override { return static_cast<int>(settings_.GetMapPage()); }
    void LanguageChanged() override;
    void ShowAbout() override;
    void ExitProgram() override { close(); }

    // MapDataSource
    std::span<const FileTableEntry> FileTable() const override;
    int CurrentGroup() const override;
    int CurrentRecording() const override;
    void RequestRecordingGps(int position, GpsAnswer answer) override;

    // SettingsUi
    void ShowInformation(StringId text) override;
    void ShowWarning(StringId text) override;
    std::optional<std::string> BrowseForFolder(StringId title, const std::string& startFolder) override;
    void CloseProgram() override;

    std::unique_ptr<QtWindowPrompts> ownPrompts_;
    WindowPrompts& prompts_;
    // Before the settings: their built-in defaults come from the skin.
    SkinRecord skin_;
    AppSettings settings_;
    CObjLayout layout_;
    GridModel grid_;

    std::map<int, QWidget*> controls_;
    VideoView* view_ = nullptr;
    VideoView* secondView_ = nullptr;
    QLabel* firstRunHint_ = nullptr;  // over the video while nothing is open
    RecordingsGrid* gridWidget_ = nullptr;
    GroupList* groupList_ = nullptr;
    CBitmapSlider* positionSlider_ = nullptr;
    CBitmapSlider* volumeSlider_ = nullptr;
    CTextProgressCtrl* progress_ = nullptr;
    CTransStatic* logo_ = nullptr;
    CTransStatic* speaker_ = nullptr;

    QtMessageTarget messages_{this};
    std::unique_ptr<PlayerEngine> engine_;
    std::map<uint64_t, Continuation> continuations_;
    std::map<uint64_t, std::function<void(int)>> progressFollowers_;  // UM_ENGINE_PROGRESS by serial
    std::set<uint64_t> playNextBarriers_;

    // The window's state (the design's members).
    UiState uiState_ = UiState::kStartUp;
    WindowSourceKind sourceKind_ = WindowSourceKind::kCard;
    bool sourceOpen_ = false;     // a source's recordings are listed
    bool opening_ = false;        // an open or close is under way
    bool recordingOpen_ = false;  // the window has a recording opened
    std::string sourceName_;
    std::vector<std::string> chosenDrives_;
    std::vector<std::string> droppedPaths_;
    std::vector<std::string> listNames_;  // the names of the open file list
    std::optional<CardDevice> card_;      // the open card
    // The open card's password, only to list the card again after a job
    // that changed it; cleared when the source closes. Never shown or kept.
    std::string cardPassword_;
    uint32_t cardTimeZone_ = 0;  // WriteTimeZone's result when the card was opened
    bool paused_ = false;        // not playing (the design's paused flag)
    int speedIndex_ = kNormalSpeedIndex;
    bool repeat_ = false;
    bool rotation_ = false;
    bool stretch_ = true;
    bool viewSizeChanging_ = false;
    bool dragging_ = false;
    bool pausedAtDragStart_ = false;
    int pendingSliderMaximum_ = 0;
    int volumeLevel_ = kVolumeLevels;
    bool playWhenOpened_ = false;
    bool closing_ = false;
    bool shutDown_ = false;

    // Card jobs.
    CardJobFlags jobFlags_;
    bool jobRunning_ = false;
    JobProgressBar jobProgress_;
    bool exportRunning_ = false;  // a Backup dialog export holds the job state
    int deleteReturnPosition_ = 0;
    std::vector<int> pendingUnlocked_;

    // The GPS panel and the tool windows (null while closed).
    GpsPanel* gpsPanel_ = nullptr;
    CGoogleMapDlg* map_ = nullptr;
    CGSensor* gsensor_ = nullptr;
    MapSiteCheck* siteCheck_ = nullptr;
    QPointer<CColorAdjustDlg> colourPanel_;  // closes (deletes) itself
    QPointer<CToolBoxDlg> toolBox_;
    ColourAdjustValues colourValues_;  // stored when the panel closes itself
    GSensorSummary gsensorSummary_{};
    std::vector<GSensorPoint> gsensorCopy_;
};
