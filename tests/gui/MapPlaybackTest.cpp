// The map window beside a recording that plays through the real engine, on
// an X server (run under xvfb-run): two simulator recordings of one group
// along the city drive through Taipei, played through the engine; a plain
// host window stands in for the main window (video view, file table, the
// engine's messages, the map docked at its right). Checked through the
// page's script state: the group's whole track is drawn and the marker moves
// as the frames advance; closing, docking and undocking through the window's
// messages; without a tile server the track and marker still draw and the
// notice shows. Screenshots: build/screenshots/map_window/*.png.
#include "GuiEngineRig.h"
#include "MapTestSupport.h"

#include "app/Language.h"
#include "app/MessageTarget.h"
#include "frontend/RecordingTable.h"
#include "gui/core/EngineEvents.h"
#include "gui/core/VideoView.h"
#include "gui/dialogs/MapWindow.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <map>

using map_test::Js;
using map_test::PageState;
using map_test::TestConfig;

namespace {

using gui_test::kFps;
constexpr int kSeconds = 12;  // per recording

// Stands in for the main window: the video view at its left, the map at
// its right, the file table, and the engine's and the map's messages.
class HostWindow final : public QWidget, public MapDataSource {
public:
    static constexpr QRect kDockedMap{340, 8, 300, 300};
    static constexpr QRect kFloatingMap{700, 60, 300, 300};

    HostWindow() {
        setWindowTitle(QStringLiteral("Host"));
        setStyleSheet(QStringLiteral("background: #202830;"));
        view = new VideoView(this);
        view->setGeometry(8, 8, 320, 240);
        setGeometry(40, 40, 648, 316);
    }

    void SetTable(RecordingTable table) { table_ = std::move(table); }

    void OpenMap(const MapWindowConfig& config) {
        map = std::make_unique<CGoogleMapDlg>(this, *this, config, this);
        docked = true;
        PlaceMap();
    }
    void PlaceMap() {
        if (docked) {
            map->ShowDocked(this, kDockedMap);
        } else {
            map->ShowFloating(this, kFloatingMap);
        }
    }

    std::span<const FileTableEntry> FileTable() const override { return table_.Entries(); }
    int CurrentGroup() const override {
        return current > 0 && current <= table_.Size() ? table_.Entry(current - 1).groupNumber : -1;
    }
    int CurrentRecording() const override { return current; }
    // As the main window asks the engine: the samples come with the
    // operation's UM_ENGINE_DONE.
    void RequestRecordingGps(int position, GpsAnswer answer) override {
        ++gpsRequests;
        gpsAnswers_[engine->LoadGpsSamples(position, 1).Serial()] = std::move(answer);
    }

    VideoView* view = nullptr;
    PlayerEngine* engine = nullptr;
    std::unique_ptr<CGoogleMapDlg> map;
    bool docked = true;
    int current = 0;
    int gpsSamples = 0;
    int gpsRequests = 0;
    int mapCloses = 0;

protected:
    bool event(QEvent* event) override {
        if (!EngineEvent::IsEventType(static_cast<uint32_t>(event->type()))) return QWidget::event(event);
        auto* message = static_cast<EngineEvent*>(event);
        switch (message->Message()) {
        case UM_ENGINE_DONE:
            if (const auto* done = message->PayloadAs<EngineDone>(); done && gpsAnswers_.contains(done->serial)) {
                const auto* samples = done->Get<std::vector<GpsValEntry>>();
                gpsAnswers_[done->serial](samples ? *samples : std::vector<GpsValEntry>{});
                gpsAnswers_.erase(done->serial);
            }
            break;
        case UM_PLAY_NEXT:
            current = static_cast<int>(message->Value()) + 1;
            if (map) map->CallScript(QStringLiteral("Createline"));
            break;
        case UM_GPS_SAMPLE:
            ++gpsSamples;
            if (const GpsValEntry* sample = message->PayloadAs<GpsValEntry>(); sample && map)
                map->OnGpsSample(*sample, 1);
            break;
        case UM_MAP_CLOSE:
            ++mapCloses;
            map.reset();
            break;
        case UM_DOCK_TOGGLE:
            if (map && message->Value() == CGoogleMapDlg::kDialogId) {
                docked = !docked;
                PlaceMap();
            }
            break;
        default:
            break;
        }
        return true;
    }

private:
    RecordingTable table_;
    std::map<uint64_t, GpsAnswer> gpsAnswers_;  // by the serial of the engine's operation
};

// Saves the screen area of `area` as a PNG with ffmpeg's X11 grabber.
bool Screenshot(const QRect& area, const QString& name) {
    const QString folder = QStringLiteral(ORB_BINARY_DIR "/screenshots/map_window");
    QDir().mkpath(folder);
    const QString file = folder + "/" + name + ".png";
    QFile::remove(file);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-f", "x11grab", "-video_size",
                  QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), "-i",
                  QStringLiteral("%1+%2,%3").arg(qEnvironmentVariable("DISPLAY")).arg(area.x()).arg(area.y()),
                  "-frames:v", "1", "-y", file});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg:" << ffmpeg.readAllStandardError();
        return false;
    }
    qInfo() << "screenshot" << file;
    return QFile::exists(file);
}

}  // namespace

class MapPlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X server (xvfb-run)");
        g_LanguageID = kLangEnglish;

        // One group of two recordings back to back along the city drive; the
        // first has no fix for its first two seconds.
        std::vector<std::string> paths;
        for (int k = 0; k < 2; ++k) {
            gui_test::DriveSpec drive;
            drive.seconds = kSeconds;
            drive.noFixSeconds = k == 0 ? 2 : 0;
            drive.brakingAt = 60 - k * kSeconds;  // the second goes on where the first ends
            drive.start = {2024, 5, 14, 17, 50, k * kSeconds};
            paths.push_back(dir_.File("drive" + std::to_string(k) + ".avi"));
            gui_test::WriteDriveRecording(paths.back(), drive);
        }
        host_ = std::make_unique<HostWindow>();
        engine_ = std::make_unique<gui_test::EngineRig>(*host_, host_->view);
        host_->engine = &engine_->Engine();
        QCOMPARE(engine_->Load(paths), 2);
        host_->SetTable(RecordingTable(engine_->Recordings()));
        QCOMPARE(host_->FileTable()[1].groupNumber, 0);
        host_->show();
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));

        // The model's track from the engine's samples of each recording.
        std::vector<MapRecordingGps> group;
        for (int k = 0; k < 2; ++k) {
            MapRecordingGps recording{host_->FileTable()[static_cast<size_t>(k)].frames, {}};
            recording.samples = engine_->GpsSamples(k);
            QVERIFY(!recording.samples.empty());
            group.push_back(std::move(recording));
        }
        modelTrack_ = BuildMapTrack(group, 1);
        QCOMPARE(modelTrack_.points.size(), size_t{2 * kSeconds - 2});

        std::vector<std::pair<double, double>> places = {{25.051871, 121.528403}};
        for (const MapTrackPoint& point : modelTrack_.points) places.emplace_back(point.latitude, point.longitude);
        tiles_ = std::make_unique<map_test::TileServer>(places, 16, 2);
        QVERIFY(tiles_->Start());
    }

    void cleanupTestCase() {
        engine_.reset();
        host_.reset();
    }

    void trackIsDrawnAndMarkerMovesWhilePlaying() {
        host_->OpenMap(TestConfig(kWorldMapPage, tiles_->UrlTemplate()));
        CGoogleMapDlg& map = *host_->map;
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        map.Ready();
        StartPlaying();

        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("drawn").toBool(), 30000);
        QCOMPARE(PageState(map).value("points").toInt(), static_cast<int>(modelTrack_.points.size()));

        // Two refreshes of the page with the frames moving on between them.
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt() > 0, 30000);
        const QVariantMap first = PageState(map);
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt() > first.value("markerFrame").toInt(),
                                 30000);
        const QVariantMap later = PageState(map);
        QVERIFY(later.value("marker") != first.value("marker"));
        QVERIFY(later.value("played").toInt() >= first.value("played").toInt());
        QVERIFY(later.value("played").toInt() > 1);
        QCOMPARE(later.value("tilesUnavailable").toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(
            Js(map.View()->page(), QStringLiteral("document.querySelectorAll('img.leaflet-tile-loaded').length"))
                    .toInt() >= 4,
            30000);
        QVERIFY(host_->view->PresentedCount() > 0);

        // Into the group's second recording: its frames count on from the
        // first one's, so the marker goes on along the same track.
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt() > kFps * kSeconds + kFps, 60000);
        QVERIFY(PageState(map).value("played").toInt() > kSeconds + 1);
        QVERIFY(Screenshot(host_->frameGeometry(), QStringLiteral("online_docked")));
    }

    void dockingUndockingAndClosingThroughTheWindowsMessages() {
        if (!host_->map) host_->OpenMap(TestConfig(kWorldMapPage, tiles_->UrlTemplate()));
        CGoogleMapDlg* map = host_->map.get();
        QTRY_VERIFY_WITH_TIMEOUT(PageState(*map).value("started").toBool(), 30000);
        StartPlaying();
        QTRY_VERIFY(map->View()->focusProxy() != nullptr);

        QTest::mouseDClick(map->View()->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
        QTRY_VERIFY(!map->IsDocked());
        QVERIFY(QTest::qWaitForWindowExposed(map));
        QCOMPARE(map->geometry(), HostWindow::kFloatingMap);
        const int frame = PageState(*map).value("markerFrame").toInt();
        QTRY_VERIFY_WITH_TIMEOUT(PageState(*map).value("markerFrame").toInt() != frame, 30000);
        QVERIFY(Screenshot(host_->frameGeometry().united(map->frameGeometry()), QStringLiteral("floating")));

        QTest::mouseDClick(map->View()->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
        QTRY_VERIFY(map->IsDocked());
        QCOMPARE(map->parentWidget(), host_.get());
        QCOMPARE(map->geometry(), HostWindow::kDockedMap);

        // Closing: the owner is told and deletes the window while the
        // engine keeps playing and posting samples.
        const int closes = host_->mapCloses;
        map->close();
        QTRY_VERIFY(!host_->map);
        QCOMPARE(host_->mapCloses, closes + 1);
        const int samples = host_->gpsSamples;
        QTRY_VERIFY_WITH_TIMEOUT(host_->gpsSamples > samples + 5, 30000);
    }

    void withoutTilesTheTrackAndMarkerStillDraw() {
        host_->OpenMap(TestConfig(kWorldMapPage, map_test::AddressWithoutServer() + "{z}/{x}/{y}.png"));
        CGoogleMapDlg& map = *host_->map;
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        map.Ready();
        StartPlaying();
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("noticeShown").toBool(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("drawn").toBool(), 30000);
        QCOMPARE(PageState(map).value("points").toInt(), static_cast<int>(modelTrack_.points.size()));
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("played").toInt() > 1, 30000);
        QVERIFY(Screenshot(host_->frameGeometry(), QStringLiteral("offline_docked")));
    }

private:
    // Plays the group from its first recording.
    void StartPlaying() {
        engine_->Stop();
        host_->current = 1;
        QVERIFY(engine_->PlayIndex(0));
        engine_->Play();
    }

    orb_test::ScratchDir dir_;
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<gui_test::EngineRig> engine_;
    std::unique_ptr<map_test::TileServer> tiles_;
    MapTrack modelTrack_;
};

ORB_MAP_TEST_MAIN(MapPlaybackTest)

#include "MapPlaybackTest.moc"
