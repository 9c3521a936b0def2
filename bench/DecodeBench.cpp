// orb-bench-decode: pictures per second through the player's video output.
//
// Reads every video frame of an AVI recording into memory, then hands them
// one after another, on one thread, to a CVideoCtx whose sink only counts
// presentations: decode, scale to the display size of the video area (with
// the colour conversion to BGRA), the date stamp of field-rate pictures and
// the presentation rectangles. The time runs from the first frame handed
// over to the last one presented; reading the file is not part of it.
#include "BenchSupport.h"
#include "VideoStandIns.h"

#include "container/KVAVICodec.h"
#include "VideoCtx/CVideoCtx.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: orb-bench-decode RECORDING.avi [--view WxH] [--passes N]\n"
    "\n"
    "Decodes and shows every video frame of RECORDING.avi through CVideoCtx in\n"
    "a video area of WxH (default 848x480, the medium view) and prints\n"
    "  frames=F seconds=S cpu_seconds=C fps=R cpu_fps=Q picture=WxH scaled=WxH\n"
    "(fps over wall time, cpu_fps over the CPU time the process spent meanwhile;\n"
    "scaled is the display size the pictures were scaled to). --passes N shows\n"
    "the frames N times in a row (default 1).\n";

using bench::BenchOwner;
using bench::CountingSink;
using bench::NoMessages;

std::vector<std::vector<uint8_t>> ReadFrames(const std::string& path) {
    KVAVICodec codec;
    if (codec.Open(path, 1) != 0) bench::Fail("cannot open " + path + " as an AVI recording");
    std::vector<std::vector<uint8_t>> frames;
    AviVideoFrame frame;
    while (codec.ReadVideoInto(frame, 0))
        if (frame.size > 0) frames.emplace_back(frame.Data().begin(), frame.Data().end());
    if (frames.empty()) bench::Fail(path + " holds no video frame");
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments(argc, argv, kUsage, {"--view", "--passes"});
    if (arguments.Positional().size() != 1) arguments.Usage("one recording, please");
    const auto [viewWidth, viewHeight] = arguments.Size("--view", {848, 480});
    const long passes = arguments.Number("--passes", 1, 1);
    const std::vector<std::vector<uint8_t>> frames = ReadFrames(arguments.Positional()[0]);

    BenchOwner owner;
    NoMessages messages;
    CountingSink sink({{0, 0, viewWidth, viewHeight}, {1920, 1080}});
    CVideoCtx video(owner, messages, sink, 0);

    const int64_t start = 1715934600;  // 2024-05-17 08:30:00 UTC, for the date stamp
    const bench::Stopwatch clock;
    const double cpuStart = bench::ProcessCpuSeconds();
    uint32_t index = 0;
    for (long pass = 0; pass < passes; ++pass) {
        for (const std::vector<uint8_t>& data : frames) {
            VideoFrameRecord record;
            record.data = data.data();
            record.size = static_cast<uint32_t>(data.size());
            record.frameIndex = index;
            record.absoluteTime = start + index / 30;
            video.ShowFrame(record);
            ++index;
        }
    }
    const double seconds = clock.Seconds();
    const double cpuSeconds = bench::ProcessCpuSeconds() - cpuStart;
    if (sink.presented_ != static_cast<long>(index))
        bench::Fail("only " + std::to_string(sink.presented_) + " of " + std::to_string(index) +
                    " frames were presented");
    std::printf("frames=%u seconds=%.6f cpu_seconds=%.6f fps=%.2f cpu_fps=%.2f picture=%dx%d scaled=%dx%d\n", index,
                seconds, cpuSeconds, index / seconds, index / cpuSeconds, owner.picture_.width, owner.picture_.height,
                owner.scaled_.width, owner.scaled_.height);
    return 0;
}
