// play --headless: real playback through the player, with sound on SDL's
// configured driver and the pictures counted instead of shown.
//
// Ctrl-C (SIGINT) and SIGTERM stop the playback at once: the report tells
// what was shown until then and the exit code is 1, as for every command
// that did not finish its work.
#include "audio/SdlPcmDevice.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Interrupts.h"
#include "cli/PlaybackProbe.h"
#include "cli/Session.h"

#include <cstdio>

namespace {

// Indexed by the --speed value, so the order must match the numbers in the help text, and the
// range RunPlay accepts (0 to 8) must match the nine names here.
const char* const kSpeedNames[] = {"X1/5", "X1/4", "X1/3", "X1/2", "X1", "X2", "X3", "X4", "X5"};
constexpr int kNormalSpeed = 4;

// Builds the report from the frozen counts. `infos` must be the list the playback was started
// with, since each played.index is a position in it that counts from 0: index 2 reads infos[2] and
// is reported as recording 3.
Json ResultJson(const Session& session, const std::vector<KVFileInfo>& infos, const PlaybackRecord::Result& result,
                int speed, const char* stopReason) {
    Json::Array recordings;
    // These totals are summed from the recordings that were played, while framesPresented and the
    // figures on sound and drift come ready-made for the whole run.
    uint64_t shown = 0, dropped = 0, repeated = 0, outOfOrder = 0;
    for (const auto& played : result.recordings) {
        const auto& info = infos[static_cast<size_t>(played.index)];
        recordings.push_back(Json::Object{
            {"index", played.index + 1},
            {"path", info.path},
            {"frames", info.header.totalFrames},
            {"frames_shown", played.framesShown},
            {"first_frame", played.firstFrame},
            {"last_frame", played.lastFrame},
            {"dropped", played.dropped},
            {"repeated", played.repeated},
            {"out_of_order", played.outOfOrder},
        });
        shown += played.framesShown;
        dropped += played.dropped;
        repeated += played.repeated;
        outOfOrder += played.outOfOrder;
    }
    // A measurement that was not taken becomes null instead of 0, so that a reader can tell "not
    // measured" from "no drift". The keys stay present either way.
    return Json::Object{
        {"source", session.SourceName()},
        {"speed", kSpeedNames[speed]},
        {"stopped_by", stopReason},
        {"frames_shown", shown},
        {"frames_presented", result.framesPresented},
        {"frames_dropped", dropped},
        {"frames_repeated", repeated},
        {"frames_out_of_order", outOfOrder},
        {"recordings_switched", result.recordingsSwitched},
        {"audio_chunks_played", result.audioChunksPlayed},
        {"max_av_drift_ms", result.maxDriftMs ? Json(*result.maxDriftMs) : Json()},
        {"median_av_drift_ms", result.medianDriftMs ? Json(*result.medianDriftMs) : Json()},
        {"p99_av_drift_ms", result.p99DriftMs ? Json(*result.p99DriftMs) : Json()},
        {"first_picture_ms", result.firstPictureMs ? Json(*result.firstPictureMs) : Json()},
        {"recordings", recordings},
    };
}

// Sets up the counting outputs, opens the source, plays until the list ends, the time is up, a
// signal arrives or the card is lost, and then reports. The report is printed even when the
// playback was cut short; the exit code is decided after it.
int RunPlay(const ParsedArgs& args) {
    if (!args.Has("--headless"))
        throw UsageError("only headless playback is offered here (--headless); the ORBPlayer window shows the video");
    const int speed = args.IntOr("--speed", 0, 8, kNormalSpeed);
    // The default 0 lies outside the range a user may give (1 second to 24 hours) and so marks
    // that no limit was asked for.
    const int seconds = args.IntOr("--seconds", 1, 24 * 3600, 0);
    const int first = args.IntOr("--recording", 1, 65535, 1);

    // Created before the sound device and the source are opened, so that a signal during those
    // steps sets the flag instead of ending the program.
    const Interrupts interrupts;
    // The record is shared by the three objects below, which get it by reference, and the session
    // gets pointers to those three. Locals are destroyed in reverse order, so the session goes
    // first and the record after everything that refers to it; keep this order of declaration.
    PlaybackRecord record;
    PlaybackMessages messages(record);
    CountingVideoSink view(record);
    ProbedAudioOutput audio(record);
    record.ListenTo(&audio);
    // A missing sound device is no failure: the playback goes on without sound, and the drift is
    // then reported as not measured.
    if (!audio.CreateDevice(OpenSdlPcmDevice()))
        Note(
            "sound is off: no sound device could be opened, playing without sound (the trace log debug.txt has "
            "the sound library's messages)");
    SessionOptions options;
    options.messages = &messages;
    options.view = &view;
    options.audio = &audio;
    options.sound = true;
    Session session(options);
    const PasswordSource passwords =
        args.Has("--password-stdin") ? PasswordSource::kStandardInput : PasswordSource::kTerminal;
    if (int code = session.OpenSource(args.Positionals(), passwords); code != kExitOk) return code;
    // A signal that came while the source was being opened has only set the flag up to here; this
    // test acts on it before playback starts.
    if (interrupts.Requested()) return Fail("interrupted before playback started");

    PlayerEngine& engine = session.Engine();
    const std::vector<KVFileInfo> infos = engine.Recordings();
    // --recording accepts up to 65535, so the number can be checked against the source only once
    // it is open. `first` is at least 1, so an empty list fails here too, and first - 1 is a valid
    // position from here on.
    if (static_cast<size_t>(first) > infos.size())
        return Fail("there is no recording " + std::to_string(first),
                    session.SourceName() + " holds " + std::to_string(infos.size()) +
                        " recordings ('orbplayer-cli list' shows them)",
                    kExitUsage);
    // The record gets the frame count and frame rate of each recording, in the order of `infos`,
    // so that the indexes in its result fit that list again.
    std::vector<ListedRecording> list;
    for (const KVFileInfo& info : infos)
        list.push_back({info.header.totalFrames, static_cast<double>(info.header.framesPerSecond)});
    // The record has to know the list and the starting position before the engine is told to play,
    // as the sinks may report to it from then on.
    record.Begin(std::move(list), first - 1);

    // Waiting here puts the speed change ahead of the opening and the start, so that playback
    // begins at the chosen speed.
    engine.SetSpeed(static_cast<SpeedIndex>(speed)).Wait();
    // Opening the recording and starting it are two requests, each waited for through its result,
    // so a recording that cannot be opened gets its own message and hint.
    if (engine.PlayIndex(first - 1).Result<PlayerResult>().status != PlayerStatus::kDone)
        return Fail("recording " + std::to_string(first) + " cannot be opened for playback",
                    "'orbplayer-cli repair' mends recordings of a card that lost power while recording");
    if (engine.Play().Result<PlayerResult>().status != PlayerStatus::kDone) return Fail("playback did not start");
    const auto started = PlaybackRecord::Clock::now();
    Note("playing " + session.SourceName() + " from recording " + std::to_string(first) + " at " + kSpeedNames[speed] +
         " (Ctrl-C stops)");
    std::optional<PlaybackRecord::Clock::time_point> deadline;
    // The time runs from the confirmed start of the playback, so opening the source and waiting
    // for a password do not use it up. Without --seconds the deadline stays empty.
    if (seconds > 0) deadline = started + std::chrono::seconds(seconds);
    record.WaitForEnd(deadline, [&] { return interrupts.Requested(); });
    // The record is frozen before the engine is stopped, so that what happens during the stop does
    // not enter the figures. The snapshot is taken once the stop has finished.
    record.Freeze();
    engine.Stop().Wait();

    const PlaybackRecord::Result result = record.Snapshot();
    // A lost source comes first, then the end of the list, then the signal. Ctrl-C pressed just as
    // the list ends therefore still counts as "end", with exit code 0. The choices below keep this
    // order and leave "time" for the case that none of the three applies.
    const bool interrupted = !result.sourceLost && !result.ended && interrupts.Requested();
    const char* stopReason = result.sourceLost ? "source lost"
                             : result.ended    ? "end"
                             : interrupted     ? "interrupted"
                                               : "time";
    const Json report = ResultJson(session, infos, result, speed, stopReason);
    if (args.Has("--json")) {
        PrintJson(report);
    } else {
        uint64_t shown = 0, dropped = 0;
        for (const auto& played : result.recordings) {
            shown += played.framesShown;
            dropped += played.dropped;
        }
        std::printf("played %s at %s until the %s\n", session.SourceName().c_str(), kSpeedNames[speed],
                    result.sourceLost ? "card was lost"
                    : result.ended    ? "end of the list"
                    : interrupted     ? "interruption"
                                      : "time was up");
        std::printf("frames shown:        %llu (%llu dropped)\n", static_cast<unsigned long long>(shown),
                    static_cast<unsigned long long>(dropped));
        std::printf("recordings switched: %d\n", result.recordingsSwitched);
        std::printf("audio chunks played: %llu\n", static_cast<unsigned long long>(result.audioChunksPlayed));
        // The maximum stands for all three drift figures: the median and the percentile are read
        // without a test of their own, so the record must set the three together.
        if (result.maxDriftMs)
            std::printf("largest A/V drift:   %.1f ms (median %.1f ms, 99th percentile %.1f ms)\n", *result.maxDriftMs,
                        *result.medianDriftMs, *result.p99DriftMs);
        else
            std::printf("largest A/V drift:   not measured (no sound played)\n");
        if (result.firstPictureMs)
            std::printf("first picture:       %.0f ms after the program started\n", *result.firstPictureMs);
    }
    // Reaching the end and running out of time are both successes. A lost card and an interruption
    // fail, though the report has been printed by then, so a script can read the figures and still
    // see the exit code.
    if (result.sourceLost) return Fail("the card was lost during playback", "check the card reader");
    if (interrupted) return Fail("playback was interrupted", "the report above tells what was shown until then");
    return kExitOk;
}

}  // namespace

// The speed list, the value range and the JSON keys in this text repeat what kSpeedNames, RunPlay
// and ResultJson hold, and have to be changed along with them.
std::vector<Command> PlayCommands() {
    return {{CommandSpec{"play",
                         "SOURCE --headless [--recording I] [--speed 0-8] [--seconds S] [--json]",
                         "play recordings headless and report frames, sound and drift",
                         std::string("Plays the recordings of SOURCE one after another through the player, from\n"
                                     "recording I (1-based, as 'list' numbers them) to the end of the list or for S\n"
                                     "seconds. The sound goes to SDL's sound driver (SDL_AUDIODRIVER chooses it:\n"
                                     "'dummy' plays silently, 'disk' writes SDL_DISKAUDIOFILE); the pictures are\n"
                                     "decoded, scaled and counted, not shown. The report gives the frames shown and\n"
                                     "dropped (per recording too), the recordings switched, the audio chunks played\n"
                                     "and the audio/video drift (largest, median and 99th percentile over the frames;\n"
                                     "sound plays at X1 only), and how long after the program started the first\n"
                                     "picture came.\n"
                                     "Speeds: 0 X1/5, 1 X1/4, 2 X1/3, 3 X1/2, 4 X1 (normal), 5 X2, 6 X3, 7 X4, 8 X5.\n"
                                     "Ctrl-C or SIGTERM stops the playback at once; the report then covers what was\n"
                                     "shown until then and the exit code is 1.\n"
                                     "JSON keys: source, speed, stopped_by (end, time, interrupted, source lost),\n"
                                     "frames_shown, frames_presented, frames_dropped, frames_repeated,\n"
                                     "frames_out_of_order, recordings_switched, audio_chunks_played, max_av_drift_ms,\n"
                                     "median_av_drift_ms, p99_av_drift_ms, first_picture_ms,\n"
                                     "recordings (index, path, frames, frames_shown, first_frame, last_frame,\n"
                                     "dropped, repeated, out_of_order).\n") +
                             kSourceHelp,
                         1,
                         64,
                         {{"--headless", "", "play without a window (required)"},
                          {"--recording", "I", "start with recording I (default 1)"},
                          {"--speed", "0-8", "speed index (default 4, X1)"},
                          {"--seconds", "S", "stop after S seconds (default: at the end of the list)"},
                          kJsonOption,
                          kPasswordStdinOption}},
             RunPlay}};
}
