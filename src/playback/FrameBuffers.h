// FrameBuffers: the playback controller's data rings and frame queues.
//
// The reader thread reads compressed chunks straight into two byte rings
// (video 100 MiB, audio 5 765 760 bytes) and queues a descriptor for each:
// the video queue has 1 500 slots and accepts a push while it holds fewer
// than 300 × k descriptors, the audio queue 50 slots and fewer than 10 × k
// (k is the speed's queue multiplier). The playback thread pops them.
//
// Each ring has a write pointer (the reader's) and a consumed pointer (the
// popping thread's); neither side ever moves the other's. A chunk is read at
// the write pointer with at most the ring's margin (video 2 359 296, audio
// 192 704 bytes) of room; the reader wraps to the ring start when the next
// chunk could reach the ring end. Popping moves the consumed pointer to the
// start of the last descriptor taken, so the bytes of the descriptor the
// playback thread holds stay intact until it pops the next one.
//
// Generations: every reader the playback thread starts (at the start of
// playback, after a seek, back at normal speed) reads into a new generation,
// which the playback thread opens (NewGeneration) before it starts that
// reader; each descriptor carries the generation it was read in (its
// serial). Whatever an earlier reader queued is stale: popping drops it,
// moving the consumed pointer behind it, and takes only descriptors of the
// current generation. So a restarted reader writes on behind the old
// chunks and never over a picture the playback thread still copies, and a
// picture read before a seek is never shown after it.
//
// The refill flag is set when a video push finds fewer than 150 × k
// descriptors queued and cleared when the queue reaches 300 × k; the reader
// measures its read rate only while it is set. The dropped-frame count
// collects the frames PopVideo was asked to skip; the next accepted video
// push reports and resets it.
//
// Both sides wait for each other on the StateSignal given at construction:
// every push, pop and new generation notifies it.
#pragma once

#include "base/EventMutex.h"
#include "base/StateSignal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MediaDecoderInstance;

struct VideoDescriptor {
    int32_t format = 0;       // video format code (16 MJPEG, 19 H.264)
    uint32_t size = 0;        // bytes at data
    uint8_t* data = nullptr;  // in the video ring
    int fileIndex = 0;        // play-list index of the recording
    MediaDecoderInstance* codec = nullptr;
    int64_t timestamp = 0;    // nanoseconds from the recording's start
    uint32_t frameIndex = 0;  // index within the recording
    uint32_t readPass = 0;    // the reader's pass over the recording (PlayCtrl)
    uint32_t serial = 0;      // the generation it was read in

    uint8_t* End() const { return data != nullptr ? data + size : nullptr; }
};

struct AudioDescriptor {
    int32_t kind = 0;         // audio format code; 0 = no usable audio
    uint32_t size = 0;        // bytes of sound at data
    uint8_t* data = nullptr;  // in the audio ring; cleared when not to be played
    int fileIndex = 0;
    uint8_t* attached = nullptr;  // the user block behind the sound (a G-sensor mark)
    uint32_t attachedLength = 0;
    MediaDecoderInstance* codec = nullptr;
    int64_t timestamp = 0;  // nanoseconds; one chunk is one second
    uint32_t readPass = 0;  // the reader's pass over the recording (PlayCtrl)
    uint32_t serial = 0;    // the generation it was read in

    // Behind the sound and the user block.
    uint8_t* End() const { return data != nullptr ? data + size + attachedLength : nullptr; }
};

class FrameBuffers {
public:
    static constexpr size_t kVideoRingSize = 104857600;
    static constexpr size_t kAudioRingSize = 5765760;
    static constexpr size_t kVideoMargin = 2359296;
    static constexpr size_t kAudioMargin = 192704;
    static constexpr size_t kVideoSlots = 1500;
    static constexpr size_t kAudioSlots = 50;
    static constexpr size_t kVideoLimit = 300;   // × k
    static constexpr size_t kRefillLevel = 150;  // × k
    static constexpr size_t kAudioLimit = 10;    // × k

    // One byte ring: the reader's side. Where the next chunk goes and how
    // much room it may take are fixed by the margin.
    class Ring {
    public:
        Ring(size_t size, size_t margin);

        uint8_t* WritePointer() { return bytes_.get() + write_.load(); }
        uint32_t Room() const { return static_cast<uint32_t>(margin_); }
        // True when a chunk of up to the margin may be written now.
        bool HasRoom() const;
        // Moves the write pointer behind a chunk that ends at `end`.
        void Advance(const uint8_t* end);
        // True when the write pointer must wrap before the next chunk.
        bool MustWrap() const { return write_.load() + margin_ >= size_; }
        // True once the consumer has left the ring's first margin bytes, so
        // writing may start over at the ring start.
        bool StartIsFree() const { return consumed_.load() >= margin_; }
        void WrapToStart() { write_.store(0); }

    private:
        friend class FrameBuffers;
        void ConsumeTo(const uint8_t* position);

        const size_t size_;
        const size_t margin_;
        std::unique_ptr<uint8_t[]> bytes_;
        std::atomic<size_t> write_{0};     // written by the reader
        std::atomic<size_t> consumed_{0};  // written by the popping thread
    };

    // `changes` (may be null) is notified as said above.
    explicit FrameBuffers(StateSignal* changes = nullptr);

    Ring& VideoRing() { return videoRing_; }
    Ring& AudioRing() { return audioRing_; }

    // Makes everything queued stale and clears the dropped-frame count;
    // called by the popping thread while no reader runs.
    void NewGeneration();
    uint32_t Generation() const { return serial_.load(); }

    // 0 when taken, 1 when the queue is full for multiplier k. `dropped`
    // gets the frames dropped since the previous accepted push.
    int PushVideo(const VideoDescriptor& descriptor, int k, uint32_t& dropped);
    int PushAudio(const AudioDescriptor& descriptor, int k);

    // Takes up to skip + 1 descriptors of the current generation, oldest
    // first, and returns the last one taken; stops early after a descriptor
    // with frame index 0, so that a skip never passes into a new recording.
    // Stale descriptors on the way are dropped and count for nothing. The
    // dropped-frame count grows by `skip` whenever a descriptor is taken.
    std::optional<VideoDescriptor> PopVideo(uint32_t skip);
    // The oldest descriptor of the current generation, dropping stale ones.
    std::optional<AudioDescriptor> PopAudio();

    // Descriptors queued, stale ones included.
    size_t VideoCount() const { return videoCount_.load(); }
    // Pops that took or dropped something so far: a reader that can neither
    // read nor queue waits for the next one.
    uint64_t Pops() const { return pops_.load(); }
    size_t AudioCount() const { return audioCount_.load(); }
    bool Refill() const { return refill_.load(); }

private:
    void Notify();

    StateSignal* const changes_;
    Ring videoRing_;
    Ring audioRing_;
    std::atomic<uint32_t> serial_{0};  // written by the popping thread (NewGeneration)

    // Each queue's lock is held for the copy of a descriptor in or out.
    EventMutex videoLock_{"video queue"};
    EventMutex audioLock_{"audio queue"};
    std::vector<VideoDescriptor> videoQueue_;  // slots: the reader writes, the popping thread reads
    std::vector<AudioDescriptor> audioQueue_;
    size_t videoRead_ = 0;   // the popping thread (video lock)
    size_t videoWrite_ = 0;  // the reader (video lock)
    size_t audioRead_ = 0;   // the popping thread (audio lock)
    size_t audioWrite_ = 0;  // the reader (audio lock)
    std::atomic<size_t> videoCount_{0};  // both sides, under the video lock
    std::atomic<size_t> audioCount_{0};  // both sides, under the audio lock
    std::atomic<bool> refill_{false};    // the reader (PushVideo)
    std::atomic<uint64_t> pops_{0};      // the popping thread
    uint32_t dropped_ = 0;               // both sides, under the video lock
};
