// The main window: start-up, its controls and their layout, UI states,
// commands, keys, the video view's menu, full screen, drops and the end.
#include "gui/KVPLAYDlg.h"

#include "app/DebugPrint.h"
#include "frontend/FirstRunHint.h"
#include "frontend/SkinBackground.h"
#include "frontend/SkinControls.h"
#include "gui/ControlFactory.h"
#include "gui/GroupList.h"
#include "gui/RecordingsGrid.h"
#include "gui/dialogs/ColorAdjustDlg.h"
#include "gui/panels/GpsPanel.h"
#include "gui/core/VideoView.h"
#include "gui/dialogs/AboutDlg.h"
#include "gui/dialogs/GSensorWindow.h"
#include "gui/dialogs/MapWindow.h"
#include "gui/skin/CTransStatic.h"
#include "gui/skin/QtConversions.h"
#include "gui/skin/SkinPictureSource.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kLogoPicture = 199;
constexpr int kAppIcon = 133;
constexpr int kSpeakerIcon = 191;
constexpr LayoutPoint kLogoOrigin{6, 3};

QString Text(StringId id) { return QString::fromStdString(LoadLangString(id)); }

// Native text gives the key the name it has on the user's platform.
QString KeyName(int key) { return QKeySequence(key).toString(QKeySequence::NativeText); }

// "Play (Space)": a tooltip naming the keys that do the same.
QString WithKeys(const QString& text, const QString& keys) {
    return text + QStringLiteral(" (") + keys + QLatin1Char(')');
}

// Modifiers count only for F: Ctrl+F is kOther, while Shift+Left is still kLeft. Return and the
// keypad's Enter are one key here.
WindowKey KeyOf(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return WindowKey::kEnter;
    case Qt::Key_Escape:
        return WindowKey::kEscape;
    case Qt::Key_Space:
        return WindowKey::kSpace;
    case Qt::Key_Left:
        return WindowKey::kLeft;
    case Qt::Key_Right:
        return WindowKey::kRight;
    case Qt::Key_Up:
        return WindowKey::kUp;
    case Qt::Key_Down:
        return WindowKey::kDown;
    case Qt::Key_F:
        return event->modifiers() == Qt::NoModifier ? WindowKey::kF : WindowKey::kOther;
    default:
        return WindowKey::kOther;
    }
}

// Falls back from the widget's own screen to the primary one, and to 1280 x 800 when there is no
// screen at all, so the layout gets a usable size.
LayoutSize ScreenSizeOf(const QWidget* widget) {
    const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(1280, 800);
    return {size.width(), size.height()};
}

}  // namespace

// Members are initialised in the order the header declares them, not the order written here.
// prompts_ may refer to *ownPrompts_, and settings_, layout_ and grid_ read skin_, so moving a
// declaration in the header can break this list.
CKVPLAYDlg::CKVPLAYDlg(const MainWindowOptions& options)
    : CVxSkinDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      ownPrompts_(options.prompts ? nullptr : std::make_unique<QtWindowPrompts>(this)),
      prompts_(options.prompts ? *options.prompts : *ownPrompts_),
      settings_(SettingsFile(options.settingsFile.empty() ? DefaultSettingsFilePath() : options.settingsFile), *this,
                BuiltInLayoutFlags{true, skin_.mapEnabledDefault != 0, skin_.gsensorDefault != 0}),
      layout_(skin_, [](int pictureId) { return SkinPictureSource::Shared().FrameSize(pictureId); }),
      grid_(GridColours{skin_.listText, 0xFFFFFF, skin_.lockedRowText, skin_.lockedRowBack, skin_.damagedRowText,
                        skin_.damagedRowBack, skin_.gridHeadingText, skin_.gridHeadingBack}) {
    // Language first: every text below comes from the catalogue.
    settings_.ChooseStartLanguage();
    // The length is passed along, so the title does not have to end in a null character.
    setWindowTitle(QString::fromUtf8(kProgramTitle.data(), static_cast<int>(kProgramTitle.size())));
    setWindowIcon(QIcon(SkinPictureSource::Shared().Frames(PictureKind::kIcon, kAppIcon, 2.0).Frame(0)));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    SetBackground();
    SetRoundCorners(kMainWindowCorner.width, kMainWindowCorner.height);
    connect(this, &CVxSkinDialog::BodyDoubleClicked, this, [this] {
        // An empty answer from the layout means the double click changes nothing.
        if (const std::optional<int> viewSize = layout_.ViewSizeForBodyDoubleClick()) ViewSizeCommand(*viewSize);
    });

    // The controls must exist first: SetUiState finds them through controls_, and ApplyLayout uses
    // the sliders, the speaker and the grid without a null check.
    CreateControls();
    SetUiState(UiState::kStartUp);
    layout_.Init(ScreenSizeOf(this));
    ApplyLayout();
    RetextControls();

    // The settings, then the tool windows they ask for.
    if (settings_.Load()) {
        // engine_ is still null at this point, so whatever these calls reach must not dereference
        // it. The GPS panel is built before the map window is opened, and the map is opened only
        // when the skin has the GPS features.
        if (skin_.gpsFeatures != 0) {
            BuildGpsPanel();
            if (settings_.MapOpen()) ToggleMapWindow();
        }
        if (settings_.ShouldOpenGsensorWindow()) ToggleGSensorWindow();
    }

    // The engine and its player, drawing into the views.
    EngineOptions engine;
    // The engine's messages come back to this window through messages_, which is declared before
    // engine_ and so is destroyed after it.
    engine.window = &messages_;
    engine.view0 = view_;
    engine.view1 = secondView_;
    engine.catalogue = options.catalogue;
    engine.cardReader = options.cardReader;
    engine.audio = options.audio;
    engine_ = std::make_unique<PlayerEngine>(engine);

    // An empty range: the position slider has nowhere to go until a recording gives it a length,
    // and it is disabled below as well.
    positionSlider_->SetRange(0, 0);
    volumeSlider_->SetRange(0, kVolumeLevels);
    volumeSlider_->SetPageSize(25);
    // volumeLevel_ starts as kVolumeLevels, the top of the range, so unless it was changed before
    // this line the slider stands at full volume.
    volumeSlider_->SetPos(volumeLevel_);
    EnableControl(ctl::kPositionSlider, false);
    Relayout(false);
    // These match the initial rotation_ (false) and stretch_ (true). RunCommand flips the members
    // and passes them on, so with other values here the first click would change nothing in the
    // engine.
    engine_->SetRotation(false);
    engine_->SetStretch(true);
    // Centring changes the layout's window rectangle; the window itself moves when ApplyLayout
    // carries that rectangle over.
    layout_.CentreOnScreen();
    ApplyLayout();
}

CKVPLAYDlg::~CKVPLAYDlg() {
    // The engine goes first: its threads post to this window.
    engine_.reset();
}

// Null for an ID that has no entry. The second view, the logo and the speaker are left out of
// controls_, so they cannot be reached by ID and ApplyLayout's loop does not touch them.
QWidget* CKVPLAYDlg::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------
// Controls and layout

void CKVPLAYDlg::CreateControls() {
    // Child widgets belong to this window through their Qt parent; controls_ and the member
    // pointers only refer to them.
    view_ = new VideoView(this);
    view_->setObjectName(QStringLiteral("ctl_%1").arg(ctl::kView));
    view_->SetBackground(ToQColor(skin_.viewBackground));
    // Lets eventFilter see the view's key presses before the view does.
    view_->installEventFilter(this);
    connect(view_, &VideoView::DoubleClicked, this, &CKVPLAYDlg::ToggleFullScreen);
    connect(view_, &VideoView::ContextMenuAsked, this, &CKVPLAYDlg::ShowVideoMenu);
    controls_[ctl::kView] = view_;
    // While no card and no recordings are open, the video area says how to
    // open them; the demo card command can be selected and copied.
    firstRunHint_ = new QLabel(view_);
    firstRunHint_->setObjectName(QStringLiteral("firstRunHint"));
    firstRunHint_->setWordWrap(true);
    firstRunHint_->setAlignment(Qt::AlignCenter);
    firstRunHint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    firstRunHint_->setContentsMargins(24, 24, 24, 24);
    QPalette hintPalette = firstRunHint_->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(Qt::lightGray));  // on the black video area
    firstRunHint_->setPalette(hintPalette);
    (new QVBoxLayout(view_))->addWidget(firstRunHint_);
    // Hidden and not entered in controls_, so the layout never places it; the constructor hands it
    // to the engine as view1.
    secondView_ = new VideoView(this);
    secondView_->setObjectName(QStringLiteral("ctl_1079"));
    secondView_->hide();

    // Makes a button, wires it to RunCommand and registers it. The ID is captured by value because
    // the connection outlives this call, and it is the same ID that the menu and the layout use.
    const auto addButton = [this](int id) {
        CVxSkinButton* button = controls::MakeButton(id, this);
        connect(button, &QAbstractButton::clicked, this, [this, id] { RunCommand(id); });
        controls_[id] = button;
        return button;
    };
    for (int group = 0; group < kButtonGroupCount; ++group)
        for (const int id : ButtonGroup(group)) addButton(id);
    // The speed-unit buttons 1119 and 1120 are the GPS panel's.
    for (const int id : {ctl::kDockRight, ctl::kDockLeft}) addButton(id)->hide();

    // The widget and this window work on the same grid_ model; pressing, clicking and
    // double-clicking a row are handled separately.
    gridWidget_ = new RecordingsGrid(grid_, this);
    connect(gridWidget_, &RecordingsGrid::RowPressed, this, &CKVPLAYDlg::GridPressed);
    connect(gridWidget_, &RecordingsGrid::RowClicked, this, &CKVPLAYDlg::GridClick);
    connect(gridWidget_, &RecordingsGrid::RowDoubleClicked, this, &CKVPLAYDlg::GridDoubleClick);
    controls_[ctl::kGrid] = gridWidget_;
    groupList_ = new GroupList(skin_, this);
    controls_[ctl::kGroupList] = groupList_;

    // The sliders' notices (UM_SLIDER_DRAG, UM_SLIDER_DROP) arrive as events.
    positionSlider_ = controls::MakeSlider(ctl::kPositionSlider, layout_.PositionSlider(), this);
    volumeSlider_ = controls::MakeSlider(ctl::kVolumeSlider, SmallSliderLook(), this);
    controls_[ctl::kPositionSlider] = positionSlider_;
    controls_[ctl::kVolumeSlider] = volumeSlider_;
    progress_ = controls::MakeProgressBar(ctl::kProgress, skin_, this);
    controls_[ctl::kProgress] = progress_;
    auto* hidden = new QLabel(this);
    hidden->setObjectName(QStringLiteral("ctl_%1").arg(ctl::kHiddenStatic));
    hidden->hide();
    controls_[ctl::kHiddenStatic] = hidden;

    // The logo is placed once, here, and keeps its spot in every layout; the speaker is moved by
    // ApplyLayout.
    logo_ = new CTransStatic(0, this);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->SetPicture(kLogoPicture);
    logo_->move(kLogoOrigin.x, kLogoOrigin.y);
    speaker_ = new CTransStatic(0, this);
    speaker_->setObjectName(QStringLiteral("speaker"));
    speaker_->SetPicture(kSpeakerIcon, PictureKind::kIcon);
}

// Recomputes the layout, then applies it. The grid's contents are set again only when the layout
// reports a new grid height.
void CKVPLAYDlg::Relayout(bool full) {
    const RelayoutResult result = layout_.Relayout(full);
    ApplyLayout();
    if (result.gridHeightChanged) SetGridDate();
}

// Carries the layout's result over to the widgets. It can be repeated at any time, and it is
// needed after every change to layout_, which holds rectangles and pictures but moves no widget.
void CKVPLAYDlg::ApplyLayout() {
    // The layout has to know these flags before it is asked for button pictures in the loop, since
    // play and repeat look different by state.
    layout_.SetPaused(paused_);
    layout_.SetRepeatImage(repeat_);
    for (const auto& [id, placement] : layout_.Controls()) {
        QWidget* control = Control(id);
        // In full screen the view is a window of its own, and a rectangle from the layout would
        // shrink it. ToggleFullScreen applies the layout again on the way back.
        if (control == nullptr || (id == ctl::kView && view_->IsFullScreen())) continue;
        control->setGeometry(ToQRect(placement.rect));
        // Two separate tests, because a visibility that is neither shown nor hidden leaves the
        // control as it is.
        if (placement.visibility == Visibility::kShown) control->show();
        if (placement.visibility == Visibility::kHidden) control->hide();
        if (auto* button = qobject_cast<CVxSkinButton*>(control); button && layout_.ButtonPicture(id) != 0)
            button->SetImage(layout_.ButtonPicture(id));
    }
    positionSlider_->SetLook(layout_.PositionSlider());
    speaker_->setGeometry(ToQRect(layout_.SpeakerIcon()));
    const LayoutRect window = layout_.WindowRect();
    // A fixed size keeps the user from resizing a window whose controls stand at computed places.
    setFixedSize(window.Width(), window.Height());
    // The layout keeps the window on the screen when it grows.
    if (pos() != QPoint(window.left, window.top)) move(window.left, window.top);
    // TakeSize answers whether the grid has to be filled again for its new size.
    if (gridWidget_->TakeSize()) SetGridDate();
    gridWidget_->Refresh();
    // Comes last, when the main window has its final size and place.
    PlaceToolWindows();
}

// Sets every text that depends on the language or on a toggle, so it runs at start-up, after a
// language change and after the ratio command, whose state the view's tooltip shows.
void CKVPLAYDlg::RetextControls() {
    for (const auto& [id, control] : controls_) {
        const std::optional<ButtonTooltip> tooltip = InitialTooltip(id);
        if (!tooltip) continue;
        // String ID 0 marks a literal that is used as it stands; other IDs go through the
        // catalogue. A format replaces "%s" with the text: "[%s]" and "Stop" give "[Stop]".
        QString text = tooltip->stringId == 0 ? QString::fromUtf8(tooltip->literal) : Text(tooltip->stringId);
        if (tooltip->stringId != 0 && tooltip->format != nullptr)
            text = QString::fromUtf8(tooltip->format).replace(QStringLiteral("%s"), text);
        control->setToolTip(text);
    }
    // The play and repeat buttons depend on paused_ and repeat_, so they are set after the loop,
    // replacing the initial tooltips it may have given them.
    UpdatePlayButton();
    Control(ctl::kRepeat)->setToolTip(Text(RepeatText(repeat_)));
    // With an empty text WithKeys gives " (Left / Right)"; trimming removes the leading blank.
    positionSlider_->setToolTip(
        WithKeys(QString(), KeyName(Qt::Key_Left) + QStringLiteral(" / ") + KeyName(Qt::Key_Right)).trimmed());
    volumeSlider_->setToolTip(
        WithKeys(QString(), KeyName(Qt::Key_Up) + QStringLiteral(" / ") + KeyName(Qt::Key_Down)).trimmed());
    view_->setToolTip(WithKeys(Text(stretch_ ? 153 : 152), KeyName(Qt::Key_F)));
    groupList_->SetTitles();
    firstRunHint_->setText(QString::fromStdString(FirstRunHint(QCoreApplication::applicationDirPath().toStdString())));
}

void CKVPLAYDlg::ShowFirstRunHint(bool show) { firstRunHint_->setVisible(show); }

// Panels that are not open are skipped. With a source open, the recording list is built again for
// its texts, and the grid is refilled only if that succeeds.
void CKVPLAYDlg::ReapplyLanguage() {
    RetextControls();
    if (gpsPanel_ != nullptr) gpsPanel_->ReapplyLanguage();
    if (map_ != nullptr) map_->ApplyLanguage();
    if (colourPanel_) colourPanel_->ReapplyTexts();
    if (sourceOpen_ && BuildRecordingList()) SetGridDate();
}

// Applies only the changes listed for the state; a control that is not listed stays enabled or
// disabled as it was.
void CKVPLAYDlg::SetUiState(UiState state) {
    uiState_ = state;
    for (const ControlEnable& change : UiStateEffect(state)) EnableControl(change.control, change.enabled);
}

void CKVPLAYDlg::EnableControl(int id, bool enabled) {
    if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

// Tells the layout where the user dragged the window. Without this the next ApplyLayout would move
// it back to the old place.
void CKVPLAYDlg::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    layout_.SetWindowOrigin({x(), y()});
}

// ---------------------------------------------------------------------------
// Commands, keys, menu

void CKVPLAYDlg::RunCommand(int id) {
    // Buttons, the video menu and the play key all come through here. An unknown ID is ignored,
    // and an ID without a control, such as a menu-only command, skips the enabled check below.
    const std::optional<WindowCommand> command = CommandFor(id);
    if (!command) return;
    if (QWidget* control = Control(id); control != nullptr && !control->isEnabled()) return;
    switch (*command) {
    case WindowCommand::kOpen:
        OpenSource(false);
        break;
    case WindowCommand::kPlayPause:
        TogglePlay();
        break;
    case WindowCommand::kStop:
        StopCommand();
        break;
    case WindowCommand::kSnapshot:
        SnapshotCommand();
        break;
    case WindowCommand::kSave:
        CardJobCommand(GroupJob::kBackup);
        break;
    case WindowCommand::kKml:
        CardJobCommand(GroupJob::kKml);
        break;
    case WindowCommand::kDelete:
        DeleteCommand();
        break;
    case WindowCommand::kUnlock:
        CardJobCommand(GroupJob::kUnlock);
        break;
    case WindowCommand::kFastForward:
        ChangeSpeed(true);
        break;
    case WindowCommand::kSlowMotion:
        ChangeSpeed(false);
        break;
    case WindowCommand::kMinimise:
        showMinimized();
        break;
    case WindowCommand::kExit:
        close();
        break;
    case WindowCommand::kMap:
        // Once the map is toggled, the grid's file focus is worked out again and handed to the
        // map, and the grid view follows.
        ToggleMapWindow();
        FollowGridMap(grid_.UpdateFileFocus(false));
        ShowGridView();
        break;
    case WindowCommand::kGSensor:
        ToggleGSensorWindow();
        break;
    case WindowCommand::kViewLarge:
        ViewSizeCommand(0);
        break;
    case WindowCommand::kViewMedium:
        ViewSizeCommand(1);
        break;
    case WindowCommand::kViewSmall:
        ViewSizeCommand(2);
        break;
    case WindowCommand::kRatio:
        stretch_ = !stretch_;
        // The engine only stores the new setting for the picture, so a redraw is asked for to show
        // it on a paused frame too.
        engine_->SetStretch(stretch_);
        engine_->RedrawVideo();
        RetextControls();
        break;
    case WindowCommand::kRotation:
        rotation_ = !rotation_;
        engine_->SetRotation(rotation_);
        engine_->RedrawVideo();
        update();
        break;
    case WindowCommand::kRepeat:
        RepeatCommand();
        break;
    case WindowCommand::kToolBox:
        // The ToolBox and the repair start with playback paused; when it is paused already, a
        // toggle would start it.
        if (!paused_) TogglePlay();
        RunToolBox();
        break;
    case WindowCommand::kRepairVideo:
        if (!paused_) TogglePlay();
        RepairFromToolBox();
        break;
    case WindowCommand::kUnitMph:
    case WindowCommand::kUnitKmh:
        // The GPS panel takes the clicks of its buttons.
        break;
    case WindowCommand::kColourAdjust:
        ToggleColourAdjust();
        break;
    case WindowCommand::kAbout:
        ShowAbout();
        break;
    case WindowCommand::kExportClip:
        ExportCommand(ExportKind::kClip);
        break;
    case WindowCommand::kExportGpsTrack:
        ExportCommand(ExportKind::kGpsTrack);
        break;
    case WindowCommand::kExportGSensor:
        ExportCommand(ExportKind::kGSensor);
        break;
    }
}

void CKVPLAYDlg::keyPressEvent(QKeyEvent* event) {
    // Full screen is part of the question because the same key can mean something else there.
    const KeyAction action = ActionForKey(KeyOf(event), view_->IsFullScreen());
    if (action == KeyAction::kNone) {
        // Passed to QWidget and not to the dialog base, because QDialog would turn Escape into
        // reject() and Enter into a click on the default button.
        QWidget::keyPressEvent(event);
        return;
    }
    HandleKey(action);
}

void CKVPLAYDlg::HandleKey(KeyAction action) {
    switch (action) {
    case KeyAction::kNone:
    // A swallowed key does nothing but still counts as handled, so it goes no further.
    case KeyAction::kSwallow:
        break;
    case KeyAction::kCloseWindow:
        close();
        break;
    case KeyAction::kLeaveFullScreen:
    case KeyAction::kToggleFullScreen:
        // Both actions are one toggle, so kLeaveFullScreen is right only while the view is in full
        // screen.
        ToggleFullScreen();
        break;
    case KeyAction::kPlayPause:
        // Goes through RunCommand so that the key is dead whenever the play button is disabled.
        RunCommand(ctl::kPlayPause);
        break;
    case KeyAction::kStepBack:
        StepBy(-kStepSeconds);
        break;
    case KeyAction::kStepForward:
        StepBy(kStepSeconds);
        break;
    case KeyAction::kVolumeUp:
    case KeyAction::kVolumeDown:
        // The slider is moved first and its position read back, then the change takes the same
        // path as a drop with the mouse.
        volumeSlider_->SetPos(VolumeAfterKey(volumeSlider_->GetPos(), action == KeyAction::kVolumeUp));
        OnSliderDrop(ctl::kVolumeSlider, volumeSlider_->GetPos());
        break;
    }
}

bool CKVPLAYDlg::eventFilter(QObject* watched, QEvent* event) {
    // In full screen the view is a window of its own: its keys are the
    // main window's.
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyAction action = ActionForKey(KeyOf(key), view_->IsFullScreen());
        if (action != KeyAction::kNone) {
            HandleKey(action);
            // Stops the event here. Otherwise a key the view ignores would travel on to this
            // window's keyPressEvent while the view is its child, and Space would toggle playback
            // twice.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CKVPLAYDlg::ShowVideoMenu(const QPoint& globalPosition) {
    QMenu menu(this);
    // A snapshot taken as the menu opens; the player's state is passed as "playing", the opposite
    // of paused_.
    VideoMenuState state{uiState_, !paused_, speedIndex_, view_->IsFullScreen(), stretch_, recordingOpen_};
    for (const MenuItem& item : VideoContextMenu(state)) {
        if (item.command == menu_id::kAbout || item.command == menu_id::kExportClip) menu.addSeparator();
        QAction* action = menu.addAction(Text(item.text));
        action->setEnabled(item.enabled);
        action->setData(item.command);
        action->setObjectName(QStringLiteral("menu_%1").arg(item.command));
    }
    // exec waits until the menu closes and gives null when nothing was chosen. The command is read
    // from the action's data, and RunCommand checks the control again, as it may have been
    // disabled meanwhile.
    if (const QAction* chosen = menu.exec(globalPosition)) RunCommand(chosen->data().toInt());
}

void CKVPLAYDlg::ToggleFullScreen() {
    // The layout holds the full-screen state and answers the new one. The view must leave full
    // screen before ApplyLayout, which skips it until then.
    const bool on = layout_.ToggleFullScreen();
    view_->SetFullScreen(on);
    if (on)
        view_->setFocus();
    else {
        ApplyLayout();
        activateWindow();
        setFocus();
    }
    // The view has a new size either way, and a paused picture would not be drawn again by itself.
    engine_->RedrawVideo();
}

// ---------------------------------------------------------------------------
// Drops and the end

void CKVPLAYDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt delivers no drop. Web addresses pass here too and are sorted out
    // in dropEvent.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CKVPLAYDlg::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    // Only local files and folders are kept; a drop with none of them ends without any action.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    if (!paths.empty()) DropFiles(paths);
}

// QDialog's own reject would hide the window and skip the engine's shutdown. closeEvent in turn
// must not call the dialog base, whose version calls reject() and would lead back here.
void CKVPLAYDlg::reject() { close(); }

// Closing takes two rounds. The first request is ignored and starts Shutdown; requests that come
// while closing_ is set are ignored and start nothing; once shutDown_ is set, the next close is
// accepted.
void CKVPLAYDlg::closeEvent(QCloseEvent* event) {
    if (shutDown_) {
        // The tool windows and the colour adjust panel may be windows of
        // their own (a floating one kept the program running): they go with
        // this one.
        delete colourPanel_;
        delete map_;
        // map_ and gsensor_ are plain pointers and must be cleared by hand, or a later close event
        // would delete them twice; colourPanel_ is a QPointer and clears itself.
        map_ = nullptr;
        delete gsensor_;
        gsensor_ = nullptr;
        event->accept();
        return;
    }
    event->ignore();
    if (!closing_) Shutdown();
}

// ---------------------------------------------------------------------------
// Settings

void CKVPLAYDlg::ShowInformation(StringId text) {
    prompts_.ShowMessage({text, kCaptionProgramTitle, MessageIcon::kInformation});
}

void CKVPLAYDlg::ShowWarning(StringId text) { prompts_.ShowMessage({text, kCaptionWarning, MessageIcon::kWarning}); }

std::optional<std::string> CKVPLAYDlg::BrowseForFolder(StringId title, const std::string& startFolder) {
    return prompts_.BrowseForFolder(title, startFolder);
}

void CKVPLAYDlg::CloseProgram() {
    // Put off until control is back in the event loop, because settings_ can ask for this while
    // the constructor is still running. With this window as the timer's context, the call is
    // dropped if the window is deleted first.
    QTimer::singleShot(0, this, [this] { close(); });
}
