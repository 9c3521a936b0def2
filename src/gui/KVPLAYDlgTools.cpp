// The main window's GPS panel and tool windows: the panel above the video,
// the map window and the G-sensor window — opening and closing them, their
// places in the layout, and what the window hands them; and the ToolBox
// with what it uses of the window.
#include "gui/KVPLAYDlg.h"

#include "gui/GroupList.h"
#include "gui/dialogs/AboutDlg.h"
#include "gui/dialogs/ColorAdjustDlg.h"
#include "gui/dialogs/GSensorWindow.h"
#include "gui/dialogs/MapSiteCheck.h"
#include "gui/dialogs/MapWindow.h"
#include "gui/panels/GpsPanel.h"
#include "gui/skin/CBitmapSlider.h"
#include "gui/skin/QtConversions.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr UserMessage kSmallScreen{kTextInitializationFailed, kCaptionProgramTitle, MessageIcon::kInformation};

}  // namespace

// Each later user of the panel tests gpsPanel_ for null, since the samples and map calls can be
// asked for before this has run.
void CKVPLAYDlg::BuildGpsPanel() {
    gpsPanel_ = new GpsPanel(skin_, *this, settings_.ShowInfo() != 0, static_cast<int>(settings_.GetMapPage()));
    // The panel makes the speed-unit buttons; the layout places them.
    for (const int id : {ctl::kUnitMph, ctl::kUnitKmh})
        if (auto* button = findChild<QWidget*>(QStringLiteral("ctl_%1").arg(id))) controls_[id] = button;
    // The network is tested again for each sample that would reach an open map. The map is closed
    // before the warning is shown: closing sets map_ to null, so samples arriving during or after
    // the warning stop at the first test and one lost connection does not bring a warning per
    // sample.
    connect(gpsPanel_, &GpsPanel::sampleForMap, this, [this](const GpsValEntry& sample, bool infoFlag) {
        if (map_ == nullptr) return;
        if (!MapSiteCheck::ConnectedToNetwork()) {
            CloseMapWindow();
            ShowWarning(MapSiteMessage(MapSiteStatus::kNotConnected));
            return;
        }
        map_->OnGpsSample(sample, infoFlag ? 1 : 0);
    });
    connect(gpsPanel_, &GpsPanel::mapReadyAsked, this, &CKVPLAYDlg::MapReady);
    connect(gpsPanel_, &GpsPanel::mapPageChanged, this, &CKVPLAYDlg::SetMapSource);
}

// ---------------------------------------------------------------------------
// The map window

void CKVPLAYDlg::ToggleMapWindow() {
    // An open map is only closed here. Without one, the panel's info flag is flipped: flipped off,
    // it hides the panel and the call ends; flipped on, it shows the panel and goes on to ask the
    // map site.
    if (map_ != nullptr) {
        CloseMapWindow();
        return;
    }
    if (gpsPanel_ == nullptr) return;
    const bool infoFlag = gpsPanel_->FlipInfoFlag();
    gpsPanel_->ShowGpsPanel(infoFlag);
    if (!infoFlag) return;
    // The map opens once the map site answers; the window goes on meanwhile.
    if (siteCheck_ == nullptr) {
        // Made on the first use and kept, with its connection made in the same branch, so later
        // openings reuse it and one Finished runs the handler once.
        siteCheck_ = new MapSiteCheck(this);
        connect(siteCheck_, &MapSiteCheck::Finished, this, [this](MapSiteStatus status) {
            if (status == MapSiteStatus::kOnLine)
                OpenMapWindow();
            else
                ShowWarning(MapSiteMessage(status));
        });
    }
    const int page = static_cast<int>(settings_.GetMapPage());
    // The page and its site are read from the settings at every opening, so a source changed by
    // SetMapSource is the one asked.
    siteCheck_->Start(QString::fromStdString(ReadMapSite(settings_.File(), page)));
}

void CKVPLAYDlg::OpenMapWindow() {
    // The site's answer arrives some time after the request, so a map may already be open by then,
    // or the window may be closing; either way no second map is made.
    if (map_ != nullptr || closing_) return;
    const int page = static_cast<int>(settings_.GetMapPage());
    // The pointer is set before the layout is redone, because PlaceToolWindows passes over a tool
    // window whose pointer is null.
    map_ = new CGoogleMapDlg(this, *this, ReadMapWindowConfig(settings_.File(), page));
    layout_.OpenTool(ToolWindow::kMap);
    Relayout(true);
    FollowGridMap(grid_.UpdateFileFocus(false));
    ShowGridView();
}

void CKVPLAYDlg::CloseMapWindow() {
    // The flag and the panel are reset even when no map is open. SetMapSource relies on the
    // cleared flag: its ToggleMapWindow call then flips it on, not off.
    if (gpsPanel_ != nullptr) {
        gpsPanel_->ClearInfoFlag();
        gpsPanel_->ShowGpsPanel(false);
    }
    if (map_ == nullptr) return;
    delete map_;
    // Set to null before Relayout, so that nothing run by the new layout reaches the deleted
    // window through map_.
    map_ = nullptr;
    layout_.CloseTool(ToolWindow::kMap);
    Relayout(true);
}

void CKVPLAYDlg::SetMapSource(int page) {
    // Choosing the present page again does nothing, so the map is not reloaded. As the new page is
    // stored before the panel is told, a mapPageChanged sent back for it would also end here.
    if (page == static_cast<int>(settings_.GetMapPage())) return;
    settings_.SetMapPage(static_cast<MapPage>(page));
    if (gpsPanel_ != nullptr) gpsPanel_->SetMapSource(page);
    if (map_ == nullptr) return;
    // The open map was made with the old page's configuration, so it is replaced, not updated.
    // After the close map_ is null and the info flag is clear, so ToggleMapWindow takes its
    // opening branch and checks the new page's site first.
    CloseMapWindow();
    FollowGridMap(grid_.UpdateFileFocus(false));
    ToggleMapWindow();
    ShowGridView();
}

void CKVPLAYDlg::MapReady() {
    if (map_ != nullptr) map_->Ready();
}

void CKVPLAYDlg::MapPause() {
    if (map_ != nullptr) map_->Pause();
}

void CKVPLAYDlg::MapStop() {
    if (map_ != nullptr) map_->Stop();
}

void CKVPLAYDlg::MapCreateLine() {
    if (map_ != nullptr) map_->CallScript(QStringLiteral("Createline"));
}

void CKVPLAYDlg::ShowMapAgain() {
    if (map_ == nullptr) return;
    // show() does nothing to a widget that is already visible, so the map is hidden first.
    map_->hide();
    map_->show();
}

void CKVPLAYDlg::FollowGridMap(const GridMapRequest& request) {
    // The state leads to at most one of Ready and SetMark; the line is asked for separately and
    // comes after either. MapReady and MapCreateLine test map_ themselves, while SetMark is called
    // directly and needs the test here.
    if (request.state == GridMapState::kReady) MapReady();
    if (request.state == GridMapState::kSetMark && map_ != nullptr) map_->SetMark();
    if (request.createLine) MapCreateLine();
}

std::span<const FileTableEntry> CKVPLAYDlg::FileTable() const { return grid_.Table().Entries(); }

int CKVPLAYDlg::CurrentGroup() const { return grid_.CurrentGroup(); }

int CKVPLAYDlg::CurrentRecording() const { return grid_.Current(); }

void CKVPLAYDlg::RequestRecordingGps(int position, GpsAnswer answer) {
    // The answer is moved into the callback because the engine replies after this method has
    // returned. A reply without a sample list is passed on as an empty list, so the receiver needs
    // no null test but cannot tell a failed load from a recording without samples.
    Then(engine_->LoadGpsSamples(position, 1), [answer = std::move(answer)](const EngineDone& done) {
        const auto* samples = done.Get<std::vector<GpsValEntry>>();
        answer(samples != nullptr ? *samples : std::vector<GpsValEntry>{});
    });
}

// ---------------------------------------------------------------------------
// The G-sensor window

void CKVPLAYDlg::ToggleGSensorWindow() {
    if (gsensor_ != nullptr) {
        delete gsensor_;
        gsensor_ = nullptr;
        layout_.CloseTool(ToolWindow::kGSensor);
        Relayout(true);
        return;
    }
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    // Either side being too small is enough: 1280 x 720 gets the message for its height, 1024 x
    // 768 does not. It only informs; the window opens all the same.
    if (shownOn != nullptr && (shownOn->size().width() < 1024 || shownOn->size().height() < 768))
        prompts_.ShowMessage(kSmallScreen);
    gsensor_ = new CGSensor(*this);
    gsensor_->SetBackgroundColour(skin_.gsensorColour);
    // A move by the user is stored in the layout, in the layout's own rectangle type, so the next
    // PlaceToolWindows uses the new place and does not put the window back.
    connect(gsensor_, &CGSensor::floatingMoved, this, [this](const QRect& screenRect) {
        layout_.MoveFloatingTool(ToolWindow::kGSensor, ToLayoutRect(screenRect));
    });
    layout_.OpenTool(ToolWindow::kGSensor);
    Relayout(true);
    // The window is made anew at each opening and starts without data, so it is filled from the
    // copy kept here. The samples are handed over before ApplySamples; a summary of length 0 means
    // there is nothing to hand over.
    if (gsensorSummary_.length > 0) {
        gsensor_->SetSummary(gsensorSummary_);
        gsensor_->SetSamples(gsensorCopy_);
        gsensor_->ApplySamples();
    }
    gsensor_->SetViewSize(layout_.ViewSize());
    FollowGridMap(grid_.UpdateFileFocus(false));
    ShowGridView();
}

// ---------------------------------------------------------------------------
// The colour adjust panel

void CKVPLAYDlg::ToggleColourAdjust() {
    if (colourPanel_) {
        // Closed from here: the panel's values are not kept.
        delete colourPanel_;
        return;
    }
    // A preview goes straight to the engine, with a redraw so that the change also shows on a
    // standing picture. It leaves colourValues_ alone; the Stored signal is what writes them, and
    // the next panel starts from them.
    const auto preview = [this](const ColourAdjustValues& values) {
        engine_->SetColour(values.brightness, values.contrast, values.saturation);
        engine_->RedrawVideo();
    };
    colourPanel_ = new CColorAdjustDlg(colourValues_, preview, this);
    connect(colourPanel_, &CColorAdjustDlg::Stored, this,
            [this](const ColourAdjustValues& values) { colourValues_ = values; });
    colourPanel_->setGeometry(ToQRect(ColourAdjustPanelRect(ToLayoutRect(frameGeometry()))));
    colourPanel_->show();
}

// ---------------------------------------------------------------------------
// Both in the layout, and the GPS samples

void CKVPLAYDlg::PlaceToolWindows() {
    // The layout owns the places; this only carries them over to the windows that exist. The
    // docked state is set before the rectangle, since Qt reads a child's geometry relative to its
    // parent and a top-level window's in screen coordinates.
    if (gsensor_ != nullptr) {
        const ToolWindowPlacement place = layout_.Tool(ToolWindow::kGSensor);
        gsensor_->SetDocked(place.docked);
        gsensor_->setGeometry(ToQRect(place.rect));
        gsensor_->show();
    }
    if (map_ != nullptr) {
        const ToolWindowPlacement place = layout_.Tool(ToolWindow::kMap);
        if (place.docked)
            map_->ShowDocked(this, ToQRect(place.rect));
        else
            map_->ShowFloating(this, ToQRect(place.rect));
    }
}

void CKVPLAYDlg::GpsSample(const GpsValEntry& sample) {
    // The map is not handed the sample here; it gets its samples through the panel's sampleForMap
    // signal.
    if (gpsPanel_ != nullptr) gpsPanel_->GpsSample(sample);
}

// ---------------------------------------------------------------------------
// The ToolBox

void CKVPLAYDlg::RunToolBox() {
    // At most one ToolBox is open: a second request brings the present one to the front.
    if (toolBox_) {
        toolBox_->raise();
        return;
    }
    toolBox_ = new CToolBoxDlg(*this, this);
    connect(toolBox_, &QDialog::finished, this, &CKVPLAYDlg::ToolBoxClosed);
    // Modal to the window without a loop of its own: the engine's answers
    // keep arriving.
    toolBox_->open();
}

void CKVPLAYDlg::ToolBoxClosed() {
    if (!toolBox_) return;
    // Read while the dialog is still held. This runs from the dialog's own finished signal, so it
    // must be freed with deleteLater; a plain delete would destroy the sender while it is still
    // emitting.
    const bool cardChanged = toolBox_->CardChanged();
    toolBox_->deleteLater();
    toolBox_ = nullptr;
    if (!cardChanged) return;
    // The card was formatted: nothing of what the player shows is on it.
    MapReady();
    engine_->StopJob();
    update();
    // Opening a source stays possible; the playback, snapshot and save controls have nothing left
    // to act on.
    EnableControl(ctl::kOpen, true);
    for (const int id : {ctl::kPlayPause, ctl::kStop, ctl::kSnapshot, ctl::kSave, ctl::kSlow, ctl::kFast})
        EnableControl(id, false);
}

void CKVPLAYDlg::RepairFromToolBox() {
    // Set before the command runs so that the save can see it is a repair. If no job is running
    // afterwards it is cleared again, or a later ordinary save would pass for a repair.
    jobFlags_.repairFromToolBox = true;
    RunCommand(ctl::kSave);
    // A repair that started keeps the flag until it ends (JobDone reloads
    // the card after it).
    if (!jobRunning_) jobFlags_.repairFromToolBox = false;
}

void CKVPLAYDlg::AwaitEngine(const EngineTicket& ticket, std::function<void(const EngineDone&)> done,
                             std::function<void(int)> progress) {
    // The follower is stored under the ticket's serial before the answer is awaited. An empty
    // progress function is not stored, because calling an empty std::function throws.
    if (progress) progressFollowers_[ticket.Serial()] = std::move(progress);
    Then(ticket, std::move(done));
}

void CKVPLAYDlg::LanguageChanged() {
    ReapplyLanguage();
    SetGridDate();
}

void CKVPLAYDlg::ShowAbout() {
    // Lives on the stack: exec() returns once the dialog is closed, and the dialog is destroyed
    // with this call.
    CAboutDlg about(QString(), this);
    about.exec();
}
