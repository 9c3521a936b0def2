/*
 * Joins the chosen recordings, or the part of them inside a time range, into one MP4 clip with
 * optional overlay text and sound. PlanClip turns the request into frame ranges, and ClipRun::Run
 * checks them, opens the writer and passes each range to Part. All parts share one clock, pts_,
 * counted in ticks that suit every frame rate involved, and the sound is measured out against that
 * clock after each picture. When the last part is done the resampler is drained, the writer
 * finished and the output committed, in that order.
 */
#include "export/ClipExport.h"

#include "VideoCtx/VideoFrameRecord.h"
#include "base/RecorderTime.h"
#include "export/ClipOverlay.h"
#include "export/ClipSound.h"
#include "export/Mp4Writer.h"
#include "export/PartialOutput.h"
#include "playback/RecordingList.h"

#include <algorithm>
#include <numeric>

namespace {

// The largest time base denominator a clip takes (frame rates are 1 to 255).
constexpr int64_t kLargestTimeBase = 1000000;

// round(value x numerator / denominator) for non-negative values.
int64_t Scaled(int64_t value, int64_t numerator, int64_t denominator) {
    // Adds half the denominator before dividing, with everything doubled so that odd denominators
    // stay exact: 1 x 8000 / 30 gives 16030 / 60 = 267. A negative value would round wrongly, as
    // integer division cuts toward zero.
    return (value * numerator * 2 + denominator) / (denominator * 2);
}

std::string Plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One clip being made.
class ClipRun {
public:
    // Only references are kept, so the source, request and control must outlive the run.
    ClipRun(const RecordingSource& source, const ClipRequest& request, const TaskControl& control)
        : source_(source), request_(request), control_(control) {}

    // Meant for one call per object: the frame counters are added to and notes_ is moved out at
    // the end.
    ExportOutcome Run();

private:
    ExportOutcome Failure(ExportResult result, std::string detail) {
        return ExportOutcome::Failure(result, std::move(detail));
    }
    // The failure of a step: its own cause, else the writer's.
    ExportOutcome StepFailure(ExportResult result) {
        return Failure(result, error_.empty() ? writer_.Error() : error_);
    }
    ExportResult Part(const ClipPart& part, SourceRecording& recording);
    // Starts a new sound time line when the rate changes.
    void FollowSoundRate(int rate);

    const RecordingSource& source_;
    const ClipRequest& request_;
    const TaskControl& control_;
    Mp4Writer writer_;
    ClipPictures pictures_;
    SoundResampler resampler_;
    std::vector<int16_t> input_;
    std::vector<float> output_;
    int64_t timeBase_ = 1;     // clip ticks per second
    int64_t pts_ = 0;          // clip time at the end of the frames written, in ticks
    int64_t soundOrigin_ = 0;  // clip time where the current sound rate began
    int soundRate_ = 0;        // samples per second of the sound pushed since then
    int64_t soundPushed_ = 0;  // samples pushed since then
    int64_t framesDone_ = 0;
    int64_t framesTotal_ = 0;
    bool stopped_ = false;
    std::string error_;
    std::vector<std::string> notes_;
};

// Sample counts at different rates cannot be compared, so a new rate restarts the count at the
// current clip time. With an unchanged rate the count runs on across parts, and so does its
// rounding.
void ClipRun::FollowSoundRate(int rate) {
    if (soundRate_ == rate) return;
    soundOrigin_ = pts_;
    soundRate_ = rate;
    soundPushed_ = 0;
}

ExportResult ClipRun::Part(const ClipPart& part, SourceRecording& recording) {
    AVIDec& reader = recording.Reader();
    const std::string name = RecordingSource::NameOf(recording.Info());
    const VideoFormatRecord* format = reader.VideoFormat();
    const uint32_t decoderId = format != nullptr && format->format == kVideoFormatH264 ? kDecoderH264 : kDecoderMjpeg;
    // Divides without remainder because timeBase_ is a common multiple of the rates: parts at 25
    // and 30 frames per second give 150 ticks per second, so 6 and 5 ticks per frame.
    const int64_t ticksPerFrame = timeBase_ / part.framesPerSecond;

    RecordingSound sound(reader);
    FollowSoundRate(sound.Rate());
    // Moves the sound to the first frame's time: frame 50 at 25 frames per second and 8000 Hz
    // skips 16000 samples.
    sound.Skip(Scaled(part.firstFrame, sound.Rate(), part.framesPerSecond));
    const FrameFixes fixes(request_.overlay ? recording.Vendor().GetGPS() : std::vector<uint8_t>());

    AviVideoFrame frame;
    int64_t undecoded = 0;
    uint32_t f = part.firstFrame;
    for (; f < part.endFrame; ++f) {
        // Tested between frames, so a stop never separates a picture from its sound.
        if (control_.StopRequested()) {
            stopped_ = true;
            return ExportResult::kStopped;
        }
        // Only the first read skips, passing over the frames before the range; later reads simply
        // take the next frame.
        if (!reader.ReadVideoInto(frame, f == part.firstFrame ? part.firstFrame : 0)) break;
        // Integer division: all frames of one second show the same clock time.
        const int64_t seconds = recording.StartTime() + f / part.framesPerSecond;
        std::vector<std::u16string> overlay;
        if (request_.overlay) overlay = ClipOverlayPieces(seconds, fixes.At(f));
        AVFrame* picture = pictures_.Make(frame.Data(), decoderId, seconds, overlay);
        // A frame that cannot be decoded still takes its place in the clip. Dropping it would move
        // later pictures ahead of their sound and overlay.
        if (picture == nullptr) {
            picture = pictures_.Previous();
            ++undecoded;
        }
        if (const ExportResult r = writer_.WriteVideo(*picture, pts_); r != ExportResult::kDone) return r;
        // Advanced before the sound is measured, so that the samples cover the frame just written.
        pts_ += ticksPerFrame;

        // The sound up to the end of this frame.
        const int64_t due = Scaled(pts_ - soundOrigin_, soundRate_, timeBase_) - soundPushed_;
        input_.clear();
        sound.Take(due, input_);
        soundPushed_ += due;
        output_.clear();
        if (!resampler_.Push(input_, soundRate_, output_)) {
            // StepFailure prefers error_ to the writer's message, and the writer has no part in
            // this failure.
            error_ = "the sound of " + name + " cannot be converted";
            return ExportResult::kEncodeFailed;
        }
        if (const ExportResult r = writer_.WriteSound(output_); r != ExportResult::kDone) return r;
        control_.Report(++framesDone_, framesTotal_);
    }
    if (undecoded > 0)
        notes_.push_back(name + ": " +
                         Plural(undecoded, "frame that cannot be decoded shows the picture before it",
                                "frames that cannot be decoded show the picture before them"));
    // A recording that runs out early is noted rather than failed; the next part follows at the
    // current pts_.
    if (f < part.endFrame)
        notes_.push_back(name + " ends after " + Plural(f, "frame", "frames") + "; its header counts " +
                         std::to_string(recording.Info().header.totalFrames));
    return ExportResult::kDone;
}

ExportOutcome ClipRun::Run() {
    if (request_.recordings.empty()) return Failure(ExportResult::kNothingChosen, "no recording was named");
    // Checked here because PlanClip passes over unknown positions silently. Positions count from
    // 0, the message from 1.
    for (int position : request_.recordings)
        if (!source_.Contains(position))
            return Failure(ExportResult::kNothingChosen, "the source has no recording " + std::to_string(position + 1));
    const std::vector<ClipPart> parts = PlanClip(source_, request_);
    if (parts.empty() && (request_.from || request_.to))
        return Failure(ExportResult::kNothingInRange, "no frame of the recordings lies in the time range");
    if (parts.empty())
        return Failure(ExportResult::kReadFailed, "the recordings hold no frames (damaged recordings: repair them)");

    timeBase_ = 1;
    for (const ClipPart& part : parts) {
        timeBase_ = std::lcm(timeBase_, int64_t{part.framesPerSecond});
        framesTotal_ += part.endFrame - part.firstFrame;
    }
    if (timeBase_ > kLargestTimeBase)
        return Failure(ExportResult::kReadFailed, "the recordings' frame rates have no common time base");

    // Opened ahead of the loop because the picture size is needed to set up the pictures and the
    // writer.
    std::unique_ptr<SourceRecording> first = source_.Open(parts.front().position);
    const std::string firstName = RecordingSource::NameOf(source_.Info(parts.front().position));
    const VideoFormatRecord* format = first ? first->Reader().VideoFormat() : nullptr;
    if (format == nullptr || format->width <= 0 || format->height <= 0)
        return Failure(ExportResult::kReadFailed, firstName + " cannot be opened");
    const PixelSize picture{format->width, format->height};
    const std::optional<PixelSize> size = ClipPictureSize(picture, request_.channel);
    if (!size)
        return Failure(ExportResult::kNoSuchChannel, firstName + " holds one camera (" + std::to_string(picture.width) +
                                                         "x" + std::to_string(picture.height) +
                                                         "); choose camera 1 or both");
    if (!pictures_.Open(*size, request_.channel))
        return Failure(ExportResult::kEncodeFailed, "no memory for the pictures");

    // The writer only sees the temporary path; Commit is reached once everything has been written
    // and finished.
    PartialOutput output(request_.output);
    Mp4Settings settings;
    settings.size = *size;
    settings.timeBase = {1, static_cast<int>(timeBase_)};
    settings.frameRate = {static_cast<int>(parts.front().framesPerSecond), 1};
    settings.threads = request_.threads;
    // The clip's start is the first recording's start plus the whole seconds cut off: first frame
    // 75 at 25 frames per second adds 3.
    settings.creationTime = UtcTimeText(first->StartTime() + parts.front().firstFrame / parts.front().framesPerSecond);
    if (const ExportResult r = writer_.Open(output.TemporaryPath(), settings); r != ExportResult::kDone)
        return StepFailure(r);

    for (const ClipPart& part : parts) {
        // The first pass takes over the recording already open. The move leaves `first` null, so
        // later passes open their own.
        std::unique_ptr<SourceRecording> recording = first ? std::move(first) : source_.Open(part.position);
        if (!recording)
            return Failure(ExportResult::kReadFailed,
                           RecordingSource::NameOf(source_.Info(part.position)) + " cannot be opened");
        const ExportResult r = Part(part, *recording);
        // Tested before the result, so that a stop reports the frame count instead of a writer
        // message.
        if (stopped_) return Failure(ExportResult::kStopped, "stopped after " + Plural(framesDone_, "frame", "frames"));
        if (r != ExportResult::kDone) return StepFailure(r);
    }

    output_.clear();
    // Fetches the samples the resampler still holds; this has to follow the last Push and precede
    // Finish.
    if (!resampler_.Drain(output_)) return Failure(ExportResult::kEncodeFailed, "the sound cannot be converted");
    if (const ExportResult r = writer_.WriteSound(output_); r != ExportResult::kDone) return StepFailure(r);
    // Gives the clip's full length in output samples, computed from the picture clock.
    if (const ExportResult r = writer_.Finish(Scaled(pts_, kClipSoundRate, timeBase_)); r != ExportResult::kDone)
        return StepFailure(r);
    std::string error;
    if (!output.Commit(error)) return Failure(ExportResult::kWriteFailed, error);

    ExportOutcome outcome;
    outcome.files.push_back(request_.output);
    outcome.items = framesDone_;
    outcome.notes = std::move(notes_);
    return outcome;
}

}  // namespace

// Parts follow the order of the request, and a position named twice yields two parts.
std::vector<ClipPart> PlanClip(const RecordingSource& source, const ClipRequest& request) {
    std::vector<ClipPart> parts;
    for (int position : request.recordings) {
        if (!source.Contains(position)) continue;
        const VendorHeader& header = source.Info(position).header;
        const int64_t fps = header.framesPerSecond;
        const int64_t frames = header.totalFrames;
        // The rate is a divisor later on, so a recording with rate 0 must not become a part.
        if (fps == 0 || frames == 0) continue;
        const int64_t start = StartTimeValue(header.startTime);
        int64_t first = 0;
        int64_t end = frames;
        // Frame f lies at start + f / fps: from <= t < to keeps f >= (from - start) x fps and f < (to - start) x fps.
        if (request.from) first = std::clamp<int64_t>((*request.from - start) * fps, 0, frames);
        // With start 1000 and 25 frames per second, from 1002 to 1004 keeps frames 50 to 99.
        // Clamping turns times before the recording into 0 and times after it into `frames`.
        if (request.to) end = std::clamp<int64_t>((*request.to - start) * fps, 0, frames);
        // A range that misses the recording, or whose end is not after its start, leaves no frames
        // and adds no part.
        if (first < end)
            parts.push_back(
                {position, static_cast<uint32_t>(first), static_cast<uint32_t>(end), static_cast<uint32_t>(fps)});
    }
    return parts;
}

ExportOutcome ExportClip(const RecordingSource& source, const ClipRequest& request, const TaskControl& control) {
    return ClipRun(source, request, control).Run();
}
