#include "playback/FrameBuffers.h"

#include <mutex>

FrameBuffers::Ring::Ring(size_t size, size_t margin)
    : size_(size), margin_(margin), bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)) {}

bool FrameBuffers::Ring::HasRoom() const {
    const size_t consumed = consumed_.load();
    const size_t write = write_.load();
    return consumed <= write || consumed - write > margin_;
}

void FrameBuffers::Ring::Advance(const uint8_t* end) {
    const size_t offset = static_cast<size_t>(end - bytes_.get());
    write_.store(offset < size_ ? offset : size_);
}

void FrameBuffers::Ring::Reset() {
    write_.store(0);
    consumed_.store(0);
}

bool FrameBuffers::Ring::ConsumeTo(const uint8_t* position) {
    if (position == nullptr) return false;
    const bool wasFree = StartIsFree();
    consumed_.store(static_cast<size_t>(position - bytes_.get()));
    return !wasFree && StartIsFree();
}

FrameBuffers::FrameBuffers(StateSignal* consumed)
    : consumed_(consumed),
      videoRing_(kVideoRingSize, kVideoMargin),
      audioRing_(kAudioRingSize, kAudioMargin),
      videoQueue_(kVideoSlots),
      audioQueue_(kAudioSlots) {}

void FrameBuffers::NotifyConsumed() {
    if (consumed_ != nullptr) consumed_->Notify();
}

void FrameBuffers::Reset() {
    {
        std::lock_guard<EventMutex> lock(videoLock_);
        videoRead_ = videoWrite_ = 0;
        videoCount_.store(0);
        dropped_ = 0;
        videoRing_.Reset();
    }
    {
        std::lock_guard<EventMutex> lock(audioLock_);
        audioRead_ = audioWrite_ = 0;
        audioCount_.store(0);
        audioRing_.Reset();
    }
    NotifyConsumed();
}

int FrameBuffers::PushVideo(const VideoDescriptor& descriptor, int k, uint32_t& dropped) {
    std::lock_guard<EventMutex> lock(videoLock_);
    dropped = 0;
    const size_t count = videoCount_.load();
    const size_t multiplier = static_cast<size_t>(k);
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
    return 0;
}

int FrameBuffers::PushAudio(const AudioDescriptor& descriptor, int k) {
    std::lock_guard<EventMutex> lock(audioLock_);
    const size_t count = audioCount_.load();
    if (count >= kAudioLimit * static_cast<size_t>(k) || count >= kAudioSlots) return 1;
    audioQueue_[audioWrite_] = descriptor;
    audioWrite_ = (audioWrite_ + 1) % kAudioSlots;
    audioCount_.store(count + 1);
    return 0;
}

std::optional<VideoDescriptor> FrameBuffers::PopVideo(uint32_t skip) {
    VideoDescriptor taken;
    bool notify = false;
    {
        std::lock_guard<EventMutex> lock(videoLock_);
        size_t count = videoCount_.load();
        if (count == 0) return std::nullopt;
        for (uint32_t i = 0; i <= skip && count > 0; ++i) {
            taken = videoQueue_[videoRead_];
            videoRead_ = (videoRead_ + 1) % kVideoSlots;
            --count;
            if (taken.frameIndex == 0) break;
        }
        videoCount_.store(count);
        notify = videoRing_.ConsumeTo(taken.data) || count == 0;
        dropped_ += skip;
    }
    if (notify) NotifyConsumed();
    return taken;
}

std::optional<AudioDescriptor> FrameBuffers::PopAudio() {
    AudioDescriptor taken;
    bool notify = false;
    {
        std::lock_guard<EventMutex> lock(audioLock_);
        const size_t count = audioCount_.load();
        if (count == 0) return std::nullopt;
        taken = audioQueue_[audioRead_];
        audioRead_ = (audioRead_ + 1) % kAudioSlots;
        audioCount_.store(count - 1);
        notify = audioRing_.ConsumeTo(taken.data) || count == 1;
    }
    if (notify) NotifyConsumed();
    return taken;
}
