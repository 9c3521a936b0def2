// CGoogleMapDlg: the map window (dialog 165, caption "Google Map"). It
// follows the car on a web map while a recording plays: the world page
// (page 0) draws the recording group's track in red, the part played so far
// in blue and a marker at the car's place; the mainland-China page (page 1)
// shows the marker on tiles drawn in GCJ-02 coordinates. Both pages are
// built into the program (qrc:/map/, with Leaflet) and refresh every 2 s.
//
// Two ways between the window and its page:
//   - the window writes the page's hidden inputs (MapPageState's values,
//     plus the tile server and the notice text) after every change;
//   - the page's script calls the window's methods JS2C_GetGPSData,
//     JS2C_GetJpgNum, JS2C_GetrecMidindx and DebugView (the object
//     "external" of Qt's web channel).
// Both work only while the window shows its own page: a page from anywhere
// else (the user followed a link) neither gets the car's position nor can
// call the window, and the next GPS sample loads the window's page again.
//
// The track comes from the engine, which reads the GPS samples of each
// recording of the group on request and answers later (MapDataSource): the
// first JS2C_GetGPSData of a group answers an empty track and starts the
// request; when the last answer is in, the window has the page draw the
// track again (Createline), and every later call answers at once.
//
// The main window creates the window for a page (ReadMapWindowConfig),
// places it docked or floating, passes every GPS sample (OnGpsSample) and
// sets the states (Ready, Pause, Stop, SetMark); it calls
// CallScript("Createline") when the group changes. The window tells its
// owner, as EngineEvents: UM_MAP_CLOSE when the user closes it (the close
// button of the floating window, Esc, Enter), UM_DOCK_TOGGLE with 165 on a
// double-click. The owner then closes it (deletes it) or docks/undocks it;
// the window never does either itself. A floating window has a caption and
// a close button but a fixed size, as the layout gives it.
//
// Everything runs on the window's thread.
#pragma once

#include "VideoCtx/GpsValEntry.h"
#include "app/SettingsFile.h"
#include "frontend/MapPageState.h"
#include "frontend/MapServices.h"
#include "frontend/MapTrack.h"
#include "frontend/RecordingTable.h"

#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class MapWindowBridge;
class QWebChannel;
class QWebEngineView;

// What the map window needs to know about the player. The main window
// implements it with its file table and the engine.
class MapDataSource {
public:
    virtual ~MapDataSource() = default;

    // The file table of the open source, in play order (empty without one).
    // The window reads it at once and keeps nothing of it.
    virtual std::span<const FileTableEntry> FileTable() const = 0;
    // The current group's number (the group list's selection); -1: none.
    virtual int CurrentGroup() const = 0;
    // The playing recording's 1-based table number; 0: none.
    virtual int CurrentRecording() const = 0;

    // Asks for the GPS samples of file-table position `position`. `answer`
    // runs on the window's thread with them (empty when the recording has
    // none or cannot be read): later, or before the call returns. The
    // window ignores answers that come after it is gone or that belong to a
    // group it no longer shows.
    using GpsAnswer = std::function<void(std::vector<GpsValEntry>)>;
    virtual void RequestRecordingGps(int position, GpsAnswer answer) = 0;
};

struct MapWindowConfig {
    int page = kWorldMapPage;  // kWorldMapPage or kChinaMapPage
    int showInfo = 0;          // the GoogleMap/ShowInfo setting
    int language = 0;          // the user's default language
    MapTileSource tiles;       // no template: no tiles, the notice shows
};

// The window's configuration for page `page`: ShowInfo (default 0) and the
// tile server from the settings file, the language of the user's locale.
MapWindowConfig ReadMapWindowConfig(const SettingsFile& settings, int page);

class CGoogleMapDlg final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 165;

    // Loads the page of `config.page`. The window is hidden and neither
    // docked nor floating until the owner places it. `owner` (may be null)
    // receives the window's messages; `data` must outlive the window.
    CGoogleMapDlg(QObject* owner, MapDataSource& data, const MapWindowConfig& config, QWidget* parent = nullptr);
    ~CGoogleMapDlg() override;

    int Page() const { return state_.Page(); }

    // ---- The main window's operations ----------------------------------
    // Position 0, valid 1, "ready".
    void Ready();
    void Pause();
    void Stop();
    void SetMark();
    // A GPS sample of the playing recording with the main window's GPS-info
    // flag. While another page is shown, loads the window's page instead.
    void OnGpsSample(const GpsValEntry& sample, int showInfo);
    // Calls the page's script function `function` (a plain name such as
    // "Createline"); nothing when the page has no such function.
    void CallScript(const QString& function);
    // The caption and the page's notice in the current language.
    void ApplyLanguage();

    // ---- Placement (the main window's layout decides) --------------------
    // A child of `host` at `rect` (host coordinates), without caption.
    void ShowDocked(QWidget* host, const QRect& rect);
    // A captioned window of its own, kept above `host`, whose client area
    // is `clientRect` on the screen; the user cannot resize it.
    void ShowFloating(QWidget* host, const QRect& clientRect);
    bool IsDocked() const { return docked_; }

    // ---- What the window holds (tests, diagnosis) -------------------------
    const MapPageState::Values& Bound() const { return state_.Bound(); }
    const MapTileSource& Tiles() const { return tiles_; }
    QWebEngineView* View() const { return view_; }
    // Whether the view shows the window's own page.
    bool ShowsOwnPage() const;
    // The address of page `page` in the program's resources.
    static QUrl PageUrl(int page);

signals:
    // The view finished loading a page: true when it is the window's own
    // page and it got its values.
    void PageLoaded(bool ok);
    // A page that is not the window's called `method`; it got nothing.
    void BridgeRefused(const QString& method, const QUrl& caller);
    // A text the page wrote through DebugView.
    void DebugViewText(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MapWindowBridge;

    void LoadPage();
    void OnLoadFinished(bool ok);
    // Writes the values into the page's inputs (own page only).
    void PushValues();
    void RunScript(const QString& script);
    // Whether a call from the page may be answered; reports it when not.
    bool AcceptCall(const char* method);
    MapGroupPosition GroupPosition() const;

    // The page's questions.
    QVariantList GetGPSData();
    QString GetJpgNum();
    QString GetrecMidindx();
    void DebugView(const QString& text);

    void StartTrackRequest(std::span<const FileTableEntry> table, int group);
    void OnRecordingGps(uint64_t serial, int position, std::vector<GpsValEntry> samples);

    // Key and mouse events of the page's view and of the window itself.
    bool HandleInput(QEvent* event);
    void PostToOwner(uint32_t message, int64_t value);
    void WatchViewChildren();

    QPointer<QObject> owner_;
    MapDataSource& data_;
    MapPageState state_;
    MapTileSource tiles_;
    QWebEngineView* view_ = nullptr;
    QWebChannel* channel_ = nullptr;
    MapWindowBridge* bridge_ = nullptr;
    bool loaded_ = false;          // the own page has loaded and can take values
    bool loadingOwnPage_ = false;  // the own page was asked for and the view has no address yet
    bool docked_ = false;

    std::unique_ptr<MapTrackRequest> request_;
    uint64_t requestSerial_ = 0;
    bool trackWanted_ = false;  // the page got an empty track while the request was running
};
