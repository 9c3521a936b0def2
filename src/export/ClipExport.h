// ClipExport: recordings as one MP4 clip that anyone can play: H.264 video
// and AAC sound (Mp4Writer.h), the pictures of the chosen camera with, on
// request, the date, speed and position burned in (ClipPictures.h,
// ClipOverlay.h).
//
//   ClipRequest request;
//   request.recordings = {4, 5, 6};            // list positions of one group
//   request.output = "/home/me/clip.mp4";
//   request.channel = ClipChannel::kCamera1;
//   request.overlay = true;
//   std::atomic<bool> stop{false};
//   ExportOutcome done = ExportClip(source, request, {progress, &stop});
//
// The clip's time line. The recordings follow each other in the order
// given, every frame once: frame f of a recording at F frames per second
// lasts 1/F second in the clip, so a clip of recordings of one group has no
// gap and no repeated frame, whatever the seconds between the recordings
// (the clip's time base is 1/L s, L the least common multiple of the frame
// rates). With a time range, only the frames whose time t (recording start +
// f / F, the start read in the PC's time zone) has from <= t < to are kept.
// A frame that does not decode shows the picture before it (the notes count
// them), so the time line holds.
//
// The sound of each recording is cut to its frames: sound sample s of a
// recording at R samples per second lies at s / R seconds, so the frames
// from f0 take the samples from round(f0 x R / F) on, and after clip frame n
// the clip holds round(t(n) x R) samples of each recording's rate, t(n)
// being the clip time at the end of that frame. Where a recording's sound
// ends before its pictures (the recorder writes one sound chunk per whole
// second), silence fills in; the whole sound is made as long as the
// pictures. So picture and sound stay together at every recording boundary,
// to within the resampler's 1/48000 s.
//
// The file's creation time is the time of its first frame (UTC). Its size
// is the first recording's picture size for the channel (ClipPictureSize);
// recordings of another size are scaled to it.
//
// Stopping: the flag is read before every frame; a stopped export writes
// nothing more, removes its partial file (it is written as "<output>.part"
// and renamed when complete) and returns kStopped. A failure removes it
// too.
//
// Results: kDone (with notes on frames that did not decode and recordings
// shorter than their header says); kNothingChosen (no recording, or a
// position the source lacks); kNothingInRange; kNoSuchChannel (camera 2 of
// a one-camera recording); kReadFailed (a recording cannot be opened, or
// none holds a frame); kEncoderMissing; kEncodeFailed; kWriteFailed (path
// and OS error in the detail); kStopped. Progress counts frames.
#pragma once

#include "export/ClipPictures.h"
#include "export/ExportResult.h"
#include "playback/RecordingSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ClipRequest {
    std::vector<int> recordings;  // list positions, in clip order
    std::optional<int64_t> from;  // seconds since the epoch: keep frames at or after
    std::optional<int64_t> to;    // and before this time
    std::string output;           // the MP4 file
    ClipChannel channel = ClipChannel::kBoth;
    bool overlay = false;
    int threads = 0;  // encoder threads; 0: as many as the machine has
};

// The frames of one recording that go into the clip.
struct ClipPart {
    int position = 0;
    uint32_t firstFrame = 0;
    uint32_t endFrame = 0;  // one past the last
    uint32_t framesPerSecond = 0;
    bool operator==(const ClipPart&) const = default;
};

// The parts of a request, from the list's headers (start time, frame rate,
// frame count); recordings without a frame rate or frames give none.
std::vector<ClipPart> PlanClip(const RecordingSource& source, const ClipRequest& request);

ExportOutcome ExportClip(const RecordingSource& source, const ClipRequest& request, const TaskControl& control = {});
