// The map window beside a recording that plays through the real engine, on
// an X server (run under xvfb-run): a simulator card with two recordings of
// one group driving through Taipei; a plain host window stands in for the
// main window (video view, file table, the engine's messages, the map
// docked at its right). Checked through the page's script state: the
// group's whole track is drawn and the marker moves as the frames advance;
// closing, docking and undocking through the window's messages; without a
// tile server the track and marker still draw and the notice shows.
// Screenshots: build/screenshots/map_window/*.png.
// The simulator before any Qt header: its card options have a field that
// Qt's "slots" keyword would hide.
#include "mkcard/Card.h"

#include "MapTestSupport.h"

#include "frontend/FrontendTestSupport.h"

#include "app/Language.h"
#include "app/MessageTarget.h"
#include "audio/AudioOutput.h"
#include "audio/SdlPcmDevice.h"
#include "frontend/FacadeApi.h"
#include "frontend/KVCtrl.h"
#include "frontend/RecordingTable.h"
#include "gui/EngineEvents.h"
#include "gui/VideoView.h"
#include "gui/dialogs/MapWindow.h"
#include "storage/QDiskSystem.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <filesystem>

using map_test::Js;
using map_test::PageState;
using map_test::TestConfig;

namespace {

constexpr int kFps = 15;
constexpr int kSeconds = 12;  // per recording
// An L-shaped drive near the map's start place, at 60 km/h.
const std::vector<mkcard::GeoPoint> kRoute = {{25.0500, 121.5270}, {25.0500, 121.5290}, {25.0530, 121.5290}};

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
    void RequestRecordingGps(int position, GpsAnswer answer) override {
        ++gpsRequests;
        QTimer::singleShot(0, this, [position, answer] {
            std::vector<GpsValEntry> samples;
            facade::GetGpsSamples(*facade::Player(), samples, position, 1);
            answer(std::move(samples));
        });
    }

    VideoView* view = nullptr;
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
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_LanguageID = kLangEnglish;
        QVERIFY(audio_.CreateDevice(OpenSdlPcmDevice()));

        // Slots 1 and 2: one group of two recordings back to back, one GPS
        // fix a second along the route.
        const std::string image = dir_.File("card.img");
        mkcard::Card card = mkcard::Card::create(image, 3);
        const mkcard::Route route(kRoute, {{0, 60}});
        for (int slot = 1; slot <= 2; ++slot) {
            mkcard::RecordingSpec spec;
            spec.fps = kFps;
            spec.frames = kFps * kSeconds;
            spec.size = {320, 240};
            spec.movieListSize = 0;
            spec.start = {2024, 5, 14, 9, 0, kSeconds * (slot - 1)};
            spec.gps = mkcard::gpsSamplesAlong(route, kSeconds * (slot - 1), spec.start, kFps, kSeconds,
                                               {mkcard::GpsStatus::A});
            card.writeRecording(slot, spec);
        }
        catalogue_ = std::make_unique<DeviceCatalogue>(frontend_test::EmptySystem(dir_));
        const int disk = catalogue_->RegisterImage(image);
        QVERIFY(disk >= 0);
        reader_ = std::make_unique<QDiskSystem>(*catalogue_);

        host_ = std::make_unique<HostWindow>();
        target_ = std::make_unique<QtMessageTarget>(host_.get());
        facade_ = std::make_unique<KVCtrl>(*catalogue_, *reader_, audio_);
        facade_->SetMainWindow(target_.get());
        facade_->SetViewWindows(host_->view, nullptr);
        player_ = facade::CreatePlayer(*facade_);
        QVERIFY(player_ != nullptr);
        QCOMPARE(facade::OpenCard(catalogue_->Entry(disk)->driveKey, ""), 0);
        player_->SetSourceKind(MediaPlayCtrl::kSourceCard);
        QCOMPARE(player_->LoadFileList(std::string()), 2);
        host_->SetTable(RecordingTable(player_->FileInfos()));
        host_->show();
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));

        // The model's track from the engine's samples of each recording.
        std::vector<MapRecordingGps> group;
        for (int k = 0; k < 2; ++k) {
            MapRecordingGps recording{host_->FileTable()[static_cast<size_t>(k)].frames, {}};
            QVERIFY(facade::GetGpsSamples(*player_, recording.samples, k, 1));
            group.push_back(std::move(recording));
        }
        modelTrack_ = BuildMapTrack(group, 1);
        QCOMPARE(modelTrack_.points.size(), size_t{2 * kSeconds});

        tiles_ = std::make_unique<map_test::TileServer>(
            std::vector<std::pair<double, double>>{{25.051871, 121.528403}, {25.0500, 121.5270}, {25.0530, 121.5290}},
            16, 2);
        QVERIFY(tiles_->Start());
    }

    void cleanupTestCase() {
        if (player_) player_->Stop();
        facade::DeleteFacade(std::move(facade_));
        if (reader_) reader_->Reset();
        target_.reset();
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
        player_->Stop();
        host_->current = 1;
        QCOMPARE(player_->PlayIndex(0), 0);
        player_->Play();
    }

    orb_test::ScratchDir dir_;
    AudioOutput audio_;
    std::unique_ptr<DeviceCatalogue> catalogue_;
    std::unique_ptr<QDiskSystem> reader_;
    std::unique_ptr<KVCtrl> facade_;
    MediaPlayCtrl* player_ = nullptr;
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<QtMessageTarget> target_;
    std::unique_ptr<map_test::TileServer> tiles_;
    MapTrack modelTrack_;
};

ORB_MAP_TEST_MAIN(MapPlaybackTest)

#include "MapPlaybackTest.moc"
