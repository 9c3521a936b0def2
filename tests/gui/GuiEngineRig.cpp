#include "GuiEngineRig.h"

#include "frontend/GSensorGraph.h"
#include "mkcard/MediaSource.h"
#include "mkcard/PcAvi.h"
#include "mkcard/SideData.h"

#include <algorithm>
#include <cstdlib>

namespace gui_test {

void WriteDriveRecording(const std::string& path, const DriveSpec& spec) {
    static mkcard::MediaSource media(8);
    mkcard::PcAviSpec avi;
    mkcard::RecordingSpec& recording = avi.recording;
    recording.start = spec.start;
    recording.fps = kFps;
    recording.frames = spec.seconds * kFps;
    recording.size = {160, 120};
    const mkcard::Route route = mkcard::Route::cityDrive();
    // Starts along the route so that its braking falls brakingAt seconds into the recording: with
    // brakingAt 6, the drive begins 6 seconds before the route's braking point. The G-sensor trace
    // below gets the same brakingAt, which keeps both kinds of data in step.
    recording.gps = mkcard::gpsSamplesAlong(route, mkcard::Route::cityBrakingSeconds - spec.brakingAt, spec.start, kFps,
                                            spec.seconds, {mkcard::GpsStatus::A});
    // Samples are one per second, so noFixSeconds 3 marks samples 0, 1 and 2; the minimum keeps
    // the index inside a recording shorter than that.
    for (int s = 0; s < std::min(spec.noFixSeconds, spec.seconds); ++s)
        recording.gps[static_cast<size_t>(s)].status = mkcard::GpsStatus::V;
    if (spec.gsensorPerSecond > 0)
        recording.gsensor = mkcard::gsensorSamples(mkcard::GSensorTrace{{spec.brakingAt}}, 0, kFps, recording.frames,
                                                   spec.gsensorPerSecond);
    mkcard::writePcAvi(path, avi, media);
}

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match) {
    int count = 0;
    // Clipped to the image, so an area partly or wholly outside it is allowed and adds nothing to
    // the count.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (match(image.pixel(x, y))) ++count;
    return count;
}

// Multiplies before dividing, so only the final frame number is rounded down; gsensorPerSecond
// must not be 0 here, though a DriveSpec may use 0 for no G-sensor data.
int GSensorFrame(int sample, int gsensorPerSecond) { return sample * kFps / gsensorPerSecond; }

WindowStandIn::WindowStandIn(GpsPanel* panel, CGSensor* gsensor, CBitmapSlider* slider, SkinScreen screen)
    : panel_(panel), gsensor_(gsensor), slider_(slider), screen_(screen) {}

bool WindowStandIn::event(QEvent* event) {
    auto* message = dynamic_cast<EngineEvent*>(event);
    if (message == nullptr) return QObject::event(event);
    switch (message->Message()) {
    case UM_GPS_SAMPLE:
        if (const GpsValEntry* sample = message->PayloadAs<GpsValEntry>()) {
            gpsSamples.push_back(*sample);
            if (panel_) panel_->GpsSample(*sample);
        }
        break;
    case UM_GPS_CLEAR:
        if (panel_) panel_->GpsClear();
        break;
    case UM_GSENSOR_INFO:
        if (const GSensorSummary* info = message->PayloadAs<GSensorSummary>()) {
            summary = *info;
            if (gsensor_) gsensor_->SetSummary(*info);
        }
        break;
    case UM_GSENSOR_DATA:
        if (const auto* points = message->PayloadAs<std::vector<GSensorPoint>>()) {
            samples = *points;
            if (gsensor_) gsensor_->SetSamples(*points);
        }
        break;
    case UM_PLAY_LENGTH:
        // Turns a frame count into the last position, 300 into 299 and 0 into 0, and holds it
        // until the redraw message sets the slider's range.
        pendingMaximum_ = static_cast<int>(std::max<int64_t>(message->Value() - 1, 0));
        break;
    case UM_PLAY_REDRAW:
        if (slider_) slider_->SetRange(0, pendingMaximum_, false);
        if (gsensor_) gsensor_->ApplySamples();
        break;
    case UM_PLAY_POS:
        position = message->Value();
        // A slider being dragged is left under the user's hand, while the G-sensor cursor below
        // still follows playback.
        if (slider_ && !slider_->IsDragging()) slider_->SetPos(static_cast<int>(position));
        if (slider_ && gsensor_)
            gsensor_->SetPlayPosition(GSensorCursorX(slider_->PixelOf(static_cast<int>(position)), screen_), position);
        break;
    default:
        break;
    }
    // Runs after the switch, so the hook sees the state and widgets already updated; it is also
    // called for messages not handled above.
    if (afterMessage) afterMessage(message->Message());
    return true;
}

EngineRig::EngineRig(QObject& receiver, VideoSink* view) : target_(&receiver) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EngineOptions options;
    options.window = &target_;
    options.view0 = view;
    engine_ = std::make_unique<PlayerEngine>(options);
}

// Waits for the shutdown to finish while target_, which the engine posts to, still exists.
EngineRig::~EngineRig() { engine_->Shutdown().Wait(); }

int EngineRig::Load(const std::vector<std::string>& paths) {
    return engine_->LoadFileList(paths).Result<OpenResult>().recordings;
}

bool EngineRig::PlayIndex(int index) {
    return engine_->PlayIndex(index).Result<PlayerResult>().status == PlayerStatus::kDone;
}

bool EngineRig::Play() { return engine_->Play().Result<PlayerResult>().status == PlayerStatus::kDone; }

void EngineRig::Stop() { engine_->Stop().Wait(); }

std::vector<GpsValEntry> EngineRig::GpsSamples(int position) {
    return engine_->LoadGpsSamples(position, 1).Result<std::vector<GpsValEntry>>();
}

}  // namespace gui_test
