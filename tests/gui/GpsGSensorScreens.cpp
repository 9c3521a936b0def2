// Screenshots of the GPS panel and the G-sensor window on a real X display
// (Xvfb), fed by simulator recordings that the real engine plays: a host
// laid out like the main window at view size 2 (video view, GPS panel, the
// G-sensor window docked under the view, the position slider) plays a
// 30-second drive (no fix for 3 s, hard braking at 6 s, 10 G-sensor
// samples a second, so the curves follow the cursor), then a 10-second one
// (drawn whole). At each moment below the program grabs the X screen and
// saves <folder>/<name>.png:
//   gps-no-fix         the second GPS sample (1 s in, the picture shown), without a fix
//   gps-fix            the first sample with a fix
//   gsensor-follow-1   frame 45 or later
//   gsensor-follow-2   frame 100 or later, in the braking
//   gsensor-follow-3   frame 140 or later
//   gsensor-whole      frame 80 or later of the second recording, once
//                      it was opened and its samples applied
// It checks what each screenshot must show (the read-outs' colours, the
// cursor moving right as frames advance, curves in each axis's colour) and
// exits with 0 when all is well, 1 otherwise, naming what failed.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" orb_gui_gps_screens <folder>
#include "GuiEngineRig.h"

#include "gui/core/VideoView.h"
#include "gui/skin/QtConversions.h"
#include "frontend/SkinControls.h"
#include "frontend/SkinLayout.h"
#include "app/Language.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>

using namespace gui_test;

namespace {

const QColor kWindowBackground(0x15, 0x18, 0x1e);
constexpr int kDeadlineMs = 180000;  // the whole run; the recordings play in real time

// Columns of the cursor line (pure yellow) in the G-sensor window's part of a screenshot.
int CursorColumn(const QImage& shot, const QRect& gsensor) {
    for (int x = gsensor.left(); x <= gsensor.right(); ++x) {
        const QRect line(x, gsensor.top() + kGraphBandHeight, 1, kGraphCursorBottom - kGraphBandHeight);
        if (CountPixels(shot, line, [](QRgb p) { return p == qRgb(255, 255, 0); }) > 10) return x - gsensor.left();
    }
    return -1;
}

class ScreensRun {
public:
    explicit ScreensRun(QString folder) : folder_(std::move(folder)), layout_(skin_) {
        host_.setPalette(QPalette(kWindowBackground));
        host_.setAutoFillBackground(true);
        host_.setWindowTitle(QStringLiteral("ORBPlayer"));
        panel_ = new GpsPanel(skin_, host_, true);
        layout_.Init(LayoutSize{1600, 1000});
        layout_.OpenTool(ToolWindow::kGSensor);
        layout_.Relayout(true);
        host_.setGeometry(ToQRect(layout_.WindowRect()));
        view_ = new VideoView(&host_);
        view_->setObjectName(QStringLiteral("ctl_%1").arg(ctl::kView));
        view_->setGeometry(ToQRect(layout_.Control(ctl::kView).rect));
        slider_ = new CBitmapSlider(ctl::kPositionSlider, &host_);
        slider_->SetLook(layout_.PositionSlider());
        slider_->setGeometry(ToQRect(layout_.Control(ctl::kPositionSlider).rect));
        slider_->SetRange(0, 0);
        gsensor_ = new CGSensor(host_);
        const ToolWindowPlacement placement = layout_.Tool(ToolWindow::kGSensor);
        gsensor_->SetDocked(placement.docked);
        gsensor_->setGeometry(ToQRect(placement.rect));
        gsensor_->SetBackgroundColour(skin_.gsensorColour);
        panel_->ShowGpsPanel(true);
        host_.show();
        gsensor_->show();

        window_ = std::make_unique<WindowStandIn>(panel_, gsensor_, slider_, layout_.Screen());
        window_->afterMessage = [this](uint32_t message) { AfterMessage(message); };
    }

    bool Start(const std::vector<std::string>& recordings) {
        if (!QTest::qWaitForWindowExposed(&host_)) return Fail("the window was not shown");
        rig_ = std::make_unique<EngineRig>(*window_, view_);
        if (rig_->Load(recordings) != 2) return Fail("the recordings were not listed");
        if (!rig_->PlayIndex(0) || !rig_->Play()) return Fail("the first recording did not play");
        return true;
    }

    // Ends the engine's threads before the windows go.
    void Stop() { rig_.reset(); }

    bool Failed() const { return failed_; }

private:
    bool Fail(const char* what) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        failed_ = true;
        QApplication::exit(1);
        return false;
    }

    // Paints every window now and grabs the X screen under the host.
    QImage Capture(const QString& name) {
        host_.repaint();
        const QImage shot =
            host_.screen()->grabWindow(0, host_.x(), host_.y(), host_.width(), host_.height()).toImage();
        const QString path = folder_ + QStringLiteral("/%1.png").arg(name);
        if (!shot.save(path)) Fail("a screenshot could not be saved");
        std::printf("screenshot %s (frame %lld)\n", qPrintable(path), static_cast<long long>(window_->position));
        std::fflush(stdout);
        return shot.convertToFormat(QImage::Format_RGB32);
    }

    QRect Readouts() const { return ToQRect(panel_->Places().longitude) | ToQRect(panel_->Places().speed); }
    QRect GSensorArea() const { return gsensor_->geometry(); }

    void AfterMessage(uint32_t message) {
        const auto orange = [](QRgb p) { return qRed(p) > 100 && qBlue(p) < 40 && qGreen(p) < qRed(p) * 3 / 4; };
        const GpsValEntry* sample = window_->gpsSamples.empty() ? nullptr : &window_->gpsSamples.back();
        if (message == UM_GPS_SAMPLE && step_ == 0 && sample->valid == 0 && sample->timeKey >= kFps) {
            const QImage shot = Capture(QStringLiteral("gps-no-fix"));
            if (CountPixels(shot, Readouts(), orange) != 0) Fail("orange read-outs without a fix");
            step_ = 1;
        } else if (message == UM_GPS_SAMPLE && step_ == 1 && sample->valid == 1) {
            const QImage shot = Capture(QStringLiteral("gps-fix"));
            if (CountPixels(shot, Readouts(), orange) < 50) Fail("no orange read-outs with a fix");
            step_ = 2;
        } else if (message == UM_PLAY_POS && step_ >= 2 && step_ <= 4 &&
                   window_->position >= kFollowFrames[step_ - 2]) {
            const QImage shot = Capture(QStringLiteral("gsensor-follow-%1").arg(step_ - 1));
            const int cursor = CursorColumn(shot, GSensorArea());
            if (cursor <= lastCursor_) Fail("the cursor did not move right");
            lastCursor_ = cursor;
            if (++step_ == 5 && (!rig_->PlayIndex(1) || !rig_->Play())) Fail("the second recording did not play");
        } else if (message == UM_PLAY_REDRAW && step_ == 5) {
            // Messages of the first recording still queued have passed.
            if (gsensor_->Graph().Size() != 100 || gsensor_->Graph().FollowsCursor())
                Fail("the second recording's samples were not applied");
            step_ = 6;
        } else if (message == UM_PLAY_POS && step_ == 6 && window_->position >= 80) {
            const QImage shot = Capture(QStringLiteral("gsensor-whole"));
            const QRect graph = GSensorArea().adjusted(21, kGraphBandHeight, 0, 0);
            for (const int channel : {16, 8, 0})
                if (CountPixels(shot, graph, [channel](QRgb p) { return ((p >> channel) & 0xFF) == 0xFF; }) < 100)
                    Fail("an axis has no curve");
            step_ = 7;
            QApplication::exit(failed_ ? 1 : 0);
        }
    }

    static constexpr int64_t kFollowFrames[3] = {45, 100, 140};

    QString folder_;
    SkinRecord skin_;
    CObjLayout layout_;
    QWidget host_;
    GpsPanel* panel_ = nullptr;
    VideoView* view_ = nullptr;
    CBitmapSlider* slider_ = nullptr;
    CGSensor* gsensor_ = nullptr;
    std::unique_ptr<WindowStandIn> window_;
    std::unique_ptr<EngineRig> rig_;
    int step_ = 0;
    int lastCursor_ = -1;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder for the screenshots>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 2;
    }
    g_LanguageID = kLangEnglish;
    ScratchDir dir;
    const std::string follow = dir.File("drive-30s.avi");
    const std::string whole = dir.File("drive-10s.avi");
    WriteDriveRecording(follow, DriveSpec{.seconds = 30, .noFixSeconds = 3, .brakingAt = 6});
    WriteDriveRecording(whole,
                        DriveSpec{.seconds = 10, .noFixSeconds = 0, .brakingAt = 4, .start = {2024, 5, 14, 18, 5, 0}});

    ScreensRun run(folder);
    QTimer::singleShot(kDeadlineMs, [] {
        std::fprintf(stderr, "FAIL: not every screenshot was taken in time\n");
        QApplication::exit(1);
    });
    int code = 1;
    if (run.Start({follow, whole})) code = application.exec();
    run.Stop();
    return run.Failed() ? 1 : code;
}
