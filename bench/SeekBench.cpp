// orb-bench-seek: how long a seek during playback takes until the sought
// picture is on screen.
//
// Plays an AVI recording through the player (MediaPlayCtrl) into a CVideoCtx
// whose sink only counts presentations, without sound. For each frame named
// on the command line, once pictures flow, it calls Seek and waits until the
// video output has shown the frame the seek lands on (decoded, scaled to the
// video area and presented); the time from the call to that moment is the
// seek's latency. Between two seeks it waits for a few pictures, so that
// every seek starts from steady playback. The frames named should lie far
// from each other (the landing frame must not be about to play anyway).
#include "BenchSupport.h"
#include "VideoStandIns.h"

#include "container/KVAVICodec.h"
#include "playback/MediaPlayCtrl.h"
#include "playback/VideoCtxOutput.h"
#include "VideoCtx/CVideoCtx.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: orb-bench-seek RECORDING.avi --frames F1,F2,... [--view WxH]\n"
    "\n"
    "Plays RECORDING.avi and seeks to each frame Fi in turn while it plays,\n"
    "showing the pictures through CVideoCtx in a video area of WxH (default\n"
    "848x480, the medium view), and prints\n"
    "  seeks=N median_ms=M p95_ms=P frame_ms=D picture=WxH\n"
    "(from Seek to the picture the seek lands on presented; p95 is the 95th\n"
    "percentile by nearest rank; frame_ms is the recording's frame period).\n"
    "Consecutive frames should lie far apart.\n";

constexpr auto kPictureLimit = std::chrono::seconds(30);

using bench::BenchOwner;
using bench::CountingSink;
using bench::NoMessages;

// The player's video output (CVideoCtx), watched: when an awaited frame was
// shown, and how many pictures were.
class TimedOutput : public VideoFrameOutput {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedOutput(VideoFrameOutput& output) : output_(output) {}

    bool ShowFrame(const VideoFrameRecord& record) override {
        const bool shown = output_.ShowFrame(record);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (awaited_ == record.frameIndex && !shownAt_) shownAt_ = Clock::now();
            ++shown_;
        }
        changed_.notify_all();
        return shown;
    }
    void ForgetLastFrame() override { output_.ForgetLastFrame(); }

    // From now on, notes when frame `frame` is shown.
    void Await(uint32_t frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        awaited_ = frame;
        shownAt_.reset();
    }
    // Waits until the awaited frame is shown; the moment it was, or none.
    std::optional<Clock::time_point> WaitForAwaited() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kPictureLimit, [&] { return shownAt_.has_value(); });
        return shownAt_;
    }
    // Waits until `count` more pictures have been shown.
    bool WaitForPictures(long count) {
        std::unique_lock<std::mutex> lock(mutex_);
        const long until = shown_ + count;
        return changed_.wait_for(lock, kPictureLimit, [&] { return shown_ >= until; });
    }

private:
    VideoFrameOutput& output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<uint32_t> awaited_;
    std::optional<Clock::time_point> shownAt_;
    long shown_ = 0;
};

class BenchPlayerOwner : public PlaybackOwner {
public:
    explicit BenchPlayerOwner(VideoFrameOutput& output) : output_(output) {}
    MessageTarget& Messages() override { return messages_; }
    VideoFrameOutput* FirstVideoOutput() override { return &output_; }
    uint32_t SpeedLabel() const override { return 0; }

private:
    NoMessages messages_;
    VideoFrameOutput& output_;
};

std::vector<uint32_t> FrameList(const std::string& text) {
    std::vector<uint32_t> frames;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        try {
            frames.push_back(static_cast<uint32_t>(std::stoul(item)));
        } catch (const std::exception&) {
            bench::Fail("not a frame number: \"" + item + "\"");
        }
    }
    return frames;
}

// Where the reader lands for a seek to `frame` (seeks keep video and sound
// on whole seconds).
uint32_t Landing(const std::string& path, uint32_t frame) {
    KVAVICodec codec;
    if (codec.Open(path, 1) != 0) bench::Fail("cannot open " + path + " as an AVI recording");
    const int landing = codec.SeekVideo(frame);
    if (landing < 0) bench::Fail("frame " + std::to_string(frame) + " is not in " + path);
    return static_cast<uint32_t>(landing);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// By nearest rank.
double Percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t rank = (95 * values.size() + 99) / 100;
    return values[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments(argc, argv, kUsage, {"--frames", "--view"});
    if (arguments.Positional().size() != 1) arguments.Usage("one recording, please");
    const std::string path = arguments.Positional()[0];
    const std::vector<uint32_t> targets = FrameList(arguments.Text("--frames", ""));
    if (targets.empty()) arguments.Usage("--frames names the frames to seek to");
    const auto [viewWidth, viewHeight] = arguments.Size("--view", {848, 480});

    BenchOwner videoOwner;
    NoMessages videoMessages;
    CountingSink sink({{0, 0, viewWidth, viewHeight}, {1920, 1080}});
    CVideoCtx video(videoOwner, videoMessages, sink, 0);
    VideoCtxOutput videoOutput(video);
    TimedOutput output(videoOutput);
    BenchPlayerOwner owner(output);
    MediaPlayCtrl player(&owner, nullptr);

    if (player.LoadFile(path) != 0) bench::Fail(path + " does not open as a recording");
    const int64_t frameNs = [&] {
        KVAVICodec codec;
        codec.Open(path, 1);
        return codec.FrameDuration();
    }();
    if (player.Play() != 0) bench::Fail("playback does not start");
    if (!output.WaitForPictures(10)) bench::Fail("no pictures while playing");

    std::vector<double> latenciesMs;
    for (const uint32_t target : targets) {
        const uint32_t landing = Landing(path, target);
        output.Await(landing);
        const auto start = TimedOutput::Clock::now();
        if (player.Seek(static_cast<int>(target)) != static_cast<int>(target))
            bench::Fail("the seek to " + std::to_string(target) + " was not taken");
        const std::optional<TimedOutput::Clock::time_point> shown = output.WaitForAwaited();
        if (!shown) bench::Fail("frame " + std::to_string(landing) + " was never shown after the seek");
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(*shown - start).count());
        if (!output.WaitForPictures(5)) bench::Fail("playback stopped after the seek to " + std::to_string(target));
        if (player.GetPlayState() != kStatePlaying) bench::Fail("playback reached the end; seek to earlier frames");
    }
    player.Stop();

    std::printf("seeks=%zu median_ms=%.3f p95_ms=%.3f frame_ms=%.3f picture=%dx%d\n", latenciesMs.size(),
                Median(latenciesMs), Percentile95(latenciesMs), static_cast<double>(frameNs) / 1e6,
                videoOwner.picture_.width, videoOwner.picture_.height);
    return 0;
}
