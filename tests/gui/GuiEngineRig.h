// The engine behind the window tests: simulator recordings of a drive with
// GPS and a G-sensor trace, played through the real engine object, whose
// messages reach a stand-in for the main window as EngineEvents.
#pragma once

#include "support/ScratchDir.h"

#include "gui/core/EngineEvents.h"
#include "gui/dialogs/GSensorWindow.h"
#include "gui/panels/GpsPanel.h"
#include "gui/skin/CBitmapSlider.h"
#include "frontend/PlayerEngine.h"
#include "frontend/SkinRecord.h"
#include "mkcard/DateTime.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui_test {

using orb_test::ScratchDir;

inline constexpr int kFps = 15;

// A recording of the demo card's city drive: 160 x 120 pictures at 15 fps,
// one GPS sample a second along the drive (no fix for the first
// `noFixSeconds`, status 'V'), and a G-sensor trace of `gsensorPerSecond`
// samples a second (0: no G-sensor block) with hard braking `brakingAt`
// seconds in; the GPS speed drops at the same moment.
struct DriveSpec {
    int seconds = 10;
    int noFixSeconds = 3;
    double brakingAt = 4;
    int gsensorPerSecond = 10;
    mkcard::DateTime start{2024, 5, 14, 17, 50, 0};
};
// Writes the recording as a PC AVI file.
void WriteDriveRecording(const std::string& path, const DriveSpec& spec);
// The frame of G-sensor sample k of such a recording.
int GSensorFrame(int sample, int gsensorPerSecond);

// Pixels of `image` inside `area` for which `match` holds.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match);

// The part of the main window these messages concern, as the main window
// handles them: UM_GPS_SAMPLE and UM_GPS_CLEAR to the GPS panel; the length
// and the position to the position slider; the G-sensor summary and samples
// (kept, as the window keeps its copy), the redraw and the position to the
// G-sensor window, the cursor x from the slider's pixel for the position.
// Any of the three may be null.
class WindowStandIn final : public QObject {
public:
    WindowStandIn(GpsPanel* panel, CGSensor* gsensor, CBitmapSlider* slider, SkinScreen screen);

    std::vector<GpsValEntry> gpsSamples;  // every UM_GPS_SAMPLE, in order
    int64_t position = -1;                // the last UM_PLAY_POS
    GSensorSummary summary;               // the last UM_GSENSOR_INFO
    std::vector<GSensorPoint> samples;    // the last UM_GSENSOR_DATA
    // Runs after each message was handled (screenshots wait on it).
    std::function<void(uint32_t message)> afterMessage;

protected:
    bool event(QEvent* event) override;

private:
    QPointer<GpsPanel> panel_;
    QPointer<CGSensor> gsensor_;
    QPointer<CBitmapSlider> slider_;
    SkinScreen screen_;
    int pendingMaximum_ = 0;
};

// The engine object on SDL's dummy sound driver; messages go to
// `receiver`, pictures to `view` (none: not drawn). The helpers wait for
// the engine's answer, a shortcut of the tests (the window itself never
// waits: it takes the answers as UM_ENGINE_DONE events).
class EngineRig {
public:
    explicit EngineRig(QObject& receiver, VideoSink* view = nullptr);
    ~EngineRig();
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // Lists the recordings as a file source; their number.
    int Load(const std::vector<std::string>& paths);
    // Opens list entry `index`; starts playing; stops. True when done.
    bool PlayIndex(int index);
    bool Play();
    void Stop();
    std::vector<KVFileInfo> Recordings() const { return engine_->Recordings(); }
    // The GPS samples of list entry `position`.
    std::vector<GpsValEntry> GpsSamples(int position);
    PlayerEngine& Engine() { return *engine_; }

private:
    QtMessageTarget target_;
    std::unique_ptr<PlayerEngine> engine_;
};

}  // namespace gui_test
