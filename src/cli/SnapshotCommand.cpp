// snapshot: one frame of a recording saved as JPEG, the way the player's
// Snapshot command saves the frame on screen.
#include "VideoCtx/Snapshot.h"
#include "base/StateSignal.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/OutputFiles.h"
#include "cli/Prompts.h"
#include "cli/RecordingChoice.h"
#include "cli/Session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

// The frames the video output draws: it posts UM_PLAY_POS with a frame's
// index and then presents the picture (the player also posts UM_PLAY_POS
// alone when a position changes), so a frame counts as drawn when its
// UM_PLAY_POS is followed by a presentation. The picture goes nowhere.
// WaitFor wakes at every frame drawn and at the end of playback.
//
// PauseWhenDrawn has the player paused from the drawing thread the moment a
// given frame is drawn: the request is on the engine's queue one frame time
// before the next frame is due, without waiting for this tool's thread.
class DrawnFrames final : public MessageTarget, public VideoSink {
public:
    void SetEngine(PlayerEngine* engine) { engine_.store(engine); }
    // Pauses the player when frame `frame` is drawn (-1: never).
    void PauseWhenDrawn(int64_t frame) { pauseAt_ = frame; }

    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload>) override {
        if (message == UM_PLAY_POS) pending_ = value;
        if (message == UM_PLAY_END) changed_.Notify();
    }
    SurfaceFormat Format() const override { return SurfaceFormat::Bgra; }
    ViewGeometry Geometry() const override { return {{0, 0, 640, 480}, {1920, 1080}}; }
    void Present(const PresentedFrame&) override {
        last_ = pending_.exchange(-1);
        int64_t pauseAt = last_.load();
        PlayerEngine* engine = engine_.load();
        if (pauseAt >= 0 && engine != nullptr && pauseAt_.compare_exchange_strong(pauseAt, -1)) engine->Pause();
        changed_.Notify();
    }
    void Invalidate() override {}

    // The index of the frame drawn last; -1 before the first.
    int64_t Last() const { return last_.load(); }

    // Waits until `done` holds (it may only read atomics) or `limit` has passed.
    template <class Done>
    void WaitFor(Done done, std::chrono::steady_clock::duration limit) {
        changed_.WaitUntilFor(done, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    }

private:
    std::atomic<int64_t> pending_{-1};
    std::atomic<int64_t> last_{-1};
    std::atomic<int64_t> pauseAt_{-1};
    std::atomic<PlayerEngine*> engine_{nullptr};  // set once the source is open; read by the drawing thread
    StateSignal changed_;
};

constexpr SpeedIndex kSlowestSpeed = SpeedIndex::kX1_5;
constexpr SpeedIndex kNormalSpeed = SpeedIndex::kX1;
// A pause must land within one frame time (5/fps s); on a busy machine an
// attempt can miss it, so there are enough attempts for several misses.
constexpr int kAttempts = 8;
constexpr auto kDrawingEnds = std::chrono::milliseconds(20);

// Snapshots frame `frame` of the open recording into `target`.
//
// A seek lands on the first frame of the frame's second, S, and shows it.
// From there the player plays at its slowest speed, a frame every 5/fps
// seconds. For a frame at least two past S the player is paused, from the
// drawing thread, as soon as the frame is drawn; when the pause lands before
// the next frame is drawn that frame stays on screen, and the snapshot
// request has the video output draw its last frame again and saves it. The frame right after
// S is the first one drawn when playing starts, and the next follows at
// once; it is saved while the player plays, once its drawing has ended. An
// attempt that does not end on the frame (the pause came after a newer frame
// was drawn, the request is still pending) starts over from the seek.
bool SnapshotOfFrame(PlayerEngine& engine, DrawnFrames& drawn, int frame, double fps, const std::string& target) {
    const auto frameTime = std::chrono::duration<double>(5.0 / std::max(fps, 1.0));
    const auto done = [](const EngineTicket& ticket) {
        return ticket.Result<PlayerResult>().status == PlayerStatus::kDone;
    };
    engine.SetSpeed(kSlowestSpeed).Wait();
    bool taken = false;
    for (int attempt = 0; attempt < kAttempts && !taken; ++attempt) {
        const PlayerResult seek = engine.Seek(frame).Result<PlayerResult>();
        if (seek.status != PlayerStatus::kDone) break;
        const int landed = seek.value;
        bool playing = false;
        if (drawn.Last() != frame) {
            const bool pauseOnFrame = frame >= landed + 2;
            drawn.PauseWhenDrawn(pauseOnFrame ? frame : -1);
            if (!done(engine.Play())) break;
            drawn.WaitFor([&] { return drawn.Last() >= frame || !engine.IsPlaying(); },
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              frameTime * (frame - landed + 2) + std::chrono::seconds(2)));
            drawn.PauseWhenDrawn(-1);
            if (pauseOnFrame) {
                engine.Pause().Wait();
            } else {
                std::this_thread::sleep_for(kDrawingEnds);
                playing = true;
            }
        }
        if (drawn.Last() == frame) {
            std::error_code error;
            std::filesystem::remove(target, error);
            taken = done(engine.Snapshot(target)) && !engine.Facade().SnapshotRequested(0) && drawn.Last() == frame;
        }
        if (playing) engine.Pause().Wait();
    }
    engine.SetSpeed(kNormalSpeed).Wait();
    return taken;
}

int RunSnapshot(const ParsedArgs& args) {
    const int index = args.RequiredInt("--recording", 1, 65535);
    const int frame = args.RequiredInt("--frame", 0, 1 << 20);
    const int channel = args.IntOr("--channel", 0, 2, 0);
    const std::string target = SnapshotTargetName(args.Required("--out"));

    DrawnFrames drawn;
    SessionOptions options;
    options.messages = &drawn;
    options.view = &drawn;
    Session session(options);
    const PasswordSource passwords =
        args.Has("--password-stdin") ? PasswordSource::kStandardInput : PasswordSource::kTerminal;
    if (int code = session.OpenSource(args.Positionals(), passwords); code != kExitOk) return code;
    PlayerEngine& engine = session.Engine();
    drawn.SetEngine(&engine);
    const std::vector<KVFileInfo> infos = engine.Recordings();
    const RecordingTable table(infos);
    const int position = RecordingRange(table, index, index).front();
    const uint32_t frames = table.Entry(position).frames;
    if (static_cast<uint32_t>(frame) >= frames)
        throw UsageError("--frame: recording " + std::to_string(index) + " has " + std::to_string(frames) +
                         " frames (0 to " + std::to_string(frames == 0 ? 0 : frames - 1) + ")");

    if (int code = MayReplace(target, args.Has("--yes")); code != kExitOk) return code;

    engine.SetChannel(static_cast<ChannelSelection>(channel)).Wait();
    engine.SetSpeed(kNormalSpeed).Wait();
    if (engine.PlayIndex(position).Result<PlayerResult>().status != PlayerStatus::kDone)
        return Fail("recording " + std::to_string(index) + " cannot be opened",
                    "'orbplayer-cli repair' mends recordings of a card that lost power while recording");
    const double fps = infos[static_cast<size_t>(position)].header.framesPerSecond;
    if (!SnapshotOfFrame(engine, drawn, frame, fps, target))
        return Fail("frame " + std::to_string(frame) + " of recording " + std::to_string(index) + " cannot be saved",
                    "the recording may be damaged ('orbplayer-cli list' marks damaged recordings)");
    std::error_code error;
    if (!std::filesystem::exists(target, error) || std::filesystem::file_size(target, error) == 0)
        return Fail("the snapshot could not be written to " + target, "check the folder's rights and free space");
    std::printf("%s: frame %d of recording %d (%s)\n", target.c_str(), frame, index,
                RecordingName(infos[static_cast<size_t>(position)]).c_str());
    return kExitOk;
}

}  // namespace

std::vector<Command> SnapshotCommands() {
    return {{CommandSpec{"snapshot",
                         "SOURCE --recording I --frame F [--channel 0|1|2] --out FILE [--yes]",
                         "save one frame of a recording as JPEG",
                         std::string("Saves frame F (0-based) of recording I (1-based, as 'list' numbers them) as a\n"
                                     "JPEG file, as the player's Snapshot command does: the recording's own picture,\n"
                                     "with the frame's GPS position in an EXIF block when it has a fix. --channel 1\n"
                                     "or 2 saves one camera of a two-camera recording (0, the default, both).\n"
                                     "FILE gets \".jpg\" appended unless it contains \".jpg\". An existing FILE is\n"
                                     "overwritten only after a confirmation or with --yes.\n") +
                             kSourceHelp,
                         1,
                         64,
                         {{"--recording", "I", "the recording (1-based)"},
                          {"--frame", "F", "the frame of the recording (0-based)"},
                          {"--channel", "0|1|2", "both cameras (0, default), camera 1 or camera 2"},
                          {"--out", "FILE", "the JPEG file to write"},
                          kYesOption,
                          kPasswordStdinOption}},
             RunSnapshot}};
}
