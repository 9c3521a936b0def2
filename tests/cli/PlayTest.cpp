// play --headless: real playback with sound on SDL's dummy driver.
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

using namespace cli_test;

namespace {

// Runs the command line player as a separate process on card images made for the test, then checks
// its exit code, its messages and its JSON report. JsonQuery evaluates Python expressions on the
// report and hands back their printed form, so expected values are written as Python prints them:
// "True", "(180, 0, 0, 0)" or "None". Each test works in a ScratchDir of its own and shares
// nothing with the others but this environment. The environment selects SDL's dummy driver, so the
// sound path runs on a machine without a sound card; the last test passes a failing driver
// instead.
const std::map<std::string, std::string> kSilentSound{{"SDL_AUDIODRIVER", "dummy"}};

// Real-time playback competes with whatever else the machine runs: a run
// that the machine starved (frames dropped to catch up, a resync after a
// late sound chunk) is tried again, up to three runs; a fault of the player
// shows in every run.
TEST(CliPlay, ThreeRecordingGroupAtNormalSpeedShowsEveryFrameOnceWithSoundInStep) {
    ScratchDir dir;
    // At 30 frames per second 60 frames last two seconds, so each recording starts when the one
    // before it ends, and the three share one group.
    MakeCard(dir.File("card.img"),
             {"start=2024-05-17T08:30:00,frames=60,group=1", "start=2024-05-17T08:30:02,frames=60,group=1",
              "start=2024-05-17T08:30:04,frames=60,group=1"},
             {"--slots", "3"});
    // These are the printed results of the first seven queries below, in the same order: 3 times
    // 60 frames makes 180 shown, and three recordings make 2 switches.
    const std::vector<std::string> expected = {
        "('end', 'X1')", "[(1, 60, 0, 59), (2, 60, 0, 59), (3, 60, 0, 59)]", "(180, 0, 0, 0)", "2", "True", "True",
        "True",
    };
    std::string runs;
    for (int run = 1; run <= 3; ++run) {
        const RunResult play =
            Cli({"play", dir.File("card.img"), "--headless", "--json"}, Input::Closed(), kSilentSound);
        // A failing exit code ends the test here; the retry is for runs that finished with other
        // numbers.
        ASSERT_EQ(play.exitCode, 0) << play.err;
        const auto values = JsonQuery(
            play.out,
            {
                "d['stopped_by'], d['speed']",
                "[(r['index'], r['frames_shown'], r['first_frame'], r['last_frame']) for r in d['recordings']]",
                "d['frames_shown'], d['frames_dropped'], d['frames_repeated'], d['frames_out_of_order']",
                "d['recordings_switched']",
                "d['audio_chunks_played'] >= 6",
                "d['max_av_drift_ms'] is not None and d['max_av_drift_ms'] < 100",
                "0 <= d['median_av_drift_ms'] <= d['p99_av_drift_ms'] <= d['max_av_drift_ms']",
                "d['max_av_drift_ms']",
            });
        // The comparison covers the length of expected, so the eighth value, the raw drift, is not
        // judged and serves the failure text alone. One matching run passes the test.
        if (std::equal(expected.begin(), expected.end(), values.begin())) return;
        // The values of an unsuccessful run are kept, so that a failure after the third one shows
        // whether the runs agree.
        runs += "run " + std::to_string(run) + ":";
        for (const std::string& value : values) runs += " " + value;
        runs += "\n";
    }
    ADD_FAILURE() << "expected every frame once and a drift under 100 ms:\n" << runs;
}

TEST(CliPlay, StartsAtTheChosenRecordingAndStopsAfterTheGivenTime) {
    ScratchDir dir;
    // Recording 2 lasts ten seconds at 30 frames per second, so a limit of one second strikes long
    // before its end.
    MakeCard(dir.File("card.img"), {"start=2024-05-17T08:30:00,frames=30", "start=2024-05-17T08:30:01,frames=300"},
             {"--slots", "2"});
    const RunResult play = Cli({"play", dir.File("card.img"), "--headless", "--recording", "2", "--seconds", "1"},
                               Input::Closed(), kSilentSound);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_NE(play.out.find("until the time was up"), std::string::npos) << play.out;
    // No switch means that playback began in recording 2 and stayed there, not that it came there
    // from recording 1.
    EXPECT_NE(play.out.find("recordings switched: 0"), std::string::npos) << play.out;

    // The card holds two recordings, so 3 is the first number out of range; it is answered like a
    // usage error, with exit code 2.
    const RunResult beyond =
        Cli({"play", dir.File("card.img"), "--headless", "--recording", "3"}, Input::Closed(), kSilentSound);
    EXPECT_EQ(beyond.exitCode, 2);
    EXPECT_NE(beyond.err.find("there is no recording 3"), std::string::npos) << beyond.err;
}

// The demo card's recording 8 lost its index in a power cut: played from
// there, playback passes it over and goes on with recording 9 at once.
TEST(CliPlay, PlayingFromADamagedRecordingGoesOnWithTheNextOne) {
    ScratchDir dir;
    const RunResult made = RunProgram(MkcardProgram(), {"demo", dir.File("demo.img")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Recording 9 within the first 4 s: a bound a loaded machine meets.
    const RunResult play =
        Cli({"play", dir.File("demo.img"), "--headless", "--recording", "8", "--seconds", "4", "--json"},
            Input::Closed(), kSilentSound);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    const auto values = JsonQuery(play.out, {"d['stopped_by'], d['recordings_switched']",
                                             "[(r['index'], r['frames']) for r in d['recordings']]",
                                             "d['recordings'][-1]['first_frame'], d['recordings'][-1]['frames_shown'] > 0"});
    // The time limit ended the run, and the step from 8 to 9 is the one switch.
    EXPECT_EQ(values[0], "('time', 1)");
    // The damaged recording stays in the report with 0 frames instead of being left out.
    EXPECT_EQ(values[1], "[(8, 0), (9, 900)]");
    EXPECT_EQ(values[2], "(0, True)");
}

TEST(CliPlay, FastSpeedPlaysWithoutSound) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), {"frames=90"}, {"--slots", "1"});
    // The value of --speed is a step on a scale from 0 to 8, not a factor: step 8 is reported as
    // X5.
    const RunResult play =
        Cli({"play", dir.File("card.img"), "--headless", "--speed", "8", "--json"}, Input::Closed(), kSilentSound);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    const auto values = JsonQuery(play.out, {"d['speed'], d['stopped_by']", "d['audio_chunks_played']",
                                             "d['max_av_drift_ms'], d['median_av_drift_ms'], d['p99_av_drift_ms']",
                                             "d['frames_out_of_order'], d['frames_repeated']"});
    EXPECT_EQ(values[0], "('X5', 'end')");
    EXPECT_EQ(values[1], "0");
    // Drift is measured against sound, so a run without sound chunks reports null, which Python
    // prints as None, and not a drift of zero.
    EXPECT_EQ(values[2], "(None, None, None)");
    EXPECT_EQ(values[3], "(0, 0)");
}

TEST(CliPlay, CtrlCOrSigtermStopsAtOnceReportsAndExitsWithFailure) {
    ScratchDir dir;
    // 30 seconds of recording: played to its end, the run would exit 0.
    MakeCard(dir.File("card.img"), {"frames=900,fps=30"}, {"--slots", "1"});
    // Both signals must lead to the same ending, and the card can serve twice because playing
    // leaves it usable.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        StartedProgram play(CliProgram(), {"play", dir.File("card.img"), "--headless", "--json"}, Input::Closed(),
                            kSilentSound);
        // The hint on the error output shows that playback is under way. A signal sent before the
        // program handles it would end the process by default, without a report or the exit code
        // checked below.
        ASSERT_TRUE(play.WaitForError("Ctrl-C stops"));
        play.Signal(signal);
        const RunResult result = play.Finish();
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("playback was interrupted"), std::string::npos) << result.err;
        // The report must still be complete JSON after an interruption, with fewer frames than the
        // recording holds.
        const auto values = JsonQuery(result.out, {"d['stopped_by']", "d['frames_shown'] < 900"});
        EXPECT_EQ(values[0], "'interrupted'");
        EXPECT_EQ(values[1], "True");
    }
}

TEST(CliPlay, WithoutASoundDeviceSaysSoOnceAndPlaysSilently) {
    ScratchDir dir;
    MakeCard(dir.File("card.img"), {"frames=60"}, {"--slots", "1"});
    // SDL's ALSA driver on a device ALSA does not know.
    const RunResult play = Cli({"play", dir.File("card.img"), "--headless", "--json"}, Input::Closed(),
                               {{"SDL_AUDIODRIVER", "alsa"},
                                {"AUDIODEV", "orbplayer-test-no-such-device"},
                                {"XDG_STATE_HOME", dir.File("state")}});
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(play.err.find("ALSA"), std::string::npos) << play.err;
    const std::string note = "sound is off: no sound device could be opened";
    const size_t at = play.err.find(note);
    EXPECT_NE(at, std::string::npos) << play.err;
    // Searching from one character after the first hit finds a second note. If the first search
    // found nothing, at + 1 wraps round to 0 and this check passes, leaving the failure to the
    // line above.
    EXPECT_EQ(play.err.find(note, at + 1), std::string::npos) << play.err;
    const auto values = JsonQuery(play.out, {"d['stopped_by'], d['frames_shown']", "d['audio_chunks_played']"});
    // Losing the sound costs no pictures: the 60 frames are shown and the run ends normally.
    EXPECT_EQ(values[0], "('end', 60)");
    EXPECT_EQ(values[1], "0");
    std::ifstream trace(dir.File("state/orbplayer/debug.txt"));
    const std::string log{std::istreambuf_iterator<char>(trace), std::istreambuf_iterator<char>()};
    // The ALSA library's own messages, which must stay out of the error output, are expected in
    // the trace file instead.
    EXPECT_NE(log.find("ALSA lib "), std::string::npos) << log;
}

}  // namespace
