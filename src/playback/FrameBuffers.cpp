/*
 * Hands descriptors from a reading thread to a popping thread through two circular queues, while
 * the rings track which bytes may be overwritten. A push or pop moves its queue's indexes under
 * that queue's lock, stores the new count in an atomic and notifies after the lock is released, so
 * a woken thread does not run into it. A push to a full queue or a pop from an empty one returns
 * without notifying.
 */
#include "playback/FrameBuffers.h"

#include <mutex>

FrameBuffers::Ring::Ring(size_t size, size_t margin)
    : size_(size), margin_(margin), bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)) {}

// While the consumer is not ahead, only the ring end limits the writer, and MustWrap covers that.
// After a wrap the gap must exceed the margin: for video, consumed 5 000 000 and write 2 000 000
// leave room, write 3 000 000 does not. The strict comparison keeps the two from meeting, which
// would read as an empty ring.
bool FrameBuffers::Ring::HasRoom() const {
    const size_t consumed = consumed_.load();
    const size_t write = write_.load();
    return consumed <= write || consumed - write > margin_;
}

void FrameBuffers::Ring::Advance(const uint8_t* end) {
    const size_t offset = static_cast<size_t>(end - bytes_.get());
    write_.store(offset < size_ ? offset : size_);
}

void FrameBuffers::Ring::ConsumeTo(const uint8_t* position) {
    if (position != nullptr) consumed_.store(static_cast<size_t>(position - bytes_.get()));
}

FrameBuffers::FrameBuffers(StateSignal* changes)
    : changes_(changes),
      videoRing_(kVideoRingSize, kVideoMargin),
      audioRing_(kAudioRingSize, kAudioMargin),
      videoQueue_(kVideoSlots),
      audioQueue_(kAudioSlots) {}

void FrameBuffers::Notify() {
    if (changes_ != nullptr) changes_->Notify();
}

void FrameBuffers::NewGeneration() {
    {
        std::lock_guard<EventMutex> lock(videoLock_);
        serial_.fetch_add(1);
        dropped_ = 0;
    }
    Notify();
}

int FrameBuffers::PushVideo(const VideoDescriptor& descriptor, int k, uint32_t& dropped) {
    {
        std::lock_guard<EventMutex> lock(videoLock_);
        dropped = 0;
        const size_t count = videoCount_.load();
        const size_t multiplier = static_cast<size_t>(k);
        // The two thresholds form a hysteresis: with k = 1 the flag goes on at 149 queued and
        // stays on until a push finds 300. From k = 6 the 1 500 slots are the tighter limit.
        if (!refill_.load() && count < kRefillLevel * multiplier) refill_.store(true);
        if (count >= kVideoLimit * multiplier || count >= kVideoSlots) {
            refill_.store(false);
            return 1;
        }
        dropped = dropped_;
        dropped_ = 0;
        videoQueue_[videoWrite_] = descriptor;
        videoWrite_ = (videoWrite_ + 1) % kVideoSlots;
        videoCount_.store(count + 1);
    }
    Notify();
    return 0;
}

int FrameBuffers::PushAudio(const AudioDescriptor& descriptor, int k) {
    {
        std::lock_guard<EventMutex> lock(audioLock_);
        const size_t count = audioCount_.load();
        if (count >= kAudioLimit * static_cast<size_t>(k) || count >= kAudioSlots) return 1;
        audioQueue_[audioWrite_] = descriptor;
        audioWrite_ = (audioWrite_ + 1) % kAudioSlots;
        audioCount_.store(count + 1);
    }
    Notify();
    return 0;
}

std::optional<VideoDescriptor> FrameBuffers::PopVideo(uint32_t skip) {
    std::optional<VideoDescriptor> taken;
    {
        std::lock_guard<EventMutex> lock(videoLock_);
        size_t count = videoCount_.load();
        if (count == 0) return std::nullopt;
        const uint32_t serial = serial_.load();
        uint32_t left = skip + 1;
        while (count > 0 && left > 0) {
            const VideoDescriptor& next = videoQueue_[videoRead_];
            videoRead_ = (videoRead_ + 1) % kVideoSlots;
            --count;
            if (next.serial != serial) {
                videoRing_.ConsumeTo(next.End());
                continue;
            }
            taken = next;
            --left;
            if (taken->frameIndex == 0) break;
        }
        videoCount_.store(count);
        // Counted even when only stale entries went, since that also frees slots the reader may be
        // waiting for.
        pops_.fetch_add(1);
        if (taken) {
            // Releases the skipped frames but not the taken one: with skip = 2 and frames 10, 11
            // and 12 queued, the pointer ends at the start of 12.
            videoRing_.ConsumeTo(taken->data);
            dropped_ += skip;
        }
    }
    Notify();
    return taken;
}

std::optional<AudioDescriptor> FrameBuffers::PopAudio() {
    std::optional<AudioDescriptor> taken;
    {
        std::lock_guard<EventMutex> lock(audioLock_);
        size_t count = audioCount_.load();
        if (count == 0) return std::nullopt;
        const uint32_t serial = serial_.load();
        while (count > 0 && !taken) {
            const AudioDescriptor& next = audioQueue_[audioRead_];
            audioRead_ = (audioRead_ + 1) % kAudioSlots;
            --count;
            if (next.serial == serial) {
                taken = next;
                audioRing_.ConsumeTo(next.data);
            } else {
                audioRing_.ConsumeTo(next.End());
            }
        }
        audioCount_.store(count);
        pops_.fetch_add(1);
    }
    Notify();
    return taken;
}
