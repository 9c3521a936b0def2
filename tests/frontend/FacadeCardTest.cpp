// The facade on a simulator card: opening the card with and without a
// password, the messages of opening and playing recordings, the settings
// reaching the video and sound outputs, snapshots, card loss, and no thread
// left behind.
#include "FacadeFixture.h"

#include "playback/MediaPlayCtrl.h"
#include "VideoCtx/Presentation.h"
#include "frontend/FacadeApi.h"
#include "frontend/KVCtrl.h"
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

constexpr const char* kPassword = "1234";
constexpr const char* kPasswordDigest = "81dc9bdb52d04dc20036dbd8313ed055";  // md5sum of "1234"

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

TEST_F(FacadeCardTest, CardWithoutPasswordOpensWithAnyPassword) {
    MakeCard();
    EXPECT_EQ(facade::OpenCard(driveKey, ""), facade::kCardPasswordRefused) << "no current facade";
    MakeFacade();
    EXPECT_EQ(facade::OpenCard(driveKey, "whatever"), 0);
    EXPECT_TRUE(facade::IsCardOpen());
    EXPECT_EQ(reader->FileEntries().size(), 4u);
    facade::CloseCard();
    EXPECT_FALSE(reader->WatcherAlive());
    EXPECT_EQ(facade::OpenCard(dir.File("no-such-card.img"), ""), facade::kCardPasswordRefused);
}

TEST_F(FacadeCardTest, PasswordCardOpensOnlyWithItsPassword) {
    CardContent content;
    content.passwordDigest = kPasswordDigest;
    MakeCard(content);
    MakeFacade();
    EXPECT_EQ(facade::OpenCard(driveKey, "4321"), facade::kCardPasswordRefused);
    EXPECT_EQ(facade::OpenCard(driveKey, ""), facade::kCardPasswordRefused);
    EXPECT_FALSE(facade::IsCardOpen());
    EXPECT_EQ(facade::OpenCard(driveKey, kPassword), 0);
    EXPECT_TRUE(facade::IsCardOpen());
    EXPECT_TRUE(facade::LoadCardFileEntries());
}

TEST_F(FacadeCardTest, OpeningAndPlayingPostsPositionsAndTheEnd) {
    MakeCard();
    MakeFacade();
    OpenAndList();
    const RecordingTable table(player->FileInfos());
    ASSERT_EQ(table.Groups().size(), 2u);
    EXPECT_EQ(table.Group(0).entryCount, 2);
    EXPECT_EQ(table.Group(1).id, "002 -Locked");

    ASSERT_EQ(player->PlayIndex(0), 0);
    ASSERT_TRUE(facade::IsRecordingOpen(*player));
    EXPECT_FALSE(facade::IsPlaying(*player));
    ASSERT_EQ(player->Play(), 0);
    EXPECT_TRUE(facade::IsPlaying(*player));
    ASSERT_TRUE(messages.WaitForMessage(UM_PLAY_END));
    ASSERT_TRUE(Eventually([&] { return !facade::IsPlaying(*player); }));

    // Frames of all three recordings were shown with their positions (late
    // frames may be dropped); the list index moved to the second and third
    // recording; the end came after them.
    const std::vector<Message> all = messages.Messages();
    std::vector<int64_t> next;
    std::vector<int> shownPerRecording(1, 0);
    for (const Message& message : all) {
        EXPECT_FALSE(message.sent) << message.number;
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
    EXPECT_EQ(std::count_if(end, all.end(), [](const Message& m) { return m.number == UM_PLAY_NEXT; }), 0);
    EXPECT_GE(CountOf(all, UM_PLAY_LENGTH), 3);
    EXPECT_GE(view0.PresentCount(), 6u);
    EXPECT_EQ(view1.PresentCount(), 0u) << "the second slot never receives frames";
}

TEST_F(FacadeCardTest, SettingsReachTheOutputs) {
    MakeCard();
    MakeFacade();
    OpenAndList();
    ASSERT_EQ(player->PlayIndex(0), 0);
    ASSERT_NE(view0.Last(), nullptr);
    const PixelSize picture = facade->PictureSize();
    EXPECT_EQ(picture, (PixelSize{160, 120}));

    for (int channel : {1, 2, 0}) {
        const size_t before = view0.PresentCount();
        facade::SetChannel(channel);
        EXPECT_GT(view0.PresentCount(), before);
        // The engine's rectangles, the source kept inside the display surface.
        const BlitRects expected = PresentationRects(picture, kView, channel, true);
        const SurfaceView surface = view0.Last()->picture.View();
        const PixelRect source{std::min(expected.source.left, surface.width), 0,
                               std::min(expected.source.right, surface.width),
                               std::min(expected.source.bottom, surface.height)};
        EXPECT_EQ(view0.Last()->source, source) << channel;
        EXPECT_EQ(view0.Last()->destination, expected.destination) << channel;
    }

    facade::SetRotation(true);
    facade::RedrawVideo();
    EXPECT_TRUE(view0.Last()->rotate180);
    facade::SetRotation(false);
    facade::RedrawVideo();
    EXPECT_FALSE(view0.Last()->rotate180);

    const double plain = MeanLevel(view0.Last()->picture.View());
    facade::SetColour(60, 0, 0);
    facade::RedrawVideo();
    EXPECT_GT(MeanLevel(view0.Last()->picture.View()), plain + 10);

    const struct { int level, attenuation; } volumes[] = {{0, -10000}, {5, -1000}, {9, -200}, {10, 0}, {3, -1400}};
    for (const auto& v : volumes) {
        facade::SetVolume(v.level);
        EXPECT_EQ(audio.Attenuation(), v.attenuation) << v.level;
        EXPECT_EQ(facade->SlotVolume(0), v.attenuation);
        EXPECT_EQ(facade->SlotVolume(1), v.attenuation);
    }

    facade::SetSpeed(*player, 6);
    EXPECT_EQ(player->GetSpeed(), 6);
    EXPECT_EQ(facade->SpeedLabel(), 3u);
    EXPECT_STREQ(SpeedLabelName(static_cast<int>(facade->SpeedLabel())), "X3");
    facade::SetSpeed(*player, 4);
    EXPECT_EQ(facade->SpeedLabel(), 1u);
}

TEST_F(FacadeCardTest, SnapshotOfTheShownFrame) {
    MakeCard();
    MakeFacade();
    OpenAndList();
    ASSERT_EQ(player->PlayIndex(1), 0);
    EXPECT_EQ(facade::Snapshot(0, 0, 255, ""), 0);
    const std::string path = dir.File("shot");
    ASSERT_EQ(facade::Snapshot(0, 0, 255, path), 1);
    std::ifstream file(path + ".jpg", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
}

TEST_F(FacadeCardTest, LostCardIsPosted) {
    MakeCard();
    MakeFacade();
    ASSERT_EQ(facade::OpenCard(driveKey, ""), 0);
    std::filesystem::rename(image, dir.File("gone.img"));
    ASSERT_TRUE(messages.WaitForMessage(UM_SOURCE_LOST, std::chrono::seconds(20)));
    for (const Message& message : messages.Messages()) {
        if (message.number == UM_SOURCE_LOST) {
            EXPECT_EQ(message.value, 0);
        }
    }
}

TEST_F(FacadeCardTest, CreatingThePlayerAgainKeepsPlayerAndContexts) {
    MakeCard();
    MakeFacade();
    VideoFrameOutput* output = facade->FirstVideoOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(facade::CurrentFacade(), facade.get());
    EXPECT_EQ(facade::CreatePlayer(*facade), player);
    EXPECT_EQ(facade->FirstVideoOutput(), output);
    EXPECT_EQ(facade::Player(), player);

    facade::DeletePlayer();
    EXPECT_EQ(facade::CurrentFacade(), nullptr);
    EXPECT_EQ(facade::Player(), nullptr);
    EXPECT_EQ(facade::CardTools(), nullptr);
    EXPECT_EQ(facade::Snapshot(0, 0, 255, dir.File("x")), 0);
    facade::SetVolume(5);
    EXPECT_EQ(facade->SlotVolume(0), 0) << "no current facade: nothing changes";
}

TEST_F(FacadeCardTest, NoThreadOutlivesTheFacade) {
    MakeCard();
    const int before = frontend_test::ThreadCount();
    MakeFacade();
    OpenAndList();
    ASSERT_EQ(player->PlayIndex(0), 0);
    ASSERT_EQ(player->Play(), 0);
    ASSERT_TRUE(Eventually([&] { return view0.PresentCount() > 3; }));
    EXPECT_GT(frontend_test::ThreadCount(), before);
    // Destroyed while playing and with the card watched.
    facade::DeleteFacade(std::move(facade));
    EXPECT_EQ(facade::Player(), nullptr);
    reader->Reset();
    EXPECT_EQ(frontend_test::ThreadCount(), before);
}

}  // namespace
