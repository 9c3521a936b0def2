/*
 * Builds card images and AVI files for the window tests by filling in mkcard's specs and letting
 * that library write them. Both makers share one small 15 fps recording spec and differ in start
 * time and container.
 */
#include "SimulatorFiles.h"

#include "mkcard/Card.h"
#include "mkcard/MediaSource.h"
#include "mkcard/PcAvi.h"
#include "mkcard/SideData.h"

namespace window_test {

namespace {

mkcard::RecordingSpec Recording(int frames, mkcard::DateTime start) {
    mkcard::RecordingSpec spec;
    spec.fps = 15;
    spec.frames = frames;
    spec.size = {160, 120};
    spec.movieListSize = 0;
    spec.start = start;
    return spec;
}

}  // namespace

void MakeCard(const std::string& path, const CardSpec& spec) {
    mkcard::CardOptions options;
    options.size = mkcard::kDefaultCardSize;
    // Recordings are written from slot 1 up, so one more slot than recordings is needed.
    options.slots = spec.recordings + 1;
    if (!spec.password.empty()) options.settings.passwordDigest = mkcard::passwordDigest(spec.password);
    mkcard::Card card = mkcard::Card::create(path, options);
    const int seconds = spec.frames / 15;
    for (int slot = 1; slot <= spec.recordings; ++slot) {
        const bool last = slot == spec.recordings && spec.recordings > 1;
        // With 3 recordings of 60 frames (4 s) the offsets are 0, 5 and 610 s, so the last starts
        // at 09:10:10. A single recording gets no extra gap and no lock.
        const int offset = (slot - 1) * (seconds + 1) + (last ? 600 : 0);
        mkcard::RecordingSpec recording = Recording(spec.frames, {2024, 5, 14, 9, offset / 60, offset % 60});
        if (spec.sensors) {
            recording.gps = mkcard::gpsSamplesAlong(mkcard::Route::cityDrive(), offset, recording.start, recording.fps,
                                                    seconds, {mkcard::GpsStatus::A});
            recording.gsensor = mkcard::gsensorSamples({}, offset, recording.fps, recording.frames);
        }
        card.writeRecording(slot, recording);
    }
    if (spec.recordings > 1) card.setLock(spec.recordings, 0x08);
}

void MakeAviFile(const std::string& path, int minute, int frames) {
    // Built at the first call and shared by later ones.
    static mkcard::MediaSource media(8);
    mkcard::PcAviSpec spec;
    spec.recording = Recording(frames, {2024, 5, 14, 10, minute, 0});
    mkcard::writePcAvi(path, spec, media);
}

}  // namespace window_test
