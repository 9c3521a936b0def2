// The G-sensor window as the main window hosts it, fed with the G-sensor
// data of simulator recordings as the engine posts them: the curves of a
// drive with hard braking over the whole recording and following the
// cursor, the band on exact frames only, a recording without G-sensor data,
// the 8 500-sample limit, the value tip, docking and the close request.
#include "GuiEngineRig.h"

#include "gui/skin/CToolTipEx.h"
#include "gui/skin/QtConversions.h"
#include "frontend/SkinControls.h"
#include "frontend/SkinLayout.h"

#include <QTest>

using namespace gui_test;

namespace {

constexpr int kEngineWait = 30000;  // ms; the recording plays in real time
const LayoutSize kScreen{1600, 1000};
constexpr int kScalePictureLabels = 20;

// The main window at view size 2 with the G-sensor window docked under the
// view and the position slider under it, placed by the layout; it records
// the engine events it receives and the double-clicks that reach it.
class Host final : public QWidget {
public:
    Host() : layout(skin), gsensor(*this), slider(ctl::kPositionSlider, this) {
        layout.Init(kScreen);
        layout.OpenTool(ToolWindow::kGSensor);
        layout.Relayout(true);
        resize(ToQRect(layout.WindowRect()).size());
        const ToolWindowPlacement placement = layout.Tool(ToolWindow::kGSensor);
        gsensor.SetDocked(placement.docked);
        gsensor.setGeometry(ToQRect(placement.rect));
        gsensor.SetBackgroundColour(skin.gsensorColour);
        slider.SetLook(layout.PositionSlider());
        slider.setGeometry(ToQRect(layout.Control(ctl::kPositionSlider).rect));
        slider.SetRange(0, 0);
    }

    SkinRecord skin;
    CObjLayout layout;
    CGSensor gsensor;
    CBitmapSlider slider;
    std::vector<uint32_t> messages;
    int doubleClicks = 0;

protected:
    bool event(QEvent* event) override {
        if (auto* message = dynamic_cast<EngineEvent*>(event)) {
            messages.push_back(message->Message());
            return true;
        }
        return QWidget::event(event);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

QImage Shot(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Curve pixels: each axis's pen OR-ed into the dark picture leaves its full
// channel (X red, Y green, Z light blue with full blue); the cursor is
// yellow.
bool HasX(QRgb p) { return qRed(p) == 255; }
bool HasY(QRgb p) { return qGreen(p) == 255; }
bool HasZ(QRgb p) { return qBlue(p) == 255; }
bool IsCursor(QRgb p) { return qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 0; }

// The graph below the band, right of the scale's labels.
QRect GraphArea(const QWidget& window) {
    return QRect(kScalePictureLabels + 1, kGraphBandHeight, window.width() - kScalePictureLabels - 1,
                 window.height() - kGraphBandHeight);
}
QRect Band(const QWidget& window) { return QRect(0, 0, window.width(), kGraphBandHeight); }

// The column of the cursor line, -1 when there is none.
int CursorColumn(const QImage& shot) {
    for (int x = 0; x < shot.width(); ++x)
        if (CountPixels(shot, QRect(x, kGraphBandHeight, 1, kGraphCursorBottom - kGraphBandHeight), IsCursor) > 10)
            return x;
    return -1;
}

// The host shown with the engine behind it and the recordings written.
struct Playing {
    explicit Playing(const std::vector<DriveSpec>& drives)
        : window(nullptr, &host.gsensor, &host.slider, host.layout.Screen()), engine(window) {
        for (const DriveSpec& drive : drives) {
            paths.push_back(dir.File("drive" + std::to_string(paths.size()) + ".avi"));
            WriteDriveRecording(paths.back(), drive);
        }
        host.show();
    }

    // Shows the host, lists the recordings and opens the first; false when
    // a step fails.
    bool Start() {
        return QTest::qWaitForWindowExposed(&host) && engine.Load(paths) == static_cast<int>(paths.size()) && Open(0);
    }

    // Opens recording `index` of the list: the engine posts the summary, the
    // samples, the length, the redraw and position 0.
    bool Open(int index) {
        window.position = -1;
        return engine.PlayIndex(index) && QTest::qWaitFor([this] { return window.position == 0; }, kEngineWait);
    }

    ScratchDir dir;
    std::vector<std::string> paths;
    Host host;
    WindowStandIn window;
    EngineRig engine;
};

}  // namespace

class GSensorWindowTest : public QObject {
    Q_OBJECT
private slots:
    void wholeRecordingWithHardBraking() {
        Playing playing({DriveSpec{.seconds = 10, .brakingAt = 4, .gsensorPerSecond = 10}});
        QVERIFY(playing.Start());

        CGSensor& gsensor = playing.host.gsensor;
        const GSensorGraph& graph = gsensor.Graph();
        QCOMPARE(graph.Size(), 100);
        QCOMPARE(playing.window.summary.length, 800u);
        QVERIFY(!graph.FollowsCursor());
        QCOMPARE(graph.Scale(), gsensor.width() / 100.0);
        const QImage shot = Shot(gsensor);
        const QRect area = GraphArea(gsensor);
        QVERIFY(CountPixels(shot, area, HasX) > 100);
        QVERIFY(CountPixels(shot, area, HasY) > 100);
        QVERIFY(CountPixels(shot, area, HasZ) > 100);
        // The braking pulls X to -2 g and beyond: the red curve reaches 16
        // pixels below the baseline around 4.75 s (x of sample 47).
        const int dipX = static_cast<int>(47 * graph.Scale());
        QVERIFY(CountPixels(shot, QRect(dipX - 8, graph.Baseline() + 16, 17, 1), HasX) > 0);
        QCOMPARE(CountPixels(shot, QRect(area.left(), graph.Baseline() + 16, dipX - 20 - area.left(), 1), HasX), 0);
    }

    void theCursorFollowsThePlayingFrames() {
        Playing playing({DriveSpec{.seconds = 30, .brakingAt = 2, .gsensorPerSecond = 10}});
        QVERIFY(playing.Start());
        CGSensor& gsensor = playing.host.gsensor;
        const WindowStandIn& window = playing.window;
        const GSensorGraph& graph = gsensor.Graph();
        QCOMPARE(graph.Size(), 300);
        QVERIFY(graph.FollowsCursor());
        QVERIFY(playing.engine.Play());

        QTRY_VERIFY_WITH_TIMEOUT(window.position >= 20, kEngineWait);
        const int64_t firstFrame = window.position;
        const int firstIndex = graph.CurrentIndex();
        const QImage first = Shot(gsensor);
        const int firstCursor = CursorColumn(first);
        QCOMPARE(firstCursor, graph.CursorX());
        QVERIFY(CountPixels(first, GraphArea(gsensor), HasX) > 50);

        QTRY_VERIFY_WITH_TIMEOUT(window.position >= firstFrame + 30, kEngineWait);
        const QImage second = Shot(gsensor);
        QVERIFY(CursorColumn(second) > firstCursor);
        QCOMPARE(CursorColumn(second), graph.CursorX());
        QVERIFY(graph.CurrentIndex() > firstIndex);
        QVERIFY(second.copy(GraphArea(gsensor)) != first.copy(GraphArea(gsensor)));
    }

    void theBandChangesOnExactFramesOnly() {
        Playing playing({DriveSpec{.seconds = 10, .brakingAt = 4, .gsensorPerSecond = 10}});
        QVERIFY(playing.Start());
        CGSensor& gsensor = playing.host.gsensor;
        const GSensorGraph& graph = gsensor.Graph();
        const auto bandOf = [&](int point) {
            const GraphPoint& p = graph.Points()[static_cast<size_t>(point)];
            return std::array<double, 3>{p.x * 0.125, p.y * 0.125, p.z * 0.125};
        };

        // Samples every 1.5 frames: 45 is sample 30's frame, 68 lies between
        // samples 45 (frame 67) and 46 (69, deep in the braking).
        QCOMPARE(GSensorFrame(30, 10), 45);
        QCOMPARE(GSensorFrame(46, 10), 69);
        gsensor.SetPlayPosition(100, 45);
        QCOMPARE(graph.BandValues(), bandOf(30));
        const QImage onSample = Shot(gsensor).copy(Band(gsensor));
        gsensor.SetPlayPosition(110, 68);
        QCOMPARE(graph.BandValues(), bandOf(30));
        QCOMPARE(Shot(gsensor).copy(Band(gsensor)), onSample);
        gsensor.SetPlayPosition(120, 69);
        QCOMPARE(graph.BandValues(), bandOf(46));
        QVERIFY(graph.BandValues()[0] <= -2.0);
        const QImage braking = Shot(gsensor).copy(Band(gsensor));
        QVERIFY(braking != onSample);
        QVERIFY(CountPixels(braking, braking.rect(), HasX) > 0);

        // A new background colour resets the band to +0.000G.
        gsensor.SetBackgroundColour(ColorRef{0x400000});
        QCOMPARE(graph.BandValues(), (std::array<double, 3>{0, 0, 0}));
        QCOMPARE(Shot(gsensor).pixel(400, 7), QColor(0, 0, 0x40).rgb());
    }

    void aRecordingWithoutGSensorDataDrawsNoCurve() {
        Playing playing({DriveSpec{.seconds = 4, .gsensorPerSecond = 10},
                         DriveSpec{.seconds = 4, .gsensorPerSecond = 0, .start = {2024, 5, 14, 18, 0, 0}}});
        QVERIFY(playing.Start());
        CGSensor& gsensor = playing.host.gsensor;
        QCOMPARE(gsensor.Graph().Size(), 40);
        QVERIFY(CountPixels(Shot(gsensor), GraphArea(gsensor), HasX) > 0);

        QVERIFY(playing.Open(1));
        QCOMPARE(playing.window.summary.length, 0u);
        QCOMPARE(gsensor.Graph().Size(), 0);
        const QImage shot = Shot(gsensor);
        const QRect area = GraphArea(gsensor);
        QCOMPARE(CountPixels(shot, area, HasX) + CountPixels(shot, area, HasY) + CountPixels(shot, area, HasZ), 0);
        QCOMPARE(CursorColumn(shot), -1);
    }

    void atMost8500SamplesAreDrawn() {
        Host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        std::vector<GSensorPoint> samples;
        for (int k = 0; k < 9000; ++k)
            samples.push_back({static_cast<uint16_t>(k), static_cast<int16_t>(k % 2048 - 1024), 300, -300});
        host.gsensor.SetSummary({static_cast<uint32_t>(samples.size() * 8), {10, 10, 10}});
        host.gsensor.SetSamples(samples);
        host.gsensor.ApplySamples();
        host.gsensor.SetPlayPosition(300, 8600);  // past the last kept sample
        const GSensorGraph& graph = host.gsensor.Graph();
        QCOMPARE(graph.Size(), kGraphPointLimit);
        QCOMPARE(graph.Points().back(), ToGraphPoint(samples[8499]));
        QVERIFY(CountPixels(Shot(host.gsensor), GraphArea(host.gsensor), HasY) > 0);
    }

    void theValueTipShowsTheBandsG() {
        Host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        CGSensor& gsensor = host.gsensor;
        const std::vector<GSensorPoint> samples = {{0, 0, 0, 0}, {3, -1024, 512, 64}, {6, 0, 0, 0}};
        gsensor.SetSummary({24, {10, 10, 10}});
        gsensor.SetSamples(samples);
        gsensor.ApplySamples();
        gsensor.SetPlayPosition(100, 3);
        auto* tip = gsensor.findChild<CToolTipEx*>();
        QVERIFY(tip && tip->GSensorMode() && !tip->Shown());

        QTest::mouseMove(&gsensor, QPoint(7, 30));  // point 7 ÷ 6 = 1
        QTRY_VERIFY(tip->Shown());
        const std::optional<ValueTip> values = gsensor.Graph().TipAt(7, 30);
        QVERIFY(values);
        QCOMPARE(values->g, gsensor.Graph().BandValues());
        QCOMPARE(values->lines[0].text, std::string("X :-2.000G"));
        // Its three lines in their colours: X magenta, Y green, Z light blue.
        const QImage shown = Shot(*tip);
        for (const QRgb colour : {qRgb(255, 0, 255), qRgb(0, 255, 0), qRgb(128, 128, 255)})
            QVERIFY(CountPixels(shown, shown.rect(), [colour](QRgb p) { return p == colour; }) > 0);
        // It goes a second later.
        QTRY_VERIFY(!tip->Shown());
    }

    void floatingAndDocked() {
        Host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        CGSensor& gsensor = host.gsensor;
        QVERIFY(gsensor.IsDocked());
        QCOMPARE(gsensor.parentWidget(), &host);
        const QPoint onScreen = gsensor.mapToGlobal(QPoint(0, 0));

        // A double-click in the docked window stays there.
        QTest::mouseDClick(&gsensor, Qt::LeftButton, {}, QPoint(50, 30));
        QCOMPARE(host.doubleClicks, 0);

        gsensor.SetDocked(false);
        QVERIFY(!gsensor.IsDocked());
        QCOMPARE(gsensor.windowTitle(), QStringLiteral("G-SENSOR"));
        gsensor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gsensor));
        QCOMPARE(gsensor.mapToGlobal(QPoint(0, 0)), onScreen);

        // Its close asks the owner, which closes it; until then it stays.
        QVERIFY(!gsensor.close());
        QTRY_COMPARE(host.messages, std::vector<uint32_t>{UM_GSENSOR_CLOSE});
        QVERIFY(gsensor.isVisible());

        gsensor.SetDocked(true);
        QVERIFY(gsensor.IsDocked());
        QCOMPARE(gsensor.parentWidget(), &host);
        QCOMPARE(gsensor.mapToGlobal(QPoint(0, 0)), onScreen);
    }
};

QTEST_MAIN(GSensorWindowTest)
#include "GSensorWindowTest.moc"
