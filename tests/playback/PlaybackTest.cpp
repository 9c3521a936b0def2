// The playback engine on simulator recordings: order across recording
// switches, speeds, seeks, pause, repeat, broken and damaged entries, reader
// restarts and the messages.
#include "container/KVAVICodec.h"
#include "playback/PlaybackSpeed.h"
#include "PlaybackTestSupport.h"
#include "mkcard/FrameCode.h"
#include "mkcard/MjpegFrames.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace playback_test;
using std::chrono::milliseconds;

mkcard::DateTime At(int minute, int second = 0) { return {2024, 5, 17, 8, minute, second}; }

// Entries after the last occurrence of event `code` (all when there is none).
std::vector<TimelineEntry> After(const std::vector<TimelineEntry>& entries, int code) {
    size_t from = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == TimelineEntry::Event && entries[i].code == code) from = i + 1;
    return {entries.begin() + static_cast<long>(from), entries.end()};
}

// Entries before the first occurrence of event `code`.
std::vector<TimelineEntry> Before(const std::vector<TimelineEntry>& entries, int code) {
    size_t to = 0;
    while (to < entries.size() && !(entries[to].kind == TimelineEntry::Event && entries[to].code == code)) ++to;
    return {entries.begin(), entries.begin() + static_cast<long>(to)};
}

// Where a reader repositioned on `frame` lands.
int64_t Landing(const std::string& path, uint32_t frame) {
    KVAVICodec codec;
    EXPECT_EQ(codec.Open(path, 1), 0);
    return codec.SeekVideo(frame);
}

// Waits for the end of the list: UM_PLAY_END and the recording paused on its
// first frame again.
bool WaitForEnd(PlayerRig& rig) {
    return rig.timeline.WaitForMessage(UM_PLAY_END) &&
           Eventually([&] { return rig.player.GetPlayState() == kStatePaused; });
}

// Seconds of a frame's time stamp: the files hold 66 666 µs per frame.
int64_t FrameSeconds(int64_t frame) { return frame * 66666 / 1000000; }

class PlaybackTest : public ::testing::Test {
protected:
    // Recordings of `seconds` each, one minute apart, loaded as a folder.
    void LoadRecordings(PlayerRig& rig, const std::vector<int>& seconds) {
        for (size_t i = 0; i < seconds.size(); ++i) {
            const std::string path = dir_.File("rec" + std::to_string(i) + ".avi");
            WriteRecording(path, SmallRecording(seconds[i], At(static_cast<int>(i))));
            paths_.push_back(path);
        }
        ASSERT_EQ(rig.player.LoadFileList(dir_.path().string()), static_cast<int>(seconds.size()));
    }

    ScratchDir dir_;
    std::vector<std::string> paths_;
};

TEST_F(PlaybackTest, ListPlaysInOrderAcrossSwitches) {
    PlayerRig rig;
    LoadRecordings(rig, {2, 2, 2});
    ASSERT_EQ(rig.player.PlayIndex(0), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    EXPECT_EQ(rig.player.GetStatus() & 1, 1);
    ASSERT_TRUE(WaitForEnd(rig));

    const auto all = rig.timeline.Entries();
    const auto played = Before(all, kPlayEventEnded);
    // Split the frames at the index changes of the switches.
    std::vector<std::vector<TimelineEntry>> perRecording(1);
    std::vector<int64_t> indices;
    for (const TimelineEntry& e : played) {
        if (e.kind == TimelineEntry::Event && e.code == kPlayEventIndex) {
            indices.push_back(e.value);
            perRecording.emplace_back();
        } else if (e.kind == TimelineEntry::Frame) {
            perRecording.back().push_back(e);
        }
    }
    EXPECT_EQ(indices, (std::vector<int64_t>{1, 2}));
    ASSERT_EQ(perRecording.size(), 3u);
    size_t shown = 0;
    for (size_t r = 0; r < perRecording.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& frames = perRecording[r];
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().value, 0);
        for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].value, frames[i].value);
        shown += frames.size();
        // The picture is the frame the record names, and the time is the
        // recording's start plus the frame's time stamp.
        for (const TimelineEntry* f : {&frames.front(), &frames.back()}) {
            const auto codes = mkcard::readJpegFrameCodes(f->data);
            ASSERT_EQ(codes.size(), 1u);
            ASSERT_TRUE(codes[0]);
            EXPECT_EQ(codes[0]->number, f->value);
            EXPECT_EQ(f->absoluteTime, EpochOf(At(static_cast<int>(r))) + FrameSeconds(f->value));
        }
    }
    EXPECT_EQ(perRecording.back().back().value, 29);
    // Late frames may be dropped on a loaded machine; most are shown.
    EXPECT_GE(shown, 45u);

    // The end: event 6, 8024, and the recording paused on its first frame.
    const auto end = After(all, kPlayEventEnded);
    ASSERT_FALSE(FramesOf(end).empty());
    EXPECT_EQ(FramesOf(end).back().value, 0);
    EXPECT_EQ(rig.player.GetPlayState(), kStatePaused);
    EXPECT_EQ(CountOf(all, TimelineEntry::Message, UM_PLAY_NEXT, 1), 1);
    EXPECT_EQ(CountOf(all, TimelineEntry::Message, UM_PLAY_NEXT, 2), 1);
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventSwitching), 2);
    // Sound was played at normal speed in the recording's format (PCM).
    EXPECT_GT(rig.audio.Plays(), 0);
    EXPECT_EQ(rig.audio.FormatTag(), 1);
}

TEST_F(PlaybackTest, BrokenSecondEntryEndsPlaybackAfterTheFirst) {
    PlayerRig rig;
    LoadRecordings(rig, {1});
    rig.player.SetPlayList({{paths_[0], 0}, {dir_.File("missing.avi"), 0}});
    ASSERT_EQ(rig.player.PlayIndex(0), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(WaitForEnd(rig));

    const auto all = rig.timeline.Entries();
    const auto played = Before(all, kPlayEventEnded);
    const auto frames = FramesOf(played);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().value, 14);
    // Passing over the broken entry: total 0, then index 1, once the queues
    // are empty (at most the last frame is still to be shown then).
    std::vector<std::pair<int64_t, int64_t>> events;
    for (const TimelineEntry& e : After(played, kPlayEventStarted))
        if (e.kind == TimelineEntry::Event) events.emplace_back(e.code, e.value);
    EXPECT_EQ(events, (std::vector<std::pair<int64_t, int64_t>>{{kPlayEventTotal, 0}, {kPlayEventIndex, 1}}));
    for (const TimelineEntry& f : FramesOf(After(played, kPlayEventIndex))) EXPECT_EQ(f.value, 14);
    EXPECT_EQ(CountOf(all, TimelineEntry::Message, UM_PLAY_LENGTH, 0), 1);
    EXPECT_EQ(CountOf(all, TimelineEntry::Message, UM_PLAY_NEXT, 1), 1);
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventSwitching), 0);
    // The first entry's codec is paused on its first frame.
    EXPECT_EQ(FramesOf(all).back().value, 0);
    EXPECT_EQ(rig.player.GetPlayState(), kStatePaused);
}

TEST_F(PlaybackTest, RepeatRangeOfOneEntryPlaysItAgain) {
    PlayerRig rig;
    LoadRecordings(rig, {1, 1, 1});
    ASSERT_EQ(rig.player.PlayIndex(2), 0);
    EXPECT_EQ(rig.player.SetRepeat(2, 2), 1);
    EXPECT_EQ(rig.player.GetStatus(), 2);
    ASSERT_EQ(rig.player.Play(), 0);
    EXPECT_EQ(rig.player.GetStatus(), 3);
    ASSERT_TRUE(rig.timeline.WaitForEvent(kPlayEventIndex, 2, 2));
    ASSERT_EQ(rig.player.Stop(), 0);

    const auto all = rig.timeline.Entries();
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventIndex, 2), 2);
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventIndex), 2);
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventEnded), 0);
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventPaused), 0);
    EXPECT_EQ(CountOf(all, TimelineEntry::Event, kPlayEventStopped), 1);
    EXPECT_EQ(CountOf(all, TimelineEntry::Message, UM_PLAY_END), 0);
    // Each pass starts on frame 0.
    int starts = 0;
    for (const TimelineEntry& f : FramesOf(Before(all, kPlayEventStopped))) starts += f.value == 0 ? 1 : 0;
    EXPECT_GE(starts, 3);  // the open, then two passes
    EXPECT_EQ(rig.player.CurrentIndex(), 2);
    EXPECT_EQ(rig.player.GetPlayState(), kStatePaused);
    EXPECT_EQ(rig.player.SetRepeat(-1, -1), 0);
    EXPECT_EQ(rig.player.SetRepeat(1, 3), 0);
    EXPECT_EQ(rig.player.GetStatus(), 0);
}

TEST_F(PlaybackTest, NavigationKeepsRepeatInsideItsRange) {
    PlayerRig rig;
    LoadRecordings(rig, {1, 1, 1});
    EXPECT_EQ(rig.player.PlayIndex(3), -1);
    EXPECT_EQ(rig.player.PlayIndex(-1), -1);
    ASSERT_EQ(rig.player.PlayIndex(1), 0);
    EXPECT_EQ(rig.player.SetRepeat(1, 2), 1);
    EXPECT_EQ(rig.player.NextFile(), 0);
    EXPECT_EQ(rig.player.CurrentIndex(), 2);
    EXPECT_TRUE(rig.player.RepeatOn());
    EXPECT_EQ(rig.player.NextFile(), -1);
    EXPECT_EQ(rig.player.PrevFile(), 0);
    EXPECT_EQ(rig.player.PrevFile(), 0);
    EXPECT_EQ(rig.player.CurrentIndex(), 0);
    EXPECT_FALSE(rig.player.RepeatOn());
    EXPECT_EQ(rig.player.PrevFile(), -1);
    // Every open announced itself: the recording, its length, its first frame.
    const auto entries = rig.timeline.Entries();
    EXPECT_EQ(CountOf(entries, TimelineEntry::Event, kPlayEventOpened), 4);
    EXPECT_EQ(CountOf(entries, TimelineEntry::Event, kPlayEventClosed), 4);
    EXPECT_EQ(CountOf(entries, TimelineEntry::Message, UM_PLAY_LENGTH, 15), 4);
    EXPECT_EQ(FramesOf(entries).size(), 4u);
    // A recording that is not MJPEG (or not there) leaves nothing open.
    rig.player.SetPlayList({{dir_.File("missing.avi"), 0}});
    EXPECT_EQ(rig.player.PlayIndex(0), -2);
    EXPECT_EQ(rig.player.GetPlayState(), kStateNone);
    EXPECT_EQ(rig.player.Play(), 1);
}

TEST_F(PlaybackTest, FastSpeedAdvancesFramesFasterAndSilencesSound) {
    PlayerRig rig;
    LoadRecordings(rig, {14});
    ASSERT_EQ(rig.player.PlayIndex(0), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(rig.timeline.WaitForFrameCount(8));

    // Frame-index advance per wall-clock second over a window.
    const auto rate = [&](milliseconds window) {
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t f0 = rig.timeline.LastFrame().value_or(0);
        std::this_thread::sleep_for(window);
        const int64_t f1 = rig.timeline.LastFrame().value_or(0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return static_cast<double>(f1 - f0) / seconds;
    };
    const double normal = rate(milliseconds(1000));
    const int64_t beforeChange = *rig.timeline.LastFrame();
    const int stopsBefore = rig.audio.Stops();

    rig.player.SetSpeed(8);
    EXPECT_EQ(rig.player.GetSpeed(), 8);
    ASSERT_TRUE(rig.timeline.WaitForEvent(kPlayEventSpeed, 8));
    // The player silences the sound right after it has told the new speed.
    ASSERT_TRUE(Eventually([&] { return rig.audio.Stops() > stopsBefore; }))
        << "stops before " << stopsBefore << ", now " << rig.audio.Stops();
    const int playsAtFast = rig.audio.Plays();
    // Measured once the fast frames flow: a few frames after the change.
    ASSERT_TRUE(rig.timeline.WaitFor(
        [](const auto& entries) { return FramesOf(After(entries, kPlayEventSpeed)).size() >= 5; }));
    const double fast = rate(milliseconds(1000));
    EXPECT_EQ(rig.audio.Plays(), playsAtFast);
    EXPECT_GT(fast, 2.5 * normal) << "normal " << normal << " fast " << fast;
    EXPECT_LT(fast, 8.0 * normal) << "normal " << normal << " fast " << fast;

    // Frames went on from the picture that was shown.
    const auto fastFrames = FramesOf(After(rig.timeline.Entries(), kPlayEventSpeed));
    ASSERT_FALSE(fastFrames.empty());
    EXPECT_GE(fastFrames.front().value, beforeChange);

    // Back to normal: the reader restarts on the frame being shown and sound resumes.
    const int64_t shownAtReturn = *rig.timeline.LastFrame();
    rig.player.SetSpeed(kNormalSpeed);
    ASSERT_TRUE(rig.timeline.WaitForEvent(kPlayEventSpeed, kNormalSpeed));
    ASSERT_TRUE(rig.timeline.WaitFor([&](const auto&) { return rig.audio.Plays() > playsAtFast; }));
    const auto normalFrames = FramesOf(After(rig.timeline.Entries(), kPlayEventSpeed));
    ASSERT_FALSE(normalFrames.empty());
    EXPECT_GE(normalFrames.front().value, Landing(paths_[0], static_cast<uint32_t>(shownAtReturn)) - 15);
    EXPECT_LE(normalFrames.front().value, shownAtReturn + 15);
    ASSERT_EQ(rig.player.Stop(), 0);
}

TEST_F(PlaybackTest, SeekWhilePlayingAndPendingSeek) {
    PlayerRig rig;
    LoadRecordings(rig, {6});
    ASSERT_EQ(rig.player.PlayIndex(0), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(rig.timeline.WaitForFrameCount(3));

    EXPECT_EQ(rig.player.Seek(50), 50);
    const int second = rig.player.Seek(5);
    // The second seek is refused (0) while the first is pending, and taken
    // only once the first has been carried out (its event came first).
    const int64_t landing = Landing(paths_[0], 50);
    if (second != 0) {
        EXPECT_EQ(second, 5);
        EXPECT_EQ(CountOf(rig.timeline.Entries(), TimelineEntry::Event, kPlayEventSeek, landing), 1);
    }
    const int64_t last = second != 0 ? Landing(paths_[0], 5) : landing;
    ASSERT_TRUE(rig.timeline.WaitForEvent(kPlayEventSeek, last));
    EXPECT_EQ(CountOf(rig.timeline.Entries(), TimelineEntry::Event, kPlayEventSeek, landing), 1);
    EXPECT_EQ(CountOf(rig.timeline.Entries(), TimelineEntry::Event, kPlayEventSeek), second != 0 ? 2 : 1);
    ASSERT_TRUE(rig.timeline.WaitFor([](const auto& e) { return !FramesOf(After(e, kPlayEventSeek)).empty(); }));
    EXPECT_EQ(FramesOf(After(rig.timeline.Entries(), kPlayEventSeek)).front().value, last);
    ASSERT_EQ(rig.player.Stop(), 0);

    // Not playing: the seek shows the landing frame and pauses there.
    EXPECT_EQ(rig.player.Seek(40), Landing(paths_[0], 40));
    EXPECT_EQ(rig.timeline.LastFrame(), Landing(paths_[0], 40));
    EXPECT_EQ(rig.player.GetPlayState(), kStatePaused);
    EXPECT_EQ(CountOf(rig.timeline.Entries(), TimelineEntry::Message, UM_PLAY_POS, Landing(paths_[0], 40)), 1);
}

// Every seek, every return to normal speed and every Play after a pause
// starts a new reader while the playback thread may still hold a picture
// the reader before read, and a pause may come while the reader starts.
// Each picture shown is still the frame its record names (under
// ThreadSanitizer the ring's bytes are watched too), and the first picture
// after a seek is the one the seek landed on, never one read before it.
TEST_F(PlaybackTest, ReaderRestartsNeverShowAWrongOrStalePicture) {
    PlayerRig rig;
    LoadRecordings(rig, {8});
    ASSERT_EQ(rig.player.PlayIndex(0), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(rig.timeline.WaitForFrameCount(3));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        rig.player.Seek(round * 37 % 110);
        switch (round % 3) {
        case 1:  // back to normal speed: one more restart
            rig.player.SetSpeed(8);
            rig.player.SetSpeed(kNormalSpeed);
            break;
        case 2:  // a pause while the reader starts, then on
            rig.player.Pause();
            ASSERT_EQ(rig.player.Play(), 0);
            break;
        default:
            break;
        }
        const size_t mark = rig.timeline.Entries().size();
        ASSERT_TRUE(rig.timeline.WaitFor([&](const auto& entries) {
            return FramesOf({entries.begin() + static_cast<long>(mark), entries.end()}).size() >= 2;
        }));
    }
    ASSERT_EQ(rig.player.Stop(), 0);

    std::optional<int64_t> landing;
    int checkedLandings = 0;
    for (const TimelineEntry& e : rig.timeline.Entries()) {
        if (e.kind == TimelineEntry::Event) {
            if (e.code == kPlayEventSeek) landing = e.value;
            if (e.code == kPlayEventPaused || e.code == kPlayEventSpeed) landing.reset();
            continue;
        }
        if (e.kind != TimelineEntry::Frame) continue;
        SCOPED_TRACE(e.value);
        const auto codes = mkcard::readJpegFrameCodes(e.data);
        ASSERT_EQ(codes.size(), 1u);
        ASSERT_TRUE(codes[0]);
        EXPECT_EQ(codes[0]->number, e.value);
        if (landing) {
            EXPECT_EQ(e.value, *landing);
            ++checkedLandings;
            landing.reset();
        }
    }
    EXPECT_GT(checkedLandings, 0);
}

TEST_F(PlaybackTest, PauseThenPlayResumesAtTheLastTakenFrame) {
    PlayerRig rig;
    LoadRecordings(rig, {6});
    ASSERT_EQ(rig.player.PlayIndex(0), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(rig.timeline.WaitFor([](const auto& e) {
        const auto frames = FramesOf(e);
        return !frames.empty() && frames.back().value >= 20;
    }));
    ASSERT_EQ(rig.player.Pause(), 0);
    EXPECT_EQ(rig.player.Pause(), 1);
    EXPECT_EQ(rig.player.GetPlayState(), kStatePaused);
    const auto paused = rig.timeline.Entries();
    EXPECT_EQ(CountOf(paused, TimelineEntry::Event, kPlayEventPaused), 1);
    const int64_t last = FramesOf(paused).back().value;

    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(rig.timeline.WaitFor([&](const auto& e) { return e.size() > paused.size() + 3; }));
    ASSERT_EQ(rig.player.Stop(), 0);
    const auto resumed = FramesOf(After(Before(rig.timeline.Entries(), kPlayEventStopped), kPlayEventPaused));
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front().value, Landing(paths_[0], static_cast<uint32_t>(last)));
    // Stop leaves the recording paused on its first frame.
    EXPECT_EQ(rig.timeline.LastFrame(), 0);
    EXPECT_EQ(rig.player.GetPlayState(), kStatePaused);
    // Stop while paused: event 5 and the first frame again.
    ASSERT_EQ(rig.player.Stop(), 0);
    EXPECT_EQ(CountOf(rig.timeline.Entries(), TimelineEntry::Event, kPlayEventStopped), 2);
}

TEST_F(PlaybackTest, RecordingWithoutVendorHeaderCountsFromTheEpoch) {
    PlayerRig rig(true);
    auto spec = SmallRecording(2, At(0));
    spec.vendorHeaderLength = 0;
    const std::string path = dir_.File("bare.avi");
    WriteRecording(path, spec);
    ASSERT_EQ(rig.player.OpenFile(path), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(WaitForEnd(rig));
    const auto frames = FramesOf(Before(rig.timeline.Entries(), kPlayEventEnded));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().value, 29);
    for (const TimelineEntry& f : frames) EXPECT_EQ(f.absoluteTime, FrameSeconds(f.value));
    // A single file has no next entry: nothing is switched or skipped.
    EXPECT_EQ(CountOf(rig.timeline.Entries(), TimelineEntry::Event, kPlayEventIndex), 0);
}

// Between two GPS samples a frame keeps the state "unchanged" (nothing is
// reported for it) but carries the fix in force: the last sample reached,
// when it was valid and lies at most 60 frames back. So does the frame a
// seek lands on, from the samples passed over.
TEST_F(PlaybackTest, EveryFrameCarriesTheFixInForce) {
    PlayerRig rig;
    auto spec = SmallRecording(8, At(0));  // 120 frames
    spec.recording.gps = {{0, mkcard::GpsStatus::A, {10, 100, 36, 90}, At(0)},
                          {10, mkcard::GpsStatus::A, {11, 100, 36, 90}, At(0)},
                          {20, mkcard::GpsStatus::V, {}, At(0, 1)},
                          {30, mkcard::GpsStatus::A, {12, 100, 36, 90}, At(0, 2)},
                          {100, mkcard::GpsStatus::A, {13, 100, 36, 90}, At(0, 6)}};
    const std::string path = dir_.File("gps.avi");
    WriteRecording(path, spec);
    // Frame -> {state, position, latitude}.
    struct Expected {
        uint32_t state;
        bool position;
        double latitude;
    };
    const auto expected = [](int64_t f) -> Expected {
        if (f == 0) return {kGpsValid, true, 10};
        if (f < 10) return {kGpsUnchanged, true, 10};
        if (f == 10) return {kGpsValid, true, 11};
        if (f < 20) return {kGpsUnchanged, true, 11};
        if (f == 20) return {kGpsNone, false, 0};
        if (f < 30) return {kGpsUnchanged, false, 0};  // a "V" sample is in force
        if (f == 30) return {kGpsValid, true, 12};
        if (f <= 90) return {kGpsUnchanged, true, 12};
        if (f < 100) return {kGpsUnchanged, false, 0};  // more than 60 frames after the fix
        return {kGpsValid, true, 13};                   // the last sample reports every frame
    };
    const auto check = [&](const std::vector<TimelineEntry>& frames) {
        for (const TimelineEntry& f : frames) {
            SCOPED_TRACE(f.value);
            const Expected e = expected(f.value);
            EXPECT_EQ(f.gpsState, e.state);
            EXPECT_EQ(f.hasPosition, e.position);
            if (e.position) {
                EXPECT_NEAR(f.latitude, e.latitude, 1e-4);
            }
        }
    };

    ASSERT_EQ(rig.player.OpenFile(path), 0);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(WaitForEnd(rig));
    const auto played = FramesOf(Before(rig.timeline.Entries(), kPlayEventEnded));
    ASSERT_EQ(played.size(), 120u);
    check(played);

    // A seek into the middle: the frames from the landing on (frame 45, the
    // first of its second) have the fix of frame 30 in force.
    ASSERT_EQ(rig.player.OpenFile(path), 0);
    const size_t before = rig.timeline.Entries().size();
    ASSERT_EQ(rig.player.Seek(50), 45);
    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(rig.timeline.WaitFor([&](const std::vector<TimelineEntry>& entries) {
        const auto frames = FramesOf({entries.begin() + static_cast<long>(before), entries.end()});
        return !frames.empty() && frames.back().value >= 60;
    }));
    ASSERT_EQ(rig.player.Stop(), 0);
    const auto all = rig.timeline.Entries();
    const auto afterSeek = FramesOf(Before({all.begin() + static_cast<long>(before), all.end()}, kPlayEventStopped));
    ASSERT_FALSE(afterSeek.empty());
    EXPECT_EQ(afterSeek.front().value, 45);
    check(afterSeek);
}

TEST_F(PlaybackTest, SideDataMessagesGpsStateAndGSensorMarks) {
    PlayerRig rig;
    auto spec = SmallRecording(2, At(0));
    spec.recording.gps = {{3, mkcard::GpsStatus::A, {25.5, 121.25, 36, 90}, At(0)},
                          {20, mkcard::GpsStatus::V, {}, At(0, 1)}};
    spec.recording.gsensor = {{0, 100, -50, 512}, {15, 2000, 0, 0}};
    spec.recording.gsensorSensitivity = {10, 0, 0};
    spec.recording.userBlocks = {{0, 10}};
    const std::string path = dir_.File("side.avi");
    WriteRecording(path, spec);
    ASSERT_EQ(rig.player.OpenFile(path), 0);

    const auto summaries = rig.owner.Recorded().Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0], (GSensorSummary{16, {10, 0, 0}}));
    const auto arrays = rig.owner.Recorded().GSensorArrays();
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0], (std::vector<GSensorPoint>{{0, 150, -50, 512}, {15, 1024, 0, 0}}));

    ASSERT_EQ(rig.player.Play(), 0);
    ASSERT_TRUE(WaitForEnd(rig));
    const auto all = rig.timeline.Entries();
    for (const TimelineEntry& f : FramesOf(Before(all, kPlayEventEnded))) {
        SCOPED_TRACE(f.value);
        if (f.value < 3) {
            EXPECT_EQ(f.gpsState, kGpsUnchanged);
        } else if (f.value == 3) {
            EXPECT_EQ(f.gpsState, kGpsValid);
            EXPECT_NEAR(f.latitude, 25.5, 1e-4);
        } else if (f.value >= 20) {
            EXPECT_EQ(f.gpsState, kGpsNone);
        }
    }
    // The user block behind the first audio chunk is announced once.
    ASSERT_EQ(CountOf(all, TimelineEntry::Message, UM_GSENSOR_MARK), 1);
    for (const TimelineEntry& e : all) {
        if (e.kind != TimelineEntry::Message || e.code != UM_GSENSOR_MARK) continue;
        ASSERT_EQ(e.data.size(), 22u);
        EXPECT_EQ(e.data[12], 0);
        EXPECT_EQ(e.data[21], 9);
    }
    // Closing takes the G-sensor data back.
    ASSERT_EQ(rig.player.Close(), 0);
    EXPECT_EQ(rig.owner.Recorded().Summaries().back().length, 0u);
    EXPECT_EQ(rig.player.Play(), 1);
    EXPECT_EQ(rig.player.Seek(3), -1);
}

// A recording that gives no picture (on the card: one that lost its index in
// a power cut, whose header counts no frames) is passed over at once, in
// list order, whether playback starts on it or reaches it from the
// recording before; the thread that passes it over waits for events
// meanwhile, so the process stays nearly idle.
class DamagedRecordingTest : public ::testing::Test {
protected:
    // One-second recordings on a card, a minute apart, in one group; the
    // ones marked damaged lost their index.
    void MakeCard(const std::vector<bool>& damaged) {
        player_.reset();
        card_.reset();
        card_ = std::make_unique<TestCard>(static_cast<int>(damaged.size()), [&](mkcard::Card& card) {
            for (size_t i = 0; i < damaged.size(); ++i) {
                mkcard::RecordingSpec recording;
                recording.fps = 15;
                recording.frames = 15;
                recording.size = {160, 120};
                recording.group = 1;
                recording.start = At(static_cast<int>(i));
                recording.damage.noIndex = damaged[i];
                card.writeRecording(static_cast<int>(i) + 1, recording);
            }
        });
        player_ = std::make_unique<LoggingPlayer>(timeline_, &owner_, &audio_, card_->Reader());
        player_->SetSourceKind(MediaPlayCtrl::kSourceCard);
        ASSERT_EQ(player_->LoadFileList(std::string()), static_cast<int>(damaged.size()));
    }

    // Generous bounds a loaded machine still meets: the next recording within
    // 2 s, and less than a tenth of a core's time over those 2 s.
    static constexpr auto kReachLimit = std::chrono::seconds(2);
    static constexpr double kCpuBudgetSeconds = 0.2;

    ScratchDir dir_;
    TraceLog trace_{dir_};
    Timeline timeline_;
    RecordingAudioSink audio_;
    TestOwner owner_{timeline_};
    std::unique_ptr<TestCard> card_;
    std::unique_ptr<LoggingPlayer> player_;
};

TEST_F(DamagedRecordingTest, PlaybackGoesOnWithTheNextRecordingThatGivesPictures) {
    struct Case {
        const char* what;
        std::vector<bool> damaged;
        int chosen;  // PlayIndex
        int next;    // the recording playback goes on with
    };
    const Case cases[] = {
        {"chosen", {false, true, false}, 1, 2},
        {"reached by playing on", {false, true, false}, 0, 2},
        {"two chosen and reached", {true, true, false}, 0, 2},
        {"two reached", {false, true, true, false}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCard(c.damaged);
        const int firstDamaged = c.damaged[static_cast<size_t>(c.chosen)] ? c.chosen : c.chosen + 1;
        const int passedBefore = trace_.Count("gives no picture, passed over");
        ASSERT_EQ(player_->PlayIndex(c.chosen), 0);
        const size_t start = timeline_.Entries().size();
        const auto since = [&](const std::vector<TimelineEntry>& entries) {
            return std::vector<TimelineEntry>(entries.begin() + static_cast<long>(start), entries.end());
        };
        ASSERT_EQ(player_->Play(), 0);
        // Playback reaches the damaged recording: at once when it was chosen,
        // after the recording before otherwise (it is announced then).
        if (firstDamaged != c.chosen) {
            ASSERT_TRUE(timeline_.WaitFor([&](const auto& entries) {
                return CountOf(since(entries), TimelineEntry::Event, kPlayEventIndex, firstDamaged) == 1;
            }));
        }
        const auto reached = std::chrono::steady_clock::now();
        const double cpuAtReach = ProcessCpuSeconds();
        ASSERT_TRUE(timeline_.WaitFor(
            [&](const auto& entries) {
                const auto frames = FramesOf(After(since(entries), kPlayEventIndex));
                return CountOf(since(entries), TimelineEntry::Event, kPlayEventIndex, c.next) == 1 && !frames.empty();
            },
            kReachLimit));
        const double cpu = ProcessCpuSeconds() - cpuAtReach;
        const auto took = std::chrono::steady_clock::now() - reached;
        EXPECT_LT(cpu, kCpuBudgetSeconds) << "in " << std::chrono::duration<double>(took).count() << " s";
        ASSERT_EQ(player_->Stop(), 0);

        const auto played = since(timeline_.Entries());
        // The next recording starts on its first frame.
        EXPECT_EQ(FramesOf(After(played, kPlayEventIndex)).front().value, 0);
        // One trace line per damaged recording; the ones reached on the way
        // are announced as current for a moment (total 0, then the index).
        EXPECT_EQ(trace_.Count("gives no picture, passed over") - passedBefore, c.next - firstDamaged);
        std::vector<std::pair<int64_t, int64_t>> announced;
        for (const TimelineEntry& e : played)
            if (e.kind == TimelineEntry::Event && (e.code == kPlayEventIndex || e.code == kPlayEventTotal))
                announced.emplace_back(e.code, e.value);
        std::vector<std::pair<int64_t, int64_t>> expected;
        for (int i = c.chosen + 1; i <= c.next; ++i) {
            expected.emplace_back(kPlayEventTotal, i == c.next ? 15 : 0);
            expected.emplace_back(kPlayEventIndex, i);
        }
        EXPECT_EQ(announced, expected);
    }
}

// With no recording left that gives a picture, playback ends as at the end
// of the list (UM_PLAY_END), having found no video data, instead of playing
// a frozen frame.
TEST_F(DamagedRecordingTest, EveryRecordingDamagedEndsPlaybackWithoutVideoData) {
    MakeCard({true, true});
    ASSERT_EQ(player_->PlayIndex(0), 0);
    const double cpuAtPlay = ProcessCpuSeconds();
    ASSERT_EQ(player_->Play(), 0);
    ASSERT_TRUE(timeline_.WaitForMessage(UM_PLAY_END, kReachLimit));
    EXPECT_LT(ProcessCpuSeconds() - cpuAtPlay, kCpuBudgetSeconds);
    ASSERT_TRUE(Eventually([&] { return player_->GetPlayState() == kStatePaused; }));
    EXPECT_EQ(trace_.Count("gives no picture, passed over"), 2);
    EXPECT_EQ(trace_.Count("No Video DATA"), 1);
    EXPECT_EQ(CountOf(timeline_.Entries(), TimelineEntry::Message, UM_PLAY_END), 1);
    EXPECT_EQ(CountOf(timeline_.Entries(), TimelineEntry::Event, kPlayEventIndex), 1);
}

}  // namespace
