// The frame queues, their limits and the rings' room rules; the event lock.
#include "base/EventMutex.h"
#include "playback/FrameBuffers.h"
#include "playback/PlaybackSpeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

VideoDescriptor Frame(FrameBuffers& buffers, uint32_t index, uint32_t size = 100) {
    FrameBuffers::Ring& ring = buffers.VideoRing();
    VideoDescriptor d;
    d.data = ring.WritePointer();
    d.size = size;
    d.frameIndex = index;
    ring.Advance(d.End());
    return d;
}

TEST(FrameBuffersTest, PopVideoNeverSkipsIntoANewRecording) {
    FrameBuffers buffers;
    uint32_t dropped = 0;
    for (uint32_t index : {40u, 41u, 0u, 1u, 2u, 3u, 4u})
        ASSERT_EQ(buffers.PushVideo(Frame(buffers, index), 1, dropped), 0);

    const auto taken = buffers.PopVideo(5);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->frameIndex, 0u);
    EXPECT_EQ(buffers.VideoCount(), 4u);

    // The skip requested counts as dropped, reported by the next push.
    ASSERT_EQ(buffers.PushVideo(Frame(buffers, 5), 1, dropped), 0);
    EXPECT_EQ(dropped, 5u);
    ASSERT_EQ(buffers.PushVideo(Frame(buffers, 6), 1, dropped), 0);
    EXPECT_EQ(dropped, 0u);

    const auto next = buffers.PopVideo(2);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->frameIndex, 3u);
    EXPECT_FALSE(FrameBuffers().PopVideo(0));
}

TEST(FrameBuffersTest, QueueLimitsGrowWithTheSpeed) {
    struct Case {
        int speed;
        size_t video;
        size_t audio;
    };
    for (const Case c : {Case{0, 300, 10}, Case{4, 300, 10}, Case{5, 600, 20}, Case{8, 1500, 50}}) {
        SCOPED_TRACE(c.speed);
        const int k = QueueMultiplier(c.speed);
        FrameBuffers buffers;
        uint32_t dropped = 0;
        size_t accepted = 0;
        while (buffers.PushVideo(Frame(buffers, 1, 0), k, dropped) == 0) {
            ++accepted;
            // The refill flag is set below 150 × k and cleared at the limit.
            EXPECT_EQ(buffers.Refill(), true);
        }
        EXPECT_EQ(accepted, c.video);
        EXPECT_FALSE(buffers.Refill());
        size_t audio = 0;
        while (buffers.PushAudio(AudioDescriptor{}, k) == 0) ++audio;
        EXPECT_EQ(audio, c.audio);
    }
}

TEST(FrameBuffersTest, RingKeepsTheHeldFrameAndWrapsBehindTheConsumer) {
    FrameBuffers buffers;
    FrameBuffers::Ring& ring = buffers.VideoRing();
    uint32_t dropped = 0;
    const uint32_t chunk = FrameBuffers::kVideoMargin;
    std::vector<VideoDescriptor> written;
    while (!ring.MustWrap()) {
        written.push_back(Frame(buffers, static_cast<uint32_t>(written.size() + 1), chunk));
        ASSERT_EQ(buffers.PushVideo(written.back(), 5, dropped), 0);
    }
    // Nothing was consumed: the start is not free for the next lap.
    EXPECT_FALSE(ring.StartIsFree());
    const auto first = buffers.PopVideo(0);
    ASSERT_TRUE(first);
    // The popped frame is held by the consumer: its bytes stay reserved.
    EXPECT_FALSE(ring.StartIsFree());
    ASSERT_TRUE(buffers.PopVideo(0));
    EXPECT_TRUE(ring.StartIsFree());
    ring.WrapToStart();
    // No room while the held frame starts within a margin of the write pointer.
    EXPECT_FALSE(ring.HasRoom());
    ASSERT_TRUE(buffers.PopVideo(0));
    EXPECT_TRUE(ring.HasRoom());
}

// A restarted reader writes on behind what the reader before left in the
// ring: only the popping thread moves its consumed pointer, dropping the
// stale descriptors unseen, so the picture it holds stays intact.
TEST(FrameBuffersTest, ANewGenerationDropsWhatTheReaderBeforeQueued) {
    FrameBuffers buffers;
    FrameBuffers::Ring& ring = buffers.VideoRing();
    uint32_t dropped = 0;
    const auto current = [&](uint32_t index) {
        VideoDescriptor d = Frame(buffers, index);
        d.serial = buffers.Generation();
        return d;
    };
    for (uint32_t index : {10u, 11u, 12u, 13u}) ASSERT_EQ(buffers.PushVideo(current(index), 1, dropped), 0);
    AudioDescriptor chunk;
    chunk.data = buffers.AudioRing().WritePointer();
    chunk.size = 1000;
    chunk.serial = buffers.Generation();
    buffers.AudioRing().Advance(chunk.End());
    ASSERT_EQ(buffers.PushAudio(chunk, 1), 0);
    const auto held = buffers.PopVideo(1);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->frameIndex, 11u);

    uint8_t* const writeBefore = ring.WritePointer();
    const uint32_t before = buffers.Generation();
    buffers.NewGeneration();
    EXPECT_NE(buffers.Generation(), before);
    EXPECT_EQ(ring.WritePointer(), writeBefore);
    EXPECT_EQ(buffers.VideoCount(), 2u);

    // The skip asked for before is not reported to the new reader.
    ASSERT_EQ(buffers.PushVideo(current(30), 1, dropped), 0);
    EXPECT_EQ(dropped, 0u);
    for (uint32_t index : {31u, 32u}) ASSERT_EQ(buffers.PushVideo(current(index), 1, dropped), 0);
    // Stale frames count for no skip: skip 1 passes over frame 30 only.
    const auto taken = buffers.PopVideo(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->frameIndex, 31u);
    EXPECT_EQ(buffers.VideoCount(), 1u);
    EXPECT_FALSE(buffers.PopAudio());
    EXPECT_EQ(buffers.AudioCount(), 0u);
}

TEST(EventMutexTest, ReleasedByAnotherThread) {
    EventMutex lock("test");
    lock.Lock();
    EXPECT_EQ(lock.Holders(), 1);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        lock.Lock();
        taken = true;
    });
    std::thread releaser([&] { lock.Unlock(); });
    releaser.join();
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(lock.Holders(), 1);
    lock.Unlock();
    EXPECT_EQ(lock.Holders(), 0);
    EXPECT_EQ(lock.Name(), "test");
}

}  // namespace
