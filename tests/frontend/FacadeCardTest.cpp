// The engine object on a simulator card: opening the card with and without
// a password, the messages of opening and playing recordings, the settings
// reaching the video and sound outputs, snapshots, card loss, engines
// without shared state, and no thread left behind.
#include "FacadeFixture.h"

#include "VideoCtx/Presentation.h"
#include "frontend/PlayerEngine.h"
#include "frontend/RecordingTable.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using frontend_test::CardContent;
using frontend_test::CountOf;
using frontend_test::Eventually;
using frontend_test::kFrames;
using frontend_test::kView;
using frontend_test::Message;
using frontend_test::OpenResultOf;
using frontend_test::PlayerResultOf;

constexpr const char* kPassword = "1234";
constexpr const char* kPasswordDigest = "81aaec388138a8a2b5d0e79943c660c6";  // md5sum of "1234"

// Mean of the blue, green and red bytes of a BGRA picture.
double MeanLevel(const SurfaceView& picture) {
    double sum = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* pixel = picture.Pixel(x, y);
            sum += pixel[0] + pixel[1] + pixel[2];
        }
    return sum / (3.0 * picture.width * picture.height);
}

using FacadeCardTest = frontend_test::FacadeFixture;

// The card image carries no digest, so the password given is not held against it. The second half
// closes that card and asks the same engine for a path that does not exist.
TEST_F(FacadeCardTest, CardWithoutPasswordOpensWithAnyPassword) {
    MakeCard();
    MakeEngine();
    EXPECT_EQ(OpenResultOf(engine->OpenCard(Card(), "whatever")).status, OpenStatus::kOpened);
    EXPECT_TRUE(reader->IsOpen());
    // Four entries for the four slots MakeCard asks for, although it records into only three of
    // them.
    EXPECT_EQ(reader->FileEntries().size(), 4u);
    EXPECT_EQ(engine->CardEntries().size(), 4u);
    // Get returns a pointer, so this holds when the ticket carries a PlayerResult, whatever its
    // status.
    ASSERT_TRUE(engine->CloseCard().Wait().Get<PlayerResult>());
    EXPECT_FALSE(reader->WatcherAlive());
    const OpenResult missing = OpenResultOf(engine->OpenSource({dir.File("no-such-card.img")}));
    EXPECT_EQ(missing.status, OpenStatus::kNotFound);
    EXPECT_EQ(missing.name, dir.File("no-such-card.img"));
}

// One engine makes all three attempts, so a failed one must leave nothing behind that hinders the
// next. An empty password counts as none given and is told apart from a wrong one.
TEST_F(FacadeCardTest, PasswordCardOpensOnlyWithItsPassword) {
    CardContent content;
    content.passwordDigest = kPasswordDigest;
    MakeCard(content);
    MakeEngine();
    const OpenResult wrong = OpenResultOf(engine->OpenCard(Card(), "4321"));
    EXPECT_EQ(wrong.status, OpenStatus::kPasswordWrong);
    EXPECT_EQ(wrong.step, OpenStep::kPasswordCheck);
    EXPECT_EQ(OpenResultOf(engine->OpenCard(Card(), "")).status, OpenStatus::kPasswordNeeded);
    EXPECT_FALSE(reader->IsOpen());
    EXPECT_TRUE(engine->Recordings().empty());
    // This time the card is opened by the path of its image instead of its CardDevice, and the
    // source still has to be recognised as a card.
    const OpenResult opened = OpenResultOf(engine->OpenSource({image}, kPassword));
    EXPECT_EQ(opened.status, OpenStatus::kOpened);
    EXPECT_EQ(opened.kind, SourceKind::kCardImage);
    EXPECT_EQ(opened.recordings, 3);
    EXPECT_TRUE(reader->IsOpen());
    EXPECT_TRUE(reader->LoadFileEntry());
}

TEST_F(FacadeCardTest, OpeningAndPlayingPostsPositionsAndTheEnd) {
    MakeCard();
    MakeEngine();
    OpenAndList();
    const RecordingTable table(engine->Recordings());
    // 15 frames at 15 fps last one second, so slot 2 starts (09:00:01) just as slot 1 ends and
    // both fall into group 0. Slot 3 starts at 09:10:01 and is locked, which gives group 1 and its
    // id.
    ASSERT_EQ(table.Groups().size(), 2u);
    EXPECT_EQ(table.Group(0).entryCount, 2);
    EXPECT_EQ(table.Group(1).id, "002 -Locked");

    // PlayIndex opens the recording and leaves it paused; playback begins with Play.
    ASSERT_EQ(PlayerResultOf(engine->PlayIndex(0)).status, PlayerStatus::kDone);
    ASSERT_TRUE(engine->IsRecordingOpen());
    EXPECT_FALSE(engine->IsPlaying());
    ASSERT_EQ(PlayerResultOf(engine->Play()).status, PlayerStatus::kDone);
    ASSERT_TRUE(messages.WaitForMessage(UM_PLAY_END));
    // The end message and the playing flag need not change at the same instant, so the flag is
    // polled.
    ASSERT_TRUE(Eventually([&] { return !engine->IsPlaying(); }));

    // Frames of all three recordings were shown with their positions (late
    // frames may be dropped); the list index moved to the second and third
    // recording; the end came after them.
    const std::vector<Message> all = messages.Messages();
    std::vector<int64_t> next;
    // Starts with one counter because the recording opened by PlayIndex(0) is not announced by
    // UM_PLAY_NEXT; each such message then adds a counter. After the moves to 1 and 2 there are
    // three counters, and a position message counts towards the last one at that point.
    std::vector<int> shownPerRecording(1, 0);
    for (const Message& message : all) {
        if (message.number == UM_PLAY_POS) {
            EXPECT_GE(message.value, 0);
            EXPECT_LT(message.value, kFrames);
            shownPerRecording.back() += 1;
        }
        if (message.number == UM_PLAY_NEXT) {
            next.push_back(message.value);
            shownPerRecording.push_back(0);
        }
    }
    EXPECT_EQ(next, (std::vector<int64_t>{1, 2}));
    for (int shown : shownPerRecording) EXPECT_GT(shown, 1);
    EXPECT_EQ(CountOf(all, UM_PLAY_END), 1);
    const auto end = std::find_if(all.begin(), all.end(), [](const Message& m) { return m.number == UM_PLAY_END; });
    // Counts from the first end message onwards. Were there none, the range would be empty and the
    // count 0, but the wait above has already seen one.
    EXPECT_EQ(std::count_if(end, all.end(), [](const Message& m) { return m.number == UM_PLAY_NEXT; }), 0);
    EXPECT_GE(CountOf(all, UM_PLAY_LENGTH), 3);
    // Three recordings with at least two shown frames each make six.
    EXPECT_GE(view0.PresentCount(), 6u);
    EXPECT_EQ(view1.PresentCount(), 0u) << "the second slot never receives frames";
}

TEST_F(FacadeCardTest, SettingsReachTheOutputs) {
    MakeCard();
    MakeEngine();
    OpenAndList();
    ASSERT_EQ(PlayerResultOf(engine->PlayIndex(0)).status, PlayerStatus::kDone);
    ASSERT_NE(view0.Last(), nullptr);
    const PixelSize picture = engine->Facade().PictureSize();
    EXPECT_EQ(picture, (PixelSize{160, 120}));

    // Nothing is playing here, so a higher present count after SetChannel shows that the channel
    // change itself redraws the held frame.
    for (ChannelSelection channel : {kChannel1, kChannel2, kChannelBoth}) {
        const size_t before = view0.PresentCount();
        engine->SetChannel(channel).Wait();
        EXPECT_GT(view0.PresentCount(), before);
        // The engine's rectangles, the source kept inside the display surface.
        const BlitRects expected = PresentationRects(picture, kView, channel, true);
        const SurfaceView surface = view0.Last()->picture.View();
        // std::min keeps an edge that lies inside the surface and pulls one beyond it back to the
        // surface's width or height.
        const PixelRect source{std::min(expected.source.left, surface.width), 0,
                               std::min(expected.source.right, surface.width),
                               std::min(expected.source.bottom, surface.height)};
        EXPECT_EQ(view0.Last()->source, source) << channel;
        EXPECT_EQ(view0.Last()->destination, expected.destination) << channel;
    }

    // The setting itself is not waited for; the redraw asked for after it is, so that Last() holds
    // a picture made with the new setting.
    engine->SetRotation(true);
    engine->RedrawVideo().Wait();
    EXPECT_TRUE(view0.Last()->rotate180);
    engine->SetRotation(false);
    engine->RedrawVideo().Wait();
    EXPECT_FALSE(view0.Last()->rotate180);

    // Taken after the rotation is off again, so that only the colour setting differs between the
    // two means.
    const double plain = MeanLevel(view0.Last()->picture.View());
    engine->SetColour(60, 0, 0);
    engine->RedrawVideo().Wait();
    EXPECT_GT(MeanLevel(view0.Last()->picture.View()), plain + 10);

    // Each level below 10 takes off 200: level 9 gives -200, level 5 gives 5 x -200 = -1000 and
    // level 3 gives 7 x -200 = -1400. Level 0 leaves that line, with -10000 instead of -2000.
    const struct { int level, attenuation; } volumes[] = {{0, -10000}, {5, -1000}, {9, -200}, {10, 0}, {3, -1400}};
    for (const auto& v : volumes) {
        engine->SetVolume(v.level).Wait();
        EXPECT_EQ(audio.Attenuation(), v.attenuation) << v.level;
        EXPECT_EQ(engine->Facade().SlotVolume(0), v.attenuation);
        EXPECT_EQ(engine->Facade().SlotVolume(1), v.attenuation);
    }

    engine->SetSpeed(SpeedIndex::kX3).Wait();
    EXPECT_EQ(engine->Speed(), SpeedIndex::kX3);
    EXPECT_EQ(engine->Facade().SpeedLabel(), 3u);
    EXPECT_STREQ(SpeedLabelName(static_cast<int>(engine->Facade().SpeedLabel())), "X3");
    engine->SetSpeed(SpeedIndex::kX1).Wait();
    EXPECT_EQ(engine->Facade().SpeedLabel(), 1u);
}

TEST_F(FacadeCardTest, SnapshotOfTheShownFrame) {
    MakeCard();
    MakeEngine();
    OpenAndList();
    ASSERT_EQ(PlayerResultOf(engine->PlayIndex(1)).status, PlayerStatus::kDone);
    EXPECT_EQ(PlayerResultOf(engine->Snapshot("")).status, PlayerStatus::kRefused);
    // The name has no extension: the snapshot adds .jpg, as the file opened below shows.
    const std::string path = dir.File("shot");
    ASSERT_EQ(PlayerResultOf(engine->Snapshot(path)).status, PlayerStatus::kDone);
    std::ifstream file(path + ".jpg", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    // Has to be fatal, because the next lines index the first two bytes, the JPEG start marker FF
    // D8.
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
}

TEST_F(FacadeCardTest, LostCardIsPosted) {
    MakeCard();
    MakeEngine();
    ASSERT_EQ(OpenResultOf(engine->OpenCard(Card())).status, OpenStatus::kOpened);
    // Takes the image away from the path it was registered under while the engine has the card
    // open; its content is not changed.
    std::filesystem::rename(image, dir.File("gone.img"));
    ASSERT_TRUE(messages.WaitForMessage(UM_SOURCE_LOST, std::chrono::seconds(20)));
    for (const Message& message : messages.Messages()) {
        if (message.number == UM_SOURCE_LOST) {
            EXPECT_EQ(message.value, 0);
        }
    }
}

// No process-wide state: a second engine (on its own card reader) has its
// own player and outputs, and ending it leaves the first one working.
TEST_F(FacadeCardTest, EnginesShareNothing) {
    MakeCard();
    MakeEngine();
    OpenAndList();
    // The reader, the message log and the view are declared outside the block because the second
    // engine is given pointers to them and has to be destroyed first.
    QDiskSystem otherReader(*catalogue);
    frontend_test::MessageLog otherMessages;
    RecordingVideoSink otherView{kView};
    {
        EngineOptions options;
        options.window = &otherMessages;
        options.view0 = &otherView;
        options.catalogue = catalogue.get();
        options.cardReader = &otherReader;
        options.audio = &audio;
        PlayerEngine other(options);
        ASSERT_EQ(OpenResultOf(other.OpenCard(Card())).status, OpenStatus::kOpened);
        ASSERT_EQ(PlayerResultOf(other.PlayIndex(2)).status, PlayerStatus::kDone);
        EXPECT_GT(otherView.PresentCount(), 0u);
        EXPECT_EQ(view0.PresentCount(), 0u) << "the first engine's view is not the second's";
        EXPECT_FALSE(engine->IsRecordingOpen());
        EXPECT_EQ(other.CurrentIndex(), 2);
    }
    // Reset only once the second engine is gone, the same order as in TearDown.
    otherReader.Reset();
    EXPECT_EQ(CountOf(messages.Messages(), UM_PLAY_LENGTH), 0) << "no message of the second engine";
    // The first engine opens a recording only now; its view was untouched until here, so the
    // frames counted next are its own.
    ASSERT_EQ(PlayerResultOf(engine->PlayIndex(0)).status, PlayerStatus::kDone);
    EXPECT_GT(view0.PresentCount(), 0u);
    EXPECT_EQ(engine->CurrentIndex(), 0);
}

TEST_F(FacadeCardTest, NoThreadOutlivesTheEngine) {
    MakeCard();
    // Counted after MakeCard, so that threads of the sound device or the card reader's
    // construction are in the figure and only what the engine starts is compared.
    const int before = frontend_test::ThreadCount();
    MakeEngine();
    OpenAndList();
    ASSERT_EQ(PlayerResultOf(engine->PlayIndex(0)).status, PlayerStatus::kDone);
    ASSERT_EQ(PlayerResultOf(engine->Play()).status, PlayerStatus::kDone);
    // The three recordings last about three seconds together, so after a few frames playback is
    // still under way when the engine is destroyed.
    ASSERT_TRUE(Eventually([&] { return view0.PresentCount() > 3; }));
    EXPECT_GT(frontend_test::ThreadCount(), before);
    // Destroyed while playing and with the card watched.
    engine.reset();
    // TearDown has not reset the reader yet, so it is the engine's end that must have stopped the
    // watcher.
    EXPECT_FALSE(reader->WatcherAlive());
    // Compared at once, without polling: the engine's destructor has to wait for its threads, not
    // just tell them to stop.
    EXPECT_EQ(frontend_test::ThreadCount(), before);
}

}  // namespace
