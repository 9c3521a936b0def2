// The map window on Qt's offscreen platform: the page's questions answered
// through the track and page models, the values written into the page, the
// marker following the samples, refusal of pages that are not the
// window's, the window's messages to its owner, docking, the tile notice,
// the China page's shift, and the on-line check.
#include "MapTestSupport.h"

#include "app/Language.h"
#include "app/MessageTarget.h"
#include "app/StringCatalogue.h"
#include "frontend/Gcj02.h"
#include "gui/dialogs/MapSiteCheck.h"
#include "gui/dialogs/MapWindow.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <map>

using map_test::Js;
using map_test::PageState;
using map_test::TestConfig;

namespace {

// The 1 marks the fix as valid: valuesAreWrittenIntoThePage passes 0 there and expects map_valid
// to become 0. The last two values are the same for each fix.
GpsValEntry Fix(int frame, double latitude, double longitude) {
    return GpsValEntry{frame, 1, latitude, longitude, 42.0, 90.0};
}

// Group 0: recordings 0 and 1 (150 frames each), a fix every 15 frames
// heading north, with one sample of recording 1 0.05 degrees off its
// neighbours; group 1: recording 2 without GPS.
class FakeMapData final : public MapDataSource {
public:
    FakeMapData() {
        table.resize(3);
        const int groups[] = {0, 0, 1};
        for (size_t k = 0; k < table.size(); ++k) {
            table[k].groupNumber = groups[k];
            table[k].frames = 150;
            table[k].slot = static_cast<uint8_t>(k + 1);
            table[k].startTime = 1715677200 + 10 * static_cast<int64_t>(k);
        }
        // Ten fixes for each of the two recordings, at frames 0 to 135. Recording 2 gets no entry
        // in samples, which is how it stands for one without GPS.
        for (int recording = 0; recording < 2; ++recording)
            for (int frame = 0; frame < 150; frame += 15)
                samples[recording].push_back(Fix(frame, Latitude(recording, frame), 121.53));
        // Index 2 is frame 30 of recording 1, frame 180 over the group. It is the point the track
        // drops, so 20 fixes make 19 points.
        samples[1][2].latitude += 0.05;
    }

    // Rises by 0.0001 degrees per fix and runs on across the recordings: recording 0 ends at
    // 25.0409 and recording 1 starts at 25.0410. Latitude(1, 60) is 25.04 + 0.0001 * 210 / 15 =
    // 25.0414.
    static double Latitude(int recording, int frame) { return 25.04 + 0.0001 * (recording * 150 + frame) / 15; }

    // The group's recordings in the form BuildMapTrack takes, so a test can work out the expected
    // track apart from the window.
    std::vector<MapRecordingGps> Group() const { return {{150, samples.at(0)}, {150, samples.at(1)}}; }

    std::span<const FileTableEntry> FileTable() const override { return table; }
    int CurrentGroup() const override { return group; }
    int CurrentRecording() const override { return current; }
    // Never answers inside the call: the answer is either held for ReleaseAnswers or sent from the
    // event loop. A position without samples is answered with an empty list. The position counts
    // from 0, while current counts from 1.
    void RequestRecordingGps(int position, GpsAnswer answer) override {
        ++requests;
        std::vector<GpsValEntry> found = samples.count(position) ? samples.at(position) : std::vector<GpsValEntry>{};
        if (holdAnswers) {
            held.emplace_back(std::move(answer), std::move(found));
        } else {
            // Both are copied into the lambda, since the locals are gone when the timer fires.
            QTimer::singleShot(0, [answer, found] { answer(found); });
        }
    }
    void ReleaseAnswers() {
        // Answers run in the order of the requests. The list is walked in place, so no answer may
        // add to held during the loop.
        for (auto& [answer, found] : held) answer(found);
        held.clear();
    }

    std::vector<FileTableEntry> table;
    std::map<int, std::vector<GpsValEntry>> samples;
    int group = 0;
    int current = 2;  // recording 1, the group's second
    bool holdAnswers = false;
    int requests = 0;
    std::vector<std::pair<GpsAnswer, std::vector<GpsValEntry>>> held;
};

QString Input(CGoogleMapDlg& map, const char* name) {
    return Js(map.View()->page(), QStringLiteral("document.getElementById('%1').value").arg(QLatin1String(name)))
        .toString();
}

// Calls a method of the window from the page and gives its answer.
QVariant CallFromPage(CGoogleMapDlg& map, const QString& method) {
    QWebEnginePage* page = map.View()->page();
    // The old answer is cleared first, so that one left by an earlier call cannot pass for this
    // one.
    Js(page, QStringLiteral("window.answer = undefined; MapPage.call('%1', [], function (a) { window.answer = a; });")
                 .arg(method));
    QVariant answer;
    const bool answered = QTest::qWaitFor([&] {
        // The answer is wrapped in a list of one element, which keeps an empty or null answer
        // apart from 'pending'.
        answer = Js(page, QStringLiteral("window.answer === undefined ? 'pending' : [window.answer]"));
        return answer.toString() != QStringLiteral("pending");
    });
    return answered ? answer.toList().value(0) : QVariant(QStringLiteral("no answer"));
}

// Expects [latitude, longitude]. A marker the page does not have yet gives an empty list and so
// false, which lets callers poll with it.
bool Near(const QVariant& point, double latitude, double longitude) {
    const QVariantList at = point.toList();
    return at.size() == 2 && std::fabs(at[0].toDouble() - latitude) < 1e-9 &&
           std::fabs(at[1].toDouble() - longitude) < 1e-9;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first. Tests that
// open a map window make their own data and window, with the data declared first so that it
// outlives the window; only the language and the two addresses are shared.
class MapWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        g_LanguageID = kLangEnglish;
        // Worked out once for the run. Tile requests to this address fail on this computer, so the
        // tests need no outside network.
        noServer_ = map_test::AddressWithoutServer();
        noTiles_ = noServer_ + "{z}/{x}/{y}.png";
    }

    void bridgeAnswersThroughTheTrackModels() {
        FakeMapData data;
        // Set before the window exists, so that a question from the page itself cannot be answered
        // before the empty track has been seen.
        data.holdAnswers = true;
        CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, noTiles_));
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);

        // The first question starts reading the group; the page gets an
        // empty track meanwhile and is asked to draw again afterwards.
        QCOMPARE(CallFromPage(map, "JS2C_GetGPSData").toList().size(), 0);
        // One request for each recording of group 0. Further questions while the answers are held
        // must not add to them.
        QCOMPARE(data.requests, 2);
        QCOMPARE(map.Bound().m_recMidindx, 2);
        data.ReleaseAnswers();

        // The expected track is built straight from the same samples and compared with what
        // reaches the page through the window.
        const MapTrack track = BuildMapTrack(data.Group(), 2);
        QCOMPARE(track.points.size(), size_t{19});  // one outlier dropped
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("drawn").toBool(), 20000);
        QCOMPARE(PageState(map).value("points").toInt(), 19);

        const QVariantList answer = CallFromPage(map, "JS2C_GetGPSData").toList();
        const std::vector<TrackValue> expected = TrackArray(track);
        QCOMPARE(answer.size(), qsizetype(expected.size()));
        for (size_t k = 0; k < expected.size(); ++k) {
            // Track values may be of different number types, while script numbers carry no such
            // difference, so both sides are compared as double.
            const double want = std::visit([](auto v) { return static_cast<double>(v); }, expected[k]);
            QCOMPARE(answer[static_cast<qsizetype>(k)].toDouble(), want);
        }
        // Recording 0 fills indexes 0 to 9, so recording 1 starts at index 10. The index of the
        // marker is the last element of the array, after the points.
        QCOMPARE(answer.last().toInt(), 10);  // the marker starts at the playing recording's first point
        QCOMPARE(data.requests, 2);           // the same group is read once

        QCOMPARE(CallFromPage(map, "JS2C_GetrecMidindx").toString(), QStringLiteral("2"));
        map.OnGpsSample(Fix(30, 25.05, 121.53), 1);
        // Frame 30 of the group's second recording is 150 + 30 = 180 over the group. The answer
        // reaches the page as text.
        QCOMPARE(CallFromPage(map, "JS2C_GetJpgNum").toString(), QStringLiteral("180"));

        QSignalSpy debug(&map, &CGoogleMapDlg::DebugViewText);
        Js(map.View()->page(), QStringLiteral("MapPage.debugView('hello from the page')"));
        // The text crosses the web channel, so it may arrive after Js has returned.
        QTRY_VERIFY(debug.contains(QVariantList{QStringLiteral("hello from the page")}));

        // Another group: read anew; a group without GPS gives nothing.
        data.holdAnswers = false;
        data.group = 1;
        data.current = 3;
        // The first question after the change of group only starts the read and gets an empty
        // list, as at the start.
        QCOMPARE(CallFromPage(map, "JS2C_GetGPSData").toList().size(), 0);
        // Group 1 has a single recording, so the two requests from before become three.
        QTRY_COMPARE(data.requests, 3);
        // Once the read is done the array holds just its closing marker index, 0, with no points
        // before it. That differs from the empty list given while the read is still running.
        QCOMPARE(CallFromPage(map, "JS2C_GetGPSData").toList(), (QVariantList{0}));
    }

    void valuesAreWrittenIntoThePage() {
        FakeMapData data;
        CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, noTiles_));
        QSignalSpy loaded(&map, &CGoogleMapDlg::PageLoaded);
        // Samples while the page loads are kept for it and do not start the
        // load again.
        QVERIFY(map.ShowsOwnPage());
        // The event loop has not run since the window was made, so this sample surely comes before
        // the end of the load.
        map.OnGpsSample(Fix(0, 25.0411, 121.53), 1);
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().first().toBool(), true);
        // The sample given during the load is what shows here: the window must write it once the
        // page is ready.
        QCOMPARE(Input(map, "map_status"), QStringLiteral("running"));
        QCOMPARE(Input(map, "map_y"), QStringLiteral("25.0411"));
        // The latitude around which tilesFromTheConfiguredServer draws its tiles.
        QCOMPARE(Input(map, "start_lat"), QStringLiteral("25.051871"));

        struct Step {
            std::function<void()> act;
            const char* status;
            const char* valid;
            const char* x;
        };
        // The steps build on each other, so their order matters. Ready() sets map_x back to 0 and
        // a sample fills it again. Pause, stop and setmark change the status alone and keep
        // validity and position. The first sample after setmark gives "ready" with map_x 0, and
        // the one after it is "running" with its own position.
        const Step steps[] = {
            {[&] { map.Ready(); }, "ready", "1", "0"},
            {[&] { map.OnGpsSample(Fix(15, 25.0412, 121.5301), 1); }, "running", "1", "121.5301"},
            {[&] {
                 // An invalid fix clears map_valid but must not move the car: map_x keeps 121.5301
                 // and does not become 0.
                 map.OnGpsSample(GpsValEntry{30, 0, 0, 0, 0, 0}, 1);
             },
             "running", "0", "121.5301"},
            {[&] { map.Pause(); }, "pause", "0", "121.5301"},
            {[&] { map.Stop(); }, "stop", "0", "121.5301"},
            {[&] { map.SetMark(); }, "setmark", "0", "121.5301"},
            {[&] { map.OnGpsSample(Fix(45, 25.0413, 121.5302), 1); }, "ready", "1", "0"},
            {[&] { map.OnGpsSample(Fix(60, 25.0414, 121.5303), 0); }, "running", "1", "121.5303"},
        };
        for (const Step& step : steps) {
            step.act();
            // Read once without polling, so what a step writes must reach the page before this
            // question does.
            QCOMPARE(Input(map, "map_status"), QLatin1String(step.status));
            QCOMPARE(Input(map, "map_valid"), QLatin1String(step.valid));
            QCOMPARE(Input(map, "map_x"), QLatin1String(step.x));
        }
        QCOMPARE(Input(map, "map_showInfo"), QStringLiteral("0"));
        // The last sample was frame 60: 150 + 60 = 210.
        QCOMPARE(Input(map, "map_jpg_num"), QStringLiteral("210"));
        QCOMPARE(Input(map, "tile_notice"), QString::fromStdString(LoadLangString(470)));

        // A language change re-texts the notice.
        g_LanguageID = 1031;
        map.ApplyLanguage();
        // Set back before the comparison, because a failing QCOMPARE leaves the test at once and
        // later tests expect English.
        g_LanguageID = kLangEnglish;
        QCOMPARE(Input(map, "tile_notice"),
                 QStringLiteral("Kartenkacheln sind nicht verf\u00FCgbar: Die Strecke wird ohne Karte gezeichnet."));
    }

    void configurationFromTheSettingsFile() {
        orb_test::ScratchDir dir;
        const SettingsFile settings(dir.File("Default_Folder.ini"));
        // Nothing has been written to the scratch folder's file yet, so this read shows the
        // defaults. The page comes from the argument and not from the file.
        MapWindowConfig config = ReadMapWindowConfig(settings, kChinaMapPage);
        QCOMPARE(config.page, kChinaMapPage);
        QCOMPARE(config.showInfo, 0);
        QCOMPARE(config.language, int{UserDefaultLanguage()});
        QCOMPARE(config.tiles, TileSourceFor(kChinaMapPage, ""));
        QVERIFY(settings.Write(kMapShowInfoKey, "1"));
        QVERIFY(settings.Write(kMapTileServerKey, "http://127.0.0.1:8123/{z}/{x}/{y}.png"));
        // The settings are picked up by reading again; the config read earlier is a plain copy of
        // the values at that time.
        config = ReadMapWindowConfig(settings, kWorldMapPage);
        QCOMPARE(config.showInfo, 1);
        QCOMPARE(config.tiles.urlTemplate, std::string("http://127.0.0.1:8123/{z}/{x}/{y}.png"));
    }

    void markerAndPlayedPartFollowTheFrames() {
        FakeMapData data;
        CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, noTiles_));
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        map.Ready();

        // Frame 60 of recording 1: 210 over the group; the first point past
        // it is the 15th (index 14), so the blue line has 15 points.
        map.OnGpsSample(Fix(60, FakeMapData::Latitude(1, 60), 121.53), 1);
        // The page moves the marker on its own refresh, hence the polling. The remaining values
        // are then taken from one state, so that they belong together.
        QTRY_COMPARE_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt(), 210, 20000);
        QVariantMap state = PageState(map);
        QCOMPARE(state.value("points").toInt(), 19);
        QCOMPARE(state.value("played").toInt(), 15);
        QVERIFY(Near(state.value("marker"), FakeMapData::Latitude(1, 60), 121.53));

        map.OnGpsSample(Fix(120, FakeMapData::Latitude(1, 120), 121.53), 1);
        QTRY_COMPARE_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt(), 270, 20000);
        state = PageState(map);
        // Frame 120 is 270 over the group. The first point past it is frame 285 at index 18, the
        // last one, so the played part has 19 points.
        QCOMPARE(state.value("played").toInt(), 19);
        QVERIFY(Near(state.value("marker"), FakeMapData::Latitude(1, 120), 121.53));

        // Paused: the marker stays through the page's next refresh.
        map.OnGpsSample(Fix(135, FakeMapData::Latitude(1, 135), 121.53), 1);
        map.Pause();
        // Asking for the status first makes sure that the pause has reached the page before its
        // refreshes are counted.
        QCOMPARE(Input(map, "map_status"), QStringLiteral("pause"));
        const int refreshes = PageState(map).value("refreshes").toInt();
        // A higher count proves that the page had its chance to move the marker. Frame 135 would
        // have put it at 285, so 270 below means that the pause held it.
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("refreshes").toInt() > refreshes, 20000);
        QCOMPARE(PageState(map).value("markerFrame").toInt(), 270);
    }

    void pagesFromElsewhereGetNothingAndCannotCallTheWindow() {
        FakeMapData data;
        CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, noTiles_));
        QSignalSpy loaded(&map, &CGoogleMapDlg::PageLoaded);
        QVERIFY(loaded.wait(30000));
        map.OnGpsSample(Fix(30, 25.05, 121.53), 1);

        QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QVERIFY(channelScript.open(QIODevice::ReadOnly));
        const QString foreign = QStringLiteral(
                                    "<html><body><input id='map_status' value='untouched'><script>%1</script><script>"
                                    "window.MapPage = { setValues: function (v) { window.leaked = v; } };"
                                    "window.results = {};"
                                    "new QWebChannel(qt.webChannelTransport, function (channel) {"
                                    "  var e = channel.objects.external;"
                                    "  e.JS2C_GetGPSData(function (v) { results.gps = v; });"
                                    "  e.JS2C_GetJpgNum(function (v) { results.jpg = v; });"
                                    "  e.JS2C_GetrecMidindx(function (v) { results.mid = v; });"
                                    "  e.DebugView('from elsewhere', function () { results.debug = true; });"
                                    "  if (e.deleteLater) e.deleteLater();"
                                    "});</script></body></html>")
                                    .arg(QString::fromUtf8(channelScript.readAll()));
        QSignalSpy refused(&map, &CGoogleMapDlg::BridgeRefused);
        QSignalSpy debug(&map, &CGoogleMapDlg::DebugViewText);
        const QUrl elsewhere(noServer_ + "elsewhere.html");
        // The content is given directly and the address only names its origin, so nothing has to
        // answer at noServer_.
        map.View()->setHtml(foreign, elsewhere);
        // Three questions and one debug text make four refusals.
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 4, 20000);
        QVERIFY(!map.ShowsOwnPage());
        // Refused calls still return to the page, with empty values, so that its callbacks do not
        // wait forever.
        QTRY_COMPARE(Js(map.View()->page(), QStringLiteral("Object.keys(results).length")).toInt(), 4);
        const QVariantMap results = Js(map.View()->page(), QStringLiteral("results")).toMap();
        QCOMPARE(results.value("gps").toList().size(), 0);
        QVERIFY(results.value("jpg").toString().isEmpty());
        QVERIFY(results.value("mid").toString().isEmpty());
        QCOMPARE(debug.size(), 0);
        // The signal's second argument is the address of the page that was refused.
        QCOMPARE(refused.first().at(1).toUrl(), elsewhere);

        // The car's position is not written into that page.
        map.Ready();
        QVERIFY(Js(map.View()->page(), QStringLiteral("window.leaked === undefined")).toBool());
        QCOMPARE(Input(map, "map_status"), QStringLiteral("untouched"));

        // The next sample loads the window's own page again, which can ask.
        loaded.clear();
        map.OnGpsSample(Fix(45, 25.06, 121.53), 1);
        QVERIFY(loaded.wait(30000));
        QVERIFY(map.ShowsOwnPage());
        QCOMPARE(loaded.last().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 20000);
        // Still 150 + 30 from the sample before the foreign page, not 195 from frame 45, and the
        // status below is still the one of Ready(). The sample that brings the page back only
        // starts the load. An answer here also shows that the bridge outlived the deleteLater
        // attempt.
        QCOMPARE(CallFromPage(map, "JS2C_GetJpgNum").toString(), QStringLiteral("180"));
        QCOMPARE(Input(map, "map_status"), QStringLiteral("ready"));
    }

    void messagesGoToTheOwner() {
        FakeMapData data;
        // Declared before the window, so that the owner outlives the window that posts to it.
        map_test::MessageOwner owner;
        QWidget host;
        host.resize(800, 600);
        host.show();
        CGoogleMapDlg map(&owner, data, TestConfig(kWorldMapPage, noTiles_));
        map.ShowFloating(&host, QRect(100, 100, 300, 300));
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        // The web view hands input to an inner widget that exists only some time after the view is
        // made. Keys and clicks must go to that widget to take the path of real input.
        QTRY_VERIFY(map.View()->focusProxy() != nullptr);
        QWidget* pageWidget = map.View()->focusProxy();

        map.close();
        // Messages are posted, so they arrive only when the event loop runs.
        QTRY_COMPARE(owner.CountOf(UM_MAP_CLOSE), 1);
        QVERIFY(map.isVisible());  // the owner closes it

        // Escape and Return each ask for closing, just like the close button, and leave the window
        // open.
        QTest::keyClick(pageWidget, Qt::Key_Escape);
        QTRY_COMPARE(owner.CountOf(UM_MAP_CLOSE), 2);
        QTest::keyClick(pageWidget, Qt::Key_Return);
        QTRY_COMPARE(owner.CountOf(UM_MAP_CLOSE), 3);

        QTest::mouseDClick(pageWidget, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
        QTRY_COMPARE(owner.CountOf(UM_DOCK_TOGGLE), 1);
        const auto toggle = std::find_if(owner.received.begin(), owner.received.end(),
                                         [](const auto& r) { return r.message == UM_DOCK_TOGGLE; });
        QCOMPARE(toggle->value, int64_t{165});
        QCOMPARE(PageState(map).value("zoom").toInt(), 16);  // a double-click does not zoom
        // Three close requests and one toggle: no input may post anything beyond its own message.
        QCOMPARE(owner.received.size(), size_t{4});
    }

    void docksAndFloatsWithoutReloadingThePage() {
        FakeMapData data;
        QWidget host;
        host.resize(900, 500);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, noTiles_));
        // Made before the event loop runs, so the first load is counted and the check at the end
        // can tell one load from two.
        QSignalSpy loaded(&map, &CGoogleMapDlg::PageLoaded);

        const QRect dockedRect(600, 36, 290, 290);
        map.ShowDocked(&host, dockedRect);
        QVERIFY(map.IsDocked());
        QVERIFY(!map.isWindow());
        QCOMPARE(map.parentWidget(), &host);
        QCOMPARE(map.geometry(), dockedRect);
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        map.OnGpsSample(Fix(15, FakeMapData::Latitude(0, 15), 121.53), 1);
        // The frame counts from the playing recording, the group's second: 150 + 15 = 165. The
        // latitude taken from recording 0 has no part in it.
        QTRY_COMPARE_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt(), 165, 20000);

        const QRect floatingRect(120, 140, 300, 310);
        map.ShowFloating(&host, floatingRect);
        QVERIFY(!map.IsDocked());
        QVERIFY(map.isWindow());
        // The floating window is a top-level window but still has the host as its parent.
        QCOMPARE(map.parentWidget(), &host);
        // Equal minimum and maximum sizes keep the user from resizing the floating window.
        QCOMPARE(map.minimumSize(), floatingRect.size());
        QCOMPARE(map.maximumSize(), floatingRect.size());
        QVERIFY(map.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!map.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(map.windowTitle(), QStringLiteral("Google Map"));
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        map.OnGpsSample(Fix(30, FakeMapData::Latitude(0, 30), 121.53), 1);
        // 150 + 30 = 180 shows that the page still takes samples after the change of window.
        QTRY_COMPARE_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt(), 180, 20000);

        map.ShowDocked(&host, dockedRect);
        QVERIFY(map.IsDocked());
        QCOMPARE(map.geometry(), dockedRect);
        // The fixed size of the floating state must be lifted again, or it would bind the docked
        // window too.
        QCOMPARE(map.minimumSize(), QSize(0, 0));
        map.OnGpsSample(Fix(45, FakeMapData::Latitude(0, 45), 121.53), 1);
        QTRY_COMPARE_WITH_TIMEOUT(PageState(map).value("markerFrame").toInt(), 195, 20000);
        QCOMPARE(loaded.size(), 1);  // the page was loaded once
    }

    void withoutTilesTheTrackDrawsAndTheWindowSaysSo() {
        FakeMapData data;
        // Two ways to have no tiles: a server that does not answer, and a file address that is not
        // accepted as a tile source. Both must end in the same notice.
        for (const QString& tiles : {noTiles_, QStringLiteral("file:///tiles/{z}/{x}/{y}.png")}) {
            CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, tiles));
            QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("noticeShown").toBool(), 20000);
            QCOMPARE(Js(map.View()->page(), QStringLiteral("document.getElementById('tile_notice_box').textContent"))
                         .toString(),
                     QStringLiteral("Map tiles are unavailable: the track is drawn without the map."));
            // The track and the marker must come even though the notice is up.
            map.OnGpsSample(Fix(15, FakeMapData::Latitude(0, 15), 121.53), 1);
            QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("drawn").toBool(), 20000);
            QCOMPARE(PageState(map).value("points").toInt(), 19);
            QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("marker").isValid(), 20000);
        }
    }

    void tilesFromTheConfiguredServer() {
        FakeMapData data;
        // Margin 2 gives 25 tiles of 256 pixels around the place. A view 300 pixels wide reaches
        // 150 to each side of its centre, at most one tile further. The server is declared before
        // the window, so it is still there while the window loads tiles.
        map_test::TileServer server({{25.051871, 121.528403}}, 16, 2);
        QVERIFY(server.Start());
        CGoogleMapDlg map(nullptr, data, TestConfig(kWorldMapPage, server.UrlTemplate()));
        map.resize(300, 300);
        map.show();
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        // Leaflet gives a tile image this class once it has loaded. One such tile proves that the
        // template, the server and the page fit together.
        QTRY_VERIFY_WITH_TIMEOUT(
            Js(map.View()->page(), QStringLiteral("document.querySelectorAll('img.leaflet-tile-loaded').length"))
                    .toInt() > 0,
            20000);
        const QVariantMap state = PageState(map);
        QCOMPARE(state.value("tilesUnavailable").toBool(), false);
        QCOMPARE(state.value("noticeShown").toBool(), false);
    }

    void chinaPageShiftsTheMarkerIntoTheTilesCoordinates() {
        FakeMapData data;
        CGoogleMapDlg map(nullptr, data, TestConfig(kChinaMapPage, noTiles_));
        QSignalSpy debug(&map, &CGoogleMapDlg::DebugViewText);
        QTRY_VERIFY_WITH_TIMEOUT(PageState(map).value("started").toBool(), 30000);
        // No sample has been given yet, so this is the page's own starting position.
        QVERIFY(Near(PageState(map).value("marker"), 22.541327324575, 113.93383441936));
        map.OnGpsSample(Fix(15, 22.543847, 113.912316), 1);
        // The expected place comes from the program's own conversion, so the page's shift must
        // agree with it to 1e-9 degrees.
        const LatLng shifted = Wgs84ToGcj02({22.543847, 113.912316});
        QTRY_VERIFY_WITH_TIMEOUT(Near(PageState(map).value("marker"), shifted.latitude, shifted.longitude), 20000);
        QCOMPARE(PageState(map).value("zoom").toInt(), 15);
        // The debug text carries the position as sampled, before the shift, with the longitude as
        // x and the latitude as y.
        QVERIFY(debug.contains(QVariantList{QStringLiteral("map_x=113.912316 map_y=22.543847")}));
    }

    void onLineCheckAsksTheConfiguredSite() {
        // The tiles do not matter here; margin 0 draws just one, and the server only has to
        // answer.
        map_test::TileServer server({{25.05, 121.53}}, 16, 0);
        QVERIFY(server.Start());
        struct Case {
            QString site;
            MapSiteStatus status;
        };
        // Any answer counts as on line, even "not found", because the check asks whether the site
        // can be reached. A refused connection, an address that is not a web address and an empty
        // one are link failures.
        const Case cases[] = {
            {server.Site(), MapSiteStatus::kOnLine},
            {server.Site() + "no/such/file", MapSiteStatus::kOnLine},  // the site answered
            {noServer_, MapSiteStatus::kLinkFailure},
            {QStringLiteral("file:///etc/hostname"), MapSiteStatus::kLinkFailure},
            {QString(), MapSiteStatus::kLinkFailure},
        };
        // One object serves the cases in turn, so a finished check must leave it ready for the
        // next Start().
        MapSiteCheck check;
        for (const Case& c : cases) {
            QSignalSpy finished(&check, &MapSiteCheck::Finished);
            check.Start(c.site);
            // The spy only sees signals sent while it waits, so Finished must come after Start()
            // has returned, even for an address that fails at once.
            QVERIFY(finished.wait(30000));
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().value<MapSiteStatus>(), c.status);
        }
    }

private:
    QString noServer_;  // nothing answers there
    QString noTiles_;
};

// The macro prepares the web engine before it makes the QApplication. The .moc file below is
// needed because a class with Q_OBJECT is defined in this .cpp file.
ORB_MAP_TEST_MAIN(MapWindowTest)

#include "MapWindowTest.moc"
