/*
 * Hosts a built-in map page in a web view and exchanges data with it in both directions. Changes
 * of state go through PushValues, which does nothing until the page has loaded; OnLoadFinished
 * then pushes the current values, so early changes are not lost. Calls from the page arrive at a
 * bridge object and, like the pushes, depend on ShowsOwnPage. Track samples are collected by a
 * MapTrackRequest from answers that may come late, with a serial number to tell current from
 * outdated ones. Wishes to close or dock are posted to the owner.
 */
#include "gui/dialogs/MapWindow.h"

#include "app/DebugPrint.h"
#include "app/Language.h"
#include "app/StringCatalogue.h"
#include "gui/core/EngineEvents.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariantList ToVariantList(const std::vector<TrackValue>& values) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    // The visit stores each value in the type it holds, so the page receives it as that type and
    // not as a variant it cannot read.
    for (const TrackValue& value : values) std::visit([&](auto v) { list.append(QVariant::fromValue(v)); }, value);
    return list;
}

// Tile servers ask programs to say who they are: the browser's own
// identification plus the program's name.
void IdentifyProgram(QWebEngineProfile& profile) {
    const QString program = QStringLiteral(" ORBPlayer/") + QStringLiteral(ORB_PROJECT_VERSION);
    // The profile can be shared by several views and outlive this window; the test keeps the name
    // from being appended again by the next one.
    if (!profile.httpUserAgent().contains(program)) profile.setHttpUserAgent(profile.httpUserAgent() + program);
}

}  // namespace

// The object the pages reach as "external". It publishes no properties, so
// a page learns nothing until a call is accepted.
class MapWindowBridge final : public QObject {
    Q_OBJECT
public:
    // The window is also the QObject parent, so the reference cannot outlive it.
    explicit MapWindowBridge(CGoogleMapDlg& window) : QObject(&window), window_(window) {}

public slots:
    // The web channel exposes slots by name, so the names here must match the page's script. Each
    // slot asks AcceptCall before it touches the window, and a refused call gets an empty value.
    QVariantList JS2C_GetGPSData() {
        return window_.AcceptCall("JS2C_GetGPSData") ? window_.GetGPSData() : QVariantList();
    }
    QString JS2C_GetJpgNum() { return window_.AcceptCall("JS2C_GetJpgNum") ? window_.GetJpgNum() : QString(); }
    QString JS2C_GetrecMidindx() {
        return window_.AcceptCall("JS2C_GetrecMidindx") ? window_.GetrecMidindx() : QString();
    }
    void DebugView(const QString& text) {
        if (window_.AcceptCall("DebugView")) window_.DebugView(text);
    }

private:
    CGoogleMapDlg& window_;
};

MapWindowConfig ReadMapWindowConfig(const SettingsFile& settings, int page) {
    MapWindowConfig config;
    // Any number other than kChinaMapPage becomes the world page. The tile source below is read
    // for this corrected number, so the order matters.
    config.page = page == kChinaMapPage ? kChinaMapPage : kWorldMapPage;
    config.showInfo = settings.ReadInt(kMapShowInfoKey, 0);
    config.language = UserDefaultLanguage();
    config.tiles = ReadMapTileSource(settings, config.page);
    return config;
}

QUrl CGoogleMapDlg::PageUrl(int page) {
    return QUrl(page == kChinaMapPage ? QStringLiteral("qrc:/map/china.html") : QStringLiteral("qrc:/map/world.html"));
}

CGoogleMapDlg::CGoogleMapDlg(QObject* owner, MapDataSource& data, const MapWindowConfig& config, QWidget* parent)
    : QWidget(parent),
      owner_(owner),
      data_(data),
      state_(config.page, config.showInfo, config.language),
      tiles_(config.tiles) {
    setObjectName(QStringLiteral("dlg_%1").arg(kDialogId));
    // A parent given here already makes the window a child, so ShowDocked with the same host needs
    // no new setParent.
    docked_ = parent != nullptr && !isWindow();
    setFocusPolicy(Qt::StrongFocus);

    view_ = new QWebEngineView(this);
    view_->setObjectName(QStringLiteral("map_view"));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    QWebEnginePage* page = view_->page();
    IdentifyProgram(*page->profile());
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    // The channel is complete before LoadPage runs, so the page's script finds "external" when it
    // connects.
    bridge_ = new MapWindowBridge(*this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("external"), bridge_);
    page->setWebChannel(channel_);

    connect(view_, &QWebEngineView::loadStarted, this, [this] { loaded_ = false; });
    // From here on the view has an address to judge by, so the flag that stood in for it is
    // dropped. A foreign address also stops pushes at once, before its load has finished.
    connect(view_, &QWebEngineView::urlChanged, this, [this] {
        loadingOwnPage_ = false;
        if (!ShowsOwnPage()) loaded_ = false;
    });
    connect(view_, &QWebEngineView::loadFinished, this, &CGoogleMapDlg::OnLoadFinished);
    // The filter catches child widgets the view creates later; WatchViewChildren covers those it
    // already has.
    view_->installEventFilter(this);
    WatchViewChildren();

    // Nothing is loaded yet, so this sets only the caption; the notice text goes out with the
    // first push after loading.
    ApplyLanguage();
    LoadPage();
}

// Answers of the engine that are still on their way find no window (their
// QPointer is null).
CGoogleMapDlg::~CGoogleMapDlg() = default;

void CGoogleMapDlg::LoadPage() {
    loaded_ = false;
    loadingOwnPage_ = true;
    view_->load(PageUrl(Page()));
}

bool CGoogleMapDlg::ShowsOwnPage() const {
    const QUrl url = view_->url();
    // Until the load is under way the view has no address yet.
    if (url.isEmpty()) return loadingOwnPage_;
    const QUrl own = PageUrl(Page());
    // Query and fragment are left out of the comparison, so a jump to an anchor within the page
    // still counts as the own page.
    return url.scheme() == own.scheme() && url.path() == own.path() && url.host().isEmpty();
}

void CGoogleMapDlg::OnLoadFinished(bool ok) {
    // A foreign page that loads without error still gives false, and so receives no values.
    loaded_ = ok && ShowsOwnPage();
    if (loaded_) PushValues();
    emit PageLoaded(loaded_);
}

// ---- The main window's operations ---------------------------------------

void CGoogleMapDlg::Ready() {
    state_.Ready();
    PushValues();
}

void CGoogleMapDlg::Pause() {
    state_.Pause();
    PushValues();
}

void CGoogleMapDlg::Stop() {
    state_.Stop();
    PushValues();
}

void CGoogleMapDlg::SetMark() {
    state_.SetMark();
    PushValues();
}

void CGoogleMapDlg::OnGpsSample(const GpsValEntry& sample, int showInfo) {
    if (!ShowsOwnPage()) {
        DebugTrace("CGoogleMapDlg::OnGpsSample another page is shown (%s), loading the map again\n",
                   view_->url().toDisplayString().toUtf8().constData());
        // The sample that finds a foreign page only triggers the reload; it does not reach state_.
        LoadPage();
        return;
    }
    state_.OnGpsSample(sample, showInfo, GroupPosition());
    PushValues();
}

void CGoogleMapDlg::CallScript(const QString& function) {
    // The name is pasted into script text, so one with a dot, a quote or brackets is turned away
    // here: "Createline" passes, "a.b" does not.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!name.match(function).hasMatch()) return;
    RunScript(QStringLiteral("(function (f) { if (typeof f === \"function\") f(); })(window[\"%1\"]);").arg(function));
}

void CGoogleMapDlg::ApplyLanguage() {
    setWindowTitle(FromUtf8(LoadLangString(kTextGoogleMap)));
    PushValues();
}

// ---- Placement -------------------------------------------------------------

void CGoogleMapDlg::ShowDocked(QWidget* host, const QRect& rect) {
    // Reparenting hides the window and changes its flags, so it is done only when the host or the
    // mode changes; a plain layout pass just sets the rectangle.
    if (!docked_ || parentWidget() != host) {
        hide();
        setParent(host, Qt::Widget);
        // ShowFloating fixes the size. Without lifting those limits, setGeometry would keep the
        // window at its old floating size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        docked_ = true;
    }
    setGeometry(rect);
    show();
}

void CGoogleMapDlg::ShowFloating(QWidget* host, const QRect& clientRect) {
    if (docked_ || !isWindow() || parentWidget() != host) {
        hide();
        // With CustomizeWindowHint only the listed parts of the frame are asked for: a title and a
        // close button, no minimise or maximise button.
        setParent(host, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        docked_ = false;
    }
    setFixedSize(clientRect.size());
    move(clientRect.topLeft());
    show();
}

// ---- Values for the page --------------------------------------------------

void CGoogleMapDlg::PushValues() {
    // Returning early loses nothing, since every push sends the complete set of values and
    // OnLoadFinished makes one.
    if (!loaded_ || !ShowsOwnPage()) return;
    const MapPageState::Values& v = state_.Bound();
    QJsonObject values{
        {QStringLiteral("map_valid"), v.map_valid},
        {QStringLiteral("map_x"), v.map_x},
        {QStringLiteral("map_y"), v.map_y},
        {QStringLiteral("map_speed"), v.map_speed},
        {QStringLiteral("map_direction"), v.map_direction},
        {QStringLiteral("map_jpg_num"), static_cast<qint64>(v.map_jpg_num)},
        {QStringLiteral("map_status"), FromUtf8(v.map_status)},
        {QStringLiteral("map_showInfo"), v.map_showInfo},
        {QStringLiteral("m_language"), v.m_language},
        {QStringLiteral("start_lat"), v.start_lat},
        {QStringLiteral("start_lng"), v.start_lng},
        {QStringLiteral("flag_draw"), v.flag_draw},
        {QStringLiteral("m_recMidindx"), v.m_recMidindx},
        {QStringLiteral("tile_url"), FromUtf8(tiles_.urlTemplate)},
        {QStringLiteral("tile_attribution"), FromUtf8(tiles_.attribution)},
        {QStringLiteral("tile_notice"), FromUtf8(LoadLangString(kTextMapTilesUnavailable))},
    };
    // The JSON writer quotes and escapes the strings, so a status or notice containing quotes can
    // stand in the script as it is.
    const QString json = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
    RunScript(QStringLiteral("MapPage.setValues(%1);").arg(json));
}

void CGoogleMapDlg::RunScript(const QString& script) {
    // Checked here as well because CallScript arrives without passing PushValues. The script runs
    // asynchronously and its result is not awaited.
    if (loaded_ && ShowsOwnPage()) view_->page()->runJavaScript(script);
}

// ---- The page's questions --------------------------------------------------

bool CGoogleMapDlg::AcceptCall(const char* method) {
    if (ShowsOwnPage()) return true;
    const QUrl caller = view_->url();
    DebugTrace("CGoogleMapDlg::%s refused for %s\n", method, caller.toDisplayString().toUtf8().constData());
    emit BridgeRefused(QString::fromLatin1(method), caller);
    return false;
}

MapGroupPosition CGoogleMapDlg::GroupPosition() const {
    return LocateMapGroup(data_.FileTable(), data_.CurrentGroup(), data_.CurrentRecording());
}

QVariantList CGoogleMapDlg::GetGPSData() {
    // Table and group are read once, so the position, the request and the track built below all
    // describe the same moment.
    const std::span<const FileTableEntry> table = data_.FileTable();
    const int group = data_.CurrentGroup();
    const MapGroupPosition position = LocateMapGroup(table, group, data_.CurrentRecording());
    state_.GetrecMidindx(position);
    // A request that still matches the table and group is reused, finished or not, so repeated
    // calls from the page do not ask for the samples again.
    if (!request_ || !request_->Matches(table, group)) StartTrackRequest(table, group);
    // Tested after the start because the data source may answer before RequestRecordingGps
    // returns. For a group of three recordings answered later, this call returns an empty list;
    // the third answer makes OnRecordingGps call Createline, and the page's next question gets the
    // whole track.
    if (!request_->Complete()) {
        trackWanted_ = true;
        return {};
    }
    const MapTrack track = BuildMapTrack(request_->Group(), position.recMidindx);
    TraceMapTrack(track);
    return ToVariantList(TrackArray(track));
}

QString CGoogleMapDlg::GetJpgNum() { return FromUtf8(state_.GetJpgNum()); }

QString CGoogleMapDlg::GetrecMidindx() { return FromUtf8(state_.GetrecMidindx(GroupPosition())); }

void CGoogleMapDlg::DebugView(const QString& text) {
    DebugTrace("%s\n", text.toUtf8().constData());
    emit DebugViewText(text);
}

void CGoogleMapDlg::StartTrackRequest(std::span<const FileTableEntry> table, int group) {
    request_ = std::make_unique<MapTrackRequest>(table, group);
    // A wish noted for the previous request must not trigger a redraw for this one.
    trackWanted_ = false;
    // Raised before the first request goes out, so answers to the old request no longer match,
    // while immediate answers to this one do.
    const uint64_t serial = ++requestSerial_;
    const std::vector<int> recordings = request_->Recordings();
    for (const int position : recordings) {
        // The callback holds a QPointer and not `this`, since an answer may arrive after the
        // window was deleted. The file-table position travels along because answers can come in
        // any order.
        data_.RequestRecordingGps(
            position, [window = QPointer<CGoogleMapDlg>(this), serial, position](std::vector<GpsValEntry> samples) {
                if (window) window->OnRecordingGps(serial, position, std::move(samples));
            });
    }
}

void CGoogleMapDlg::OnRecordingGps(uint64_t serial, int position, std::vector<GpsValEntry> samples) {
    // After a change of group from serial 3 to 4, a late answer carrying 3 ends here and cannot
    // mix its samples into the new track.
    if (serial != requestSerial_ || !request_) return;
    request_->Answer(position, std::move(samples));
    // If all answers arrive during StartTrackRequest, trackWanted_ is still false and no redraw is
    // needed: GetGPSData returns the full track itself.
    if (request_->Complete() && trackWanted_) {
        trackWanted_ = false;
        CallScript(QStringLiteral("Createline"));
    }
}

// ---- Input --------------------------------------------------------------------

void CGoogleMapDlg::PostToOwner(uint32_t message, int64_t value) {
    // Posting lets the owner delete the window after the current event handler has returned. An
    // owner that is null or already destroyed gets nothing.
    if (owner_) QCoreApplication::postEvent(owner_, new EngineEvent(message, value, nullptr));
}

// True means the event is used up and must not be handled further; callers pass on the rest.
bool CGoogleMapDlg::HandleInput(QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        PostToOwner(UM_DOCK_TOGGLE, kDialogId);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            PostToOwner(UM_MAP_CLOSE, 0);
            return true;
        }
    }
    return false;
}

// The page is drawn by a child widget the view makes when it needs one; its
// keys and clicks are watched there.
void CGoogleMapDlg::WatchViewChildren() {
    // Installing the filter again on the same child does not double it: Qt keeps one entry per
    // filter object.
    for (QObject* child : view_->children())
        if (child->isWidgetType()) child->installEventFilter(this);
}

bool CGoogleMapDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::ChildAdded) {
            // The child may still be under construction when this event arrives, so only its
            // QObject side and its widget type are used.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) child->installEventFilter(this);
        }
        // The view's own events are passed on without HandleInput; input is taken from its child
        // widgets below.
        return QWidget::eventFilter(watched, event);
    }
    // Returning true keeps the event from the page, so Escape, Enter and double-clicks never reach
    // its script.
    if (watched->parent() == view_ && HandleInput(event)) return true;
    return QWidget::eventFilter(watched, event);
}

// Serves keys that arrive while the window itself has the focus and not the view's child.
void CGoogleMapDlg::keyPressEvent(QKeyEvent* event) {
    if (!HandleInput(event)) QWidget::keyPressEvent(event);
}

void CGoogleMapDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!HandleInput(event)) QWidget::mouseDoubleClickEvent(event);
}

void CGoogleMapDlg::closeEvent(QCloseEvent* event) {
    // Without an owner nobody would answer the message, so the window closes in the usual Qt way.
    if (!owner_) {
        QWidget::closeEvent(event);
        return;
    }
    // The owner closes the window: it has to forget it and re-run its layout.
    event->ignore();
    PostToOwner(UM_MAP_CLOSE, 0);
}

#include "MapWindow.moc"
