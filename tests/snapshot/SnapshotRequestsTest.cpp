// RequestSnapshot's rules, and the request travelling through the video
// output: served at once by the refresh when a frame is shown, otherwise by
// the first frame drawn; the second slot never served.
#include "SnapshotTestSupport.h"

#include "VideoCtx/CVideoCtx.h"
#include "VideoCtx/SnapshotRequests.h"
#include "support/TestVideoSinks.h"

#include "mkcard/MjpegFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SnapshotRequestsTest, RefusedForAnEmptyPathOrWhileBothSlotsWait) {
    int refreshes = 0;
    // Counting the calls shows that the refresh runs once for an accepted request and not at all
    // for a refused one: the count goes 0, 1, 1, 2 through this test.
    SnapshotRequests requests([&] { ++refreshes; });
    EXPECT_FALSE(requests.SnapshotRequested(0));

    // The empty path is refused although both slots are free, and the refusal leaves the slot
    // unmarked.
    EXPECT_EQ(requests.RequestSnapshot(0, 0, 255, ""), 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(requests.SnapshotRequested(0));

    // One request marks both slots together, and its three numbers are kept in argument order.
    EXPECT_EQ(requests.RequestSnapshot(0, 0, 255, "/tmp/first"), 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(requests.SnapshotRequested(0));
    EXPECT_TRUE(requests.SnapshotRequested(1));
    EXPECT_EQ(requests.Numbers(), (std::array<int, 3>{0, 0, 255}));

    // A refusal must not touch the waiting request, so the old path is still there afterwards.
    EXPECT_EQ(requests.RequestSnapshot(1, 2, 3, "/tmp/second"), 0) << "both slots still wait";
    EXPECT_EQ(requests.Path(), "/tmp/first");
    EXPECT_EQ(refreshes, 1);

    requests.ClearSnapshotRequest(0);  // slot 0 served; slot 1 never is
    EXPECT_TRUE(requests.SnapshotRequested(1));
    // One free slot is enough. Slot 1 still waits from the first request, yet this one is accepted
    // and replaces path and numbers; requiring both slots free would block every request after the
    // first.
    EXPECT_EQ(requests.RequestSnapshot(1, 2, 3, "/tmp/third"), 1);
    EXPECT_EQ(requests.Path(), "/tmp/third");
    EXPECT_EQ(requests.Numbers(), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(refreshes, 2);

    // Slot numbers other than 0 and 1 read as not requested, and clearing one of them must simply
    // return.
    EXPECT_FALSE(requests.SnapshotRequested(2));
    EXPECT_FALSE(requests.SnapshotRequested(-1));
    requests.ClearSnapshotRequest(7);
}

// A facade stand-in: the presentation settings, the two video contexts and
// the snapshot requests wired the way the facade wires them.
class SnapshotFacade : public VideoOwner {
public:
    // The callback dereferences both contexts, so no request may be made until the loop below has
    // filled them.
    SnapshotFacade() : requests([this] { RefreshAll(); }) {
        for (int slot = 0; slot < 2; ++slot)
            contexts[slot] = std::make_unique<CVideoCtx>(*this, messages, sinks[slot], slot);
    }

    // Runs inside RequestSnapshot on the thread that asks, which is why a snapshot of a shown
    // frame is already on disk when that call returns.
    void RefreshAll() {
        for (auto& context : contexts) context->Refresh();
    }
    void SetChannel(int channel) { this->channel = channel; }

    // Built afresh on each call, so a changed channel is seen the next time the settings are asked
    // for; the other fields keep their defaults.
    PresentationSettings Presentation() const override {
        PresentationSettings settings;
        settings.channel = channel;
        return settings;
    }
    void SetPictureSize(PixelSize) override {}
    void SetScaledSize(PixelSize) override {}
    bool SnapshotRequested(int slot) const override { return requests.SnapshotRequested(slot); }
    // Adds the channel in force when the picture is taken, not the one at the time of the request.
    void OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record,
                       PixelSize picture) override {
        requests.OnSnapShoting(slot, surface, record, picture, channel);
    }
    void ClearSnapshotRequest(int slot) override { requests.ClearSnapshotRequest(slot); }

    class NoMessages : public MessageTarget {
    public:
        void Post(uint32_t, int64_t, std::unique_ptr<MessagePayload>) override {}
    };

    std::atomic<int> channel{kChannelBoth};
    NoMessages messages;
    std::array<RecordingVideoSink, 2> sinks{RecordingVideoSink({{0, 0, 800, 600}, {1920, 1080}}),
                                            RecordingVideoSink({{0, 0, 800, 600}, {1920, 1080}})};
    SnapshotRequests requests;
    // Declared last and so destroyed first: the contexts are built with references to the owner,
    // the messages and the sinks, which must outlive them.
    std::array<std::unique_ptr<CVideoCtx>, 2> contexts;
};

// Gives the code at place `which`, counted from 0 at the left, among `channels` pictures side by
// side. The result is empty when the file does not decode, the place is out of range or no code
// could be read there.
std::optional<mkcard::FrameIdentity> CodeOf(const std::string& path, int channels, size_t which) {
    const Bytes file = snaptest::ReadFile(path);
    const auto picture = mkcard::decodeJpegLuma(file);
    if (!picture) return std::nullopt;
    const auto codes = mkcard::readFrameCodes(picture->view(), channels);
    return which < codes.size() ? codes[which] : std::nullopt;
}

TEST(SnapshotRequestsTest, WithoutAFrameShownTheRequestWaitsForTheFirstFrameDrawn) {
    snaptest::ScratchDir dir;
    mkcard::MjpegFrames frames;
    SnapshotFacade facade;
    const std::string path = dir.File("first");

    EXPECT_EQ(facade.requests.RequestSnapshot(0, 0, 255, path), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".jpg")) << "nothing to draw yet";
    // Refused because the first request is still pending in both slots.
    EXPECT_EQ(facade.requests.RequestSnapshot(0, 0, 255, dir.File("second")), 0);

    const Bytes& frame = frames.frame({1280, 480}, 11);
    ASSERT_TRUE(facade.contexts[0]->ShowFrame(snaptest::RecordOf(frame)));
    EXPECT_EQ(snaptest::ProbeSize(path + ".jpg"), (PixelSize{1280, 480}));
    // Frame number 11 seen by camera 1, the left half of the 1280 wide picture.
    EXPECT_EQ(CodeOf(path + ".jpg", 2, 0), (mkcard::FrameIdentity{11, 1}));
    EXPECT_FALSE(facade.requests.SnapshotRequested(0));
    EXPECT_TRUE(facade.requests.SnapshotRequested(1)) << "slot 1's context never draws";

    // The next frame is not written again.
    std::filesystem::remove(path + ".jpg");
    // The file was removed first, so finding it again would prove a second write.
    ASSERT_TRUE(facade.contexts[0]->ShowFrame(snaptest::RecordOf(frames.frame({1280, 480}, 12))));
    EXPECT_FALSE(std::filesystem::exists(path + ".jpg"));
}

TEST(SnapshotRequestsTest, WithAFrameShownTheRefreshTakesTheSnapshotAtOnce) {
    snaptest::ScratchDir dir;
    mkcard::MjpegFrames frames;
    SnapshotFacade facade;
    ASSERT_TRUE(facade.contexts[0]->ShowFrame(snaptest::RecordOf(frames.frame({1280, 480}, 5))));

    // The channel changes after the frame was drawn, so the refresh has to cut the shown frame
    // anew: the right 640 of 1280 columns, camera 2.
    facade.SetChannel(kChannel2);
    const std::string path = dir.File("right.jpg");
    EXPECT_EQ(facade.requests.RequestSnapshot(0, 0, 255, path), 1);
    EXPECT_EQ(snaptest::ProbeSize(path), (PixelSize{640, 480}));
    EXPECT_EQ(CodeOf(path, 1, 0), (mkcard::FrameIdentity{5, 2}));
    EXPECT_FALSE(facade.requests.SnapshotRequested(0));

    const std::string again = dir.File("again.jpg");
    EXPECT_EQ(facade.requests.RequestSnapshot(0, 0, 255, again), 1) << "the first request was served";
    EXPECT_TRUE(std::filesystem::exists(again));
}

// The GUI thread asks for snapshots while the playback thread draws frames:
// every accepted request is served by a frame, none is lost or doubled.
TEST(SnapshotRequestsTest, RequestsFromTheGuiThreadWhilePlaybackDraws) {
    snaptest::ScratchDir dir;
    mkcard::MjpegFrames frames;
    // Both frames are made before the thread starts, so `frames` itself is never used by two
    // threads.
    const Bytes& a = frames.frame({640, 480}, 1);
    const Bytes& b = frames.frame({640, 480}, 2);
    SnapshotFacade facade;

    std::atomic<bool> stop{false};
    std::thread playback([&] {
        for (uint32_t n = 0; !stop; ++n) facade.contexts[0]->ShowFrame(snaptest::RecordOf(n % 2 ? a : b));
    });
    // A sanitizer build draws slowly: bound the asking by a generous time,
    // not by a count of attempts.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int accepted = 0;
    while (accepted < 5 && std::chrono::steady_clock::now() < giveUp) {
        // The name follows the accepted count, so a refused attempt tries the same name again and
        // the files run from snap0 to snap4.
        if (facade.requests.RequestSnapshot(0, 0, 255, dir.File("snap" + std::to_string(accepted))) == 1)
            ++accepted;
        else
            std::this_thread::yield();
    }
    while (facade.requests.SnapshotRequested(0)) std::this_thread::yield();
    // Set only once slot 0 is clear; stopping sooner could leave the last accepted request without
    // a frame to serve it.
    stop = true;
    playback.join();

    // Checked after the join, because a failed ASSERT returns at once and destroying a thread that
    // is still joinable ends the program.
    ASSERT_EQ(accepted, 5);
    for (int i = 0; i < accepted; ++i) {
        const std::string path = dir.File("snap" + std::to_string(i) + ".jpg");
        EXPECT_EQ(snaptest::FfmpegDecodeErrors(path), "") << path;
        EXPECT_EQ(snaptest::ProbeSize(path), (PixelSize{640, 480})) << path;
    }
}

}  // namespace
