#include "playback/PlayCtrl.h"

#include "playback/PlaybackSpeed.h"
#include "app/DebugPrint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <thread>

namespace {

using std::chrono::milliseconds;

constexpr int64_t kMillisecond = 1000000;
constexpr int64_t kSecond = 1000000000;
constexpr int kRateHistory = 20;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepMs(int64_t ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// Polls `done` every `period` until it holds; false when `stop` came first.
template <class Done, class Stop>
bool PollUntil(Done done, Stop stop, milliseconds period) {
    while (!done()) {
        if (stop()) return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

int64_t Scaled(int64_t timestamp, double factor) {
    return static_cast<int64_t>(static_cast<double>(timestamp) * factor);
}

}  // namespace

// The reader's rate measurement: frames read per second of scaled time over
// one-second windows, a 20-window history, and the skips that follow.
struct PlayCtrl::ReadRate {
    // Recording facts that restart the history when they change.
    struct Shape {
        uint32_t frameRate = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool operator==(const Shape&) const = default;
    };
    std::optional<Shape> shape;
    uint32_t frameRate = 0;
    uint32_t targetRate = 1;
    std::array<uint32_t, kRateHistory> history{};
    size_t historyPosition = 0;
    int seenSpeed = kNormalSpeed;
    bool windowCompleted = false;
    std::optional<uint32_t> speedSkip;

    int64_t windowStart = 0;
    uint32_t firstIndex = 0;
    uint32_t lastIndex = 0;
    uint32_t extraSkip = 0;
    uint32_t skipInterval = 0;
    uint32_t taken = 0;
    uint32_t droppedReported = 0;

    static uint32_t TargetRate(uint32_t rate, double factor) {
        return std::max<uint32_t>(1, static_cast<uint32_t>(rate / factor));
    }

    void StartRecording(const Shape& next, double factor) {
        frameRate = next.frameRate;
        if (shape != next) {
            targetRate = TargetRate(frameRate, factor);
            history.fill(frameRate);
            shape = next;
        }
        RestartWindow(Now());
        firstIndex = lastIndex = 0;
        extraSkip = skipInterval = 0;
    }

    void RestartWindow(int64_t now) {
        windowStart = now;
        firstIndex = lastIndex;
    }

    void TakeSpeed(int speed) {
        if (speed == seenSpeed) return;
        seenSpeed = speed;
        targetRate = TargetRate(frameRate, SpeedFactor(std::max(speed, kNormalSpeed)));
        RestartWindow(Now());
        speedSkip.reset();
    }

    void NoteFrame(uint32_t index) {
        lastIndex = index;
        if (firstIndex == 0) firstIndex = index;
    }

    void Measure(bool refill, size_t queued) {
        const int64_t now = Now();
        if (!refill) RestartWindow(now);
        const int64_t elapsed = static_cast<int64_t>((now - windowStart) / SpeedFactor(seenSpeed) / kMillisecond);
        if (elapsed <= 1000) return;
        const uint32_t measured = (lastIndex - std::min(firstIndex, lastIndex)) / static_cast<uint32_t>(elapsed / 1000);
        history[historyPosition] = measured;
        historyPosition = (historyPosition + 1) % history.size();
        int64_t average = std::accumulate(history.begin(), history.end(), int64_t{0}) / kRateHistory;
        const int64_t buffered = static_cast<int64_t>(queued / targetRate);
        if (buffered < 8) average = average + buffered - 10;
        if (average <= 10) average = 10;
        extraSkip = skipInterval = 0;
        const int64_t rate = frameRate;
        if (average < rate / 2) {
            extraSkip = static_cast<uint32_t>(rate / average + 1);
        } else if (average < rate) {
            skipInterval = static_cast<uint32_t>(rate / (rate - average));
        }
        RestartWindow(now);
        windowCompleted = true;
    }

    // The skip a taken video descriptor asks for.
    uint32_t SkipAfterTaken() {
        ++taken;
        if (seenSpeed > kNormalSpeed && skipInterval > 0) return taken % skipInterval == 0 ? 1 : 0;
        return extraSkip;
    }

    // Skips at the source for the speed, once a measurement window has
    // completed: ⌊1 ÷ f⌋ − 1 frames per read (0 at normal and slow speeds).
    uint32_t SpeedSkip() {
        if (!windowCompleted) return 0;
        if (!speedSkip) {
            const int skip = static_cast<int>(1.0 / SpeedFactor(seenSpeed)) - 1;
            speedSkip = static_cast<uint32_t>(std::max(skip, 0));
        }
        return *speedSkip;
    }
};

PlayCtrl::PlayCtrl() : speedIndex_(kNormalSpeed) {
    codecIndex_[0].store(0);
    codecIndex_[1].store(0);
}

PlayCtrl::~PlayCtrl() { EndThreads(); }

void PlayCtrl::EndThreads() {
    if (playState_.load() == kStatePlaying) Stop();
    PlaybackThread::StopThread();
    ReaderThread::StopThread();
    PreloaderThread::StopThread();
}

// ---------------------------------------------------------------------------
// Operations of the GUI thread

void PlayCtrl::SetDecoders(CodecView a, CodecView b) {
    if (playState_.load() != kStateNone) Reset();
    codecs_ = {a, b};
    toggle_.store(0);
    readingSlot_.store(0);
    playState_.store(kStateStopped);
}

void PlayCtrl::Reset() {
    EndThreads();
    for (CodecView& codec : codecs_) {
        if (codec) codec.media->Close();
        codec = CodecView{};
    }
    playState_.store(kStateNone);
}

void PlayCtrl::SetPlayList(std::vector<ListFileInfo> list) {
    if (list.empty()) return;
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        playList_ = std::move(list);
    }
    listMode_.store(2);
    currentIndex_.store(0);
    repeat_.store(false);
}

size_t PlayCtrl::PlayListSize() const {
    std::lock_guard<std::mutex> lock(listMutex_);
    return playList_.size();
}

std::vector<ListFileInfo> PlayCtrl::PlayList() const {
    std::lock_guard<std::mutex> lock(listMutex_);
    return playList_;
}

std::string PlayCtrl::PathOf(int index) const {
    std::lock_guard<std::mutex> lock(listMutex_);
    if (index < 0 || static_cast<size_t>(index) >= playList_.size()) return {};
    return playList_[static_cast<size_t>(index)].path;
}

int PlayCtrl::OpenFile(const std::string& path) {
    listMode_.store(1);
    const int result = Open(path);
    playState_.store(result == 0 ? kStateStopped : kStateNone);
    return result;
}

int PlayCtrl::PlayIndex(int i) {
    const size_t size = PlayListSize();
    if (size == 0 || i < 0 || static_cast<size_t>(i) >= size) return -1;
    listMode_.store(2);
    currentIndex_.store(i);
    if (repeat_.load() && (i < repeatFirst_.load() || i > repeatLast_.load())) repeat_.store(false);
    Close();
    codecIndex_[static_cast<size_t>(toggle_.load())].store(i);
    const int result = Open(PathOf(i));
    playState_.store(result == 0 ? kStateStopped : kStateNone);
    return result;
}

int PlayCtrl::NextFile() {
    const int index = currentIndex_.load();
    if (static_cast<size_t>(index) + 1 >= PlayListSize()) return -1;
    return PlayIndex(index + 1);
}

int PlayCtrl::PrevFile() {
    const int index = currentIndex_.load();
    if (index <= 0) return -1;
    return PlayIndex(index - 1);
}

int PlayCtrl::Open(const std::string& path) {
    const CodecView codec = CurrentCodec();
    if (!codec) return -1;
    if (playState_.load() == kStatePlaying) Stop();
    JoinFinishedPlayback();
    PreloaderThread::StopThread();
    preloadState_.store(-1);
    const bool opened = codec.media->Open(path, 1) == 0;
    const VideoFormatRecord* format = opened ? codec.media->VideoFormat() : nullptr;
    if (format == nullptr || format->format != kMjpegFormat) {
        codec.media->Close();
        return -2;
    }
    OnPlayEvent(kPlayEventOpened, {codec, 0});
    OnPlayEvent(kPlayEventTotal, {{}, codec.media->TotalFrames()});
    ShowNextFrame();
    return 0;
}

int PlayCtrl::Close() {
    const CodecView codec = CurrentCodec();
    if (!codec) return -1;
    if (playState_.load() == kStatePlaying) Stop();
    JoinFinishedPlayback();
    PreloaderThread::StopThread();
    codec.media->Close();
    playState_.store(kStateNone);
    OnPlayEvent(kPlayEventClosed, {});
    return 0;
}

int PlayCtrl::Play() {
    const CodecView codec = CurrentCodec();
    if (playState_.load() == kStateNone || !codec || !codec.media->IsOpen()) return 1;
    if (playState_.load() == kStatePlaying) return 0;
    JoinFinishedPlayback();
    {
        std::lock_guard<std::mutex> lock(seekMutex_);
        acceptingSeeks_ = true;
        seekPending_.store(false);
    }
    playState_.store(kStatePlaying);
    if (!PlaybackThread::StartThread()) {
        DebugPrint("PlayCtrl::Play() - the playback thread cannot start \n");
        playState_.store(kStateStopped);
        return 1;
    }
    PollUntil([this] { return PlaybackThread::StartedState() >= 1; }, [] { return false; }, milliseconds(1));
    return 0;
}

int PlayCtrl::Pause() {
    int expected = kStatePlaying;
    if (!playState_.compare_exchange_strong(expected, kStatePaused)) return 1;
    PlaybackThread::StopThread();
    return 0;
}

int PlayCtrl::Stop() {
    int expected = kStatePlaying;
    if (playState_.compare_exchange_strong(expected, kStateStopped)) {
        PlaybackThread::StopThread();
        PreloaderThread::StopThread();
        return 0;
    }
    if (expected == kStatePaused) {
        JoinFinishedPlayback();
        playState_.store(kStateStopped);
        OnPlayEvent(kPlayEventStopped, {});
        Seek(0);
    }
    return 0;
}

int PlayCtrl::Seek(int frame) {
    frame = std::max(frame, 0);
    {
        std::lock_guard<std::mutex> lock(seekMutex_);
        if (acceptingSeeks_) {
            if (seekPending_.load()) return 0;
            seekTarget_.store(frame);
            seekPending_.store(true);
            return frame;
        }
    }
    JoinFinishedPlayback();
    const CodecView codec = CurrentCodec();
    if (playState_.load() == kStateNone || !codec) return -1;
    if (seekPending_.exchange(true)) return 0;
    const int target = codec.media->SeekVideo(static_cast<uint32_t>(frame));
    seekTarget_.store(target);
    OnPlayEvent(kPlayEventSeek, {{}, target});
    seekPending_.store(false);
    ShowNextFrame();
    playState_.store(kStatePaused);
    return target;
}

void PlayCtrl::SetSpeed(int index) {
    if (!IsSpeedIndex(index) || index == speedIndex_.load()) return;
    speedIndex_.store(index);
    speedChanged_.store(true);
}

int PlayCtrl::SetRepeat(int first, int last) {
    if (first >= 0 && first <= last && static_cast<size_t>(last) < PlayListSize()) {
        repeatFirst_.store(first);
        repeatLast_.store(last);
        repeat_.store(true);
        return 1;
    }
    repeat_.store(false);
    return 0;
}

int PlayCtrl::GetStatus() const { return (playState_.load() == kStatePlaying ? 1 : 0) | (repeat_.load() ? 2 : 0); }

// ---------------------------------------------------------------------------
// Thread helpers

void PlayCtrl::JoinFinishedPlayback() {
    if (PlaybackThread::IsAlive()) PlaybackThread::StopThread();
}

void PlayCtrl::StartReader() {
    ReaderThread::StopThread();
    ReaderThread::StartThread();
    PollUntil([this] { return ReaderThread::StartedState() >= 1; }, [] { return false; }, milliseconds(1));
    PollUntil([this] { return readerState_.load() != 0; }, [this] { return PlaybackThread::StopRequested(); },
              milliseconds(10));
}

void PlayCtrl::StartPreloader(bool waitUntilRunning) {
    PreloaderThread::StopThread();
    preloadState_.store(1);
    PreloaderThread::StartThread();
    if (waitUntilRunning)
        PollUntil([this] { return PreloaderThread::StartedState() >= 1; }, [] { return false; }, milliseconds(1));
}

void PlayCtrl::WaitUntilQueuesEmpty() {
    PollUntil([this] { return buffers_.VideoCount() == 0 && buffers_.AudioCount() == 0; },
              [this] { return ReaderThread::StopRequested(); }, milliseconds(1));
}

void PlayCtrl::ShowNextFrame() {
    const CodecView codec = CurrentCodec();
    if (!codec || codec.media->ReadVideo(stillFrame_, 0) == nullptr) return;
    const AviVideoFrame& frame = *stillFrame_;
    VideoDescriptor descriptor;
    descriptor.format = frame.format.format;
    descriptor.size = frame.size;
    descriptor.data = stillFrame_->buffer.data();
    descriptor.fileIndex = currentIndex_.load();
    descriptor.codec = codec.media;
    descriptor.timestamp = frame.timestamp;
    descriptor.frameIndex = frame.number;
    OnVideoFrame(descriptor);
}

// ---------------------------------------------------------------------------
// Playback thread

int PlayCtrl::ProcessBufferMode() {
    DebugPrint("ProcessBufferMode() Start , file index %d .. \n", currentIndex_.load());
    OnPlayEvent(kPlayEventStarted, {});
    switchSignal_.store(false);

    int speed = speedIndex_.load();
    double f = SpeedFactor(speed);
    std::optional<VideoDescriptor> video;
    std::optional<AudioDescriptor> audio;
    uint32_t drop = 0;
    bool audioHold = false;
    bool firstAudioAnnounced = false;
    bool noVideoData = false;
    int64_t frameDuration = 0;
    int64_t framePeriodMs = 0;
    uint32_t frameRate = 0;
    uint32_t totalFrames = 0;
    int64_t base = 0;
    int64_t lastTimestamp = 0;
    uint32_t lastFrameIndex = 0;
    MediaDecoderInstance* lastVideoCodec = nullptr;

    const auto popVideo = [&](uint32_t skip) {
        video = buffers_.PopVideo(skip);
        if (!video) return;
        lastTimestamp = video->timestamp;
        lastFrameIndex = video->frameIndex;
        lastVideoCodec = video->codec;
    };
    const auto requestSeek = [&](uint32_t frame) {
        seekTarget_.store(static_cast<int>(frame));
        seekPending_.store(true);
    };
    // What the audio output says to a chunk: its result and the latency.
    const auto offerAudio = [&](int& latency) {
        AudioDescriptor offered = *audio;
        if (speed != kNormalSpeed) offered.data = nullptr;
        latency = 0;
        return OnAudioFrame(offered, latency);
    };

    bool restart = true;
    bool reload = true;
    while (true) {
        if (restart) {
            readingSlot_.store(toggle_.load());
            readerState_.store(0);
            StartReader();
            PlaybackThread::SleepUnlessStopped(milliseconds(200));
            audio.reset();
            popVideo(0);
            restart = false;
            reload = true;
        }
        if (reload) {
            {
                std::lock_guard<EventMutex> lock(codecLock_);
                const MediaDecoderInstance& codec = *CurrentCodec().media;
                frameDuration = codec.FrameDuration();
                frameRate = codec.FrameRate();
                totalFrames = codec.TotalFrames();
            }
            framePeriodMs = frameDuration / kMillisecond;
            noVideoData = false;
            drop = 0;
            if (video) {
                OnVideoFrame(*video);
                base = Now() - Scaled(video->timestamp, f);
                video.reset();
            }
            reload = false;
        }
        if (readerState_.load() != 1) break;

        // A seek restarts the reader at the target.
        if (seekPending_.load()) {
            DebugPrint("PlayCtrl::ProcessBufferMode() Seek to %d \n", seekTarget_.load());
            StopReader();
            seekTarget_.store(CurrentCodec().media->SeekVideo(static_cast<uint32_t>(seekTarget_.load())));
            OnPlayEvent(kPlayEventSeek, {{}, seekTarget_.load()});
            seekPending_.store(false);
            restart = true;
            continue;
        }

        // A new speed rebases the clock on the frame being shown.
        if (speedChanged_.exchange(false)) {
            speed = speedIndex_.load();
            f = SpeedFactor(speed);
            if (!video) popVideo(drop);
            base = Now() - Scaled(lastTimestamp, f);
            seekTarget_.store(static_cast<int>(lastFrameIndex));
            OnPlayEvent(kPlayEventSpeed, {{}, speed});
            if (speed == kNormalSpeed) {
                StopReader();
                CurrentCodec().media->SeekVideo(static_cast<uint32_t>(seekTarget_.load()));
                restart = true;
                continue;
            }
        }

        if (!audio) audio = buffers_.PopAudio();
        if (!video) popVideo(drop);
        if (!audio && !video) std::this_thread::yield();

        // The first frame of a recording: switch to the preloaded codec, or
        // (a seek to the start) rebase the clock.
        if (video && video->frameIndex == 0 && !switchSignal_.load()) {
            if (readingSlot_.load() != toggle_.load()) {
                OnPlayEvent(kPlayEventSwitching, {});
                CurrentCodec().media->Close();
                OnPlayEvent(kPlayEventClosed, {});
                currentIndex_.store(codecIndex_[static_cast<size_t>(OtherSlot())].load());
                {
                    std::lock_guard<EventMutex> lock(codecLock_);
                    toggle_.store(readingSlot_.load());
                    const CodecView current = CurrentCodec();
                    totalFrames = current.media->TotalFrames();
                    OnPlayEvent(kPlayEventOpened, {current, 0});
                    OnPlayEvent(kPlayEventTotal, {{}, totalFrames});
                    OnPlayEvent(kPlayEventIndex, {{}, currentIndex_.load()});
                }
                switchSignal_.store(true);
                firstAudioAnnounced = false;
                reload = true;
                continue;
            }
            base = Now() - Scaled(video->timestamp, f);
        }

        // Sound.
        int64_t elapsed = Now() - base;
        if (audio) {
            const int64_t audioDue = Scaled(audio->timestamp, f);
            if (audio->codec == lastVideoCodec) {
                const int64_t audioDelayMs = static_cast<int64_t>((audioDue - elapsed) / (f * kMillisecond));
                const bool tooEarly = static_cast<double>(audioDue - elapsed) >= 2.5 * kSecond * f;
                const bool held = audioHold && Scaled(elapsed, f) < audioDue;
                if (!tooEarly && !held) {
                    int latency = 0;
                    const int result = offerAudio(latency);
                    if (result == 0) {
                        if (speed == kNormalSpeed) {
                            const int64_t drift = latency - audioDelayMs;
                            base += drift * kMillisecond;
                            if (std::llabs(drift) > 300) {
                                requestSeek(video ? video->frameIndex : lastFrameIndex);
                                DebugPrint("Audio drift ~~~~~~~~ %d , latency %d , a_delay %d , sync a/v \n",
                                           static_cast<int>(drift), latency, static_cast<int>(audioDelayMs));
                            }
                        }
                        audio.reset();
                        audioHold = false;
                    } else if (result == -1) {
                        if (Scaled(elapsed, f) > audioDue) audio.reset();
                        audioHold = true;
                    }
                }
            } else if (!firstAudioAnnounced) {
                int latency = 0;
                if (offerAudio(latency) == 0) {
                    const uint32_t shown = video ? video->frameIndex : lastFrameIndex;
                    const int64_t leftMs = (static_cast<int64_t>(totalFrames) - static_cast<int64_t>(shown)) *
                                           frameDuration / kMillisecond;
                    const bool announced = latency > leftMs - 500;
                    DebugPrint("MyAudio first audio %s, latency %d ,video time left %d , tf %d , vf %d \n",
                               announced ? "ok" : "wait", latency, static_cast<int>(leftMs),
                               static_cast<int>(totalFrames), static_cast<int>(shown));
                    if (announced) audio.reset();
                    firstAudioAnnounced = true;
                }
            }
        }

        // Picture: how long until the frame is due, and what to drop when late.
        elapsed = Now() - base;
        int64_t wait = 0;
        if (video) {
            wait = Scaled(video->timestamp, f) - elapsed;
            if (wait >= 0) {
                drop = 0;
            } else {
                const int64_t period = std::max<int64_t>(1, Scaled(frameDuration, f));
                const int64_t late = -wait / period;
                if (noVideoData && video->frameIndex > 1 && (frameRate / 2) / f < static_cast<double>(late)) {
                    requestSeek(video->frameIndex);
                    DebugPrint("PlayCtrl::ProcessBufferMode - drop == %d after No Video Sync \n",
                               static_cast<int>(late));
                }
                drop = static_cast<uint32_t>(std::min<int64_t>(late, 1 + static_cast<int64_t>(1.0 / f)));
            }
            noVideoData = false;
        }
        const int64_t waitMs = wait / kMillisecond;
        if (waitMs > 1) PlaybackThread::SleepUnlessStopped(milliseconds(waitMs / 2));

        if (video) {
            if (OnVideoFrame(*video) == 0) video.reset();
        } else {
            DebugPrint("PlayCtrl::ProcessBufferMode - @@@@@@@@@@@@@ No Video DATA @@@@@@@@@@@@@ \n");
            PlaybackThread::SleepUnlessStopped(milliseconds(static_cast<int64_t>(framePeriodMs * f)));
            noVideoData = true;
        }

        if (PlaybackThread::StopRequested() || playState_.load() != kStatePlaying) {
            if (playState_.load() == kStatePaused) {
                StopReader();
                CurrentCodec().media->SeekVideo(lastFrameIndex);
            }
            break;
        }
    }
    EndPlayback();
    return 0;
}

void PlayCtrl::EndPlayback() {
    StopReader();
    readerState_.store(0);
    int state = kStatePlaying;
    const bool ranOut = playState_.compare_exchange_strong(state, kStateStopped);
    {
        std::lock_guard<std::mutex> lock(seekMutex_);
        acceptingSeeks_ = false;
        seekPending_.store(false);
    }
    if (ranOut) {
        OnPlayEvent(kPlayEventEnded, {});
        Seek(0);
        DebugPrint("PlayCtrl::ProcessBufferMode END \n");
    } else if (state == kStatePaused) {
        OnPlayEvent(kPlayEventPaused, {});
        DebugPrint("PlayCtrl::ProcessBufferMode PAUSE \n");
    } else {
        OnPlayEvent(kPlayEventStopped, {});
        Seek(0);
        DebugPrint("PlayCtrl::ProcessBufferMode STOP \n");
    }
}

// ---------------------------------------------------------------------------
// Preloader

int PlayCtrl::PreloadNext() {
    if (!PreloaderThread::SleepUnlessStopped(milliseconds(500))) {
        preloadState_.store(-1);
        return 0;
    }
    preloadState_.store(2);
    const int current = currentIndex_.load();
    const int size = static_cast<int>(PlayListSize());
    const bool repeat = repeat_.load();
    if (!repeat && current + 1 >= size) {
        preloadState_.store(-1);
        return 0;
    }
    const int next = repeat && current >= repeatLast_.load() ? repeatFirst_.load() : current + 1;
    const int slot = OtherSlot();
    const CodecView codec = codecs_[static_cast<size_t>(slot)];
    if (!codec) {
        preloadState_.store(-1);
        return 0;
    }
    codec.media->Close();
    codecIndex_[static_cast<size_t>(slot)].store(next);
    const std::string path = PathOf(next);
    const bool opened = !path.empty() && codec.media->Open(path, 1) == 0;
    const VideoFormatRecord* format = opened ? codec.media->VideoFormat() : nullptr;
    if (format != nullptr && format->format == kMjpegFormat && codec.media->TotalFrames() > 0) {
        preloadState_.store(0);
    } else {
        codec.media->Close();
        preloadState_.store(-1);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reader

int PlayCtrl::ReadThread() {
    buffers_.Reset();
    if (listMode_.load() == 2) StartPreloader(false);
    ReadRate rate;
    rate.seenSpeed = speedIndex_.load();
    bool waitingForSwitch = false;
    while (ReadRecording(rate, waitingForSwitch) && NextRecording(waitingForSwitch)) {
    }
    WaitUntilQueuesEmpty();
    if (preloadState_.load() != 0 && PreloaderThread::IsAlive()) PreloaderThread::StopThread();
    preloadState_.store(-1);
    readerState_.store(2);
    return 0;
}

bool PlayCtrl::ReadRecording(ReadRate& rate, bool& waitingForSwitch) {
    const CodecView codec = ReadingCodec();
    if (!codec) return false;
    const int fileIndex = codecIndex_[static_cast<size_t>(readingSlot_.load())].load();
    ReadRate::Shape shape;
    {
        std::lock_guard<EventMutex> lock(codecLock_);
        shape.frameRate = codec.media->FrameRate();
        if (const VideoFormatRecord* format = codec.media->VideoFormat()) {
            shape.width = format->width;
            shape.height = format->height;
        }
    }
    rate.StartRecording(shape, SpeedFactor(rate.seenSpeed));

    bool audioEnded = false;
    bool videoEnded = false;
    uint32_t pendingSkip = 0;
    std::optional<AudioDescriptor> pendingAudio;
    std::optional<VideoDescriptor> pendingVideo;
    FrameBuffers::Ring& audioRing = buffers_.AudioRing();
    FrameBuffers::Ring& videoRing = buffers_.VideoRing();
    // After a chunk: wrap to the ring start when the next one could reach
    // the end, once the consumer has left the start (never over unconsumed
    // bytes).
    const auto wrapIfNeeded = [this](FrameBuffers::Ring& ring) {
        if (!ring.MustWrap()) return;
        PollUntil([&ring] { return ring.StartIsFree(); }, [this] { return ReaderThread::StopRequested(); },
                  milliseconds(1));
        ring.WrapToStart();
    };

    do {
        rate.TakeSpeed(speedIndex_.load());
        const int k = QueueMultiplier(rate.seenSpeed);

        if (!pendingAudio && !audioEnded && audioRing.HasRoom()) {
            AviAudioFrame frame;
            uint8_t* at = audioRing.WritePointer();
            frame.buffer.Borrow(at, audioRing.Room());
            bool read;
            {
                std::lock_guard<EventMutex> lock(codecLock_);
                read = codec.media->ReadAudioInto(frame);
            }
            if (!read) {
                audioEnded = true;
            } else {
                AudioDescriptor descriptor;
                descriptor.kind = frame.format.format;
                descriptor.size = frame.size;
                descriptor.data = at;
                descriptor.fileIndex = fileIndex;
                descriptor.attached = frame.userBlockSize > 0 ? at + frame.size : nullptr;
                descriptor.attachedLength = frame.userBlockSize;
                descriptor.codec = codec.media;
                descriptor.timestamp = frame.timestamp;
                audioRing.Advance(at + frame.size + frame.userBlockSize);
                wrapIfNeeded(audioRing);
                pendingAudio = descriptor;
            }
        }

        if (!pendingVideo && !videoEnded && videoRing.HasRoom()) {
            AviVideoFrame frame;
            uint8_t* at = videoRing.WritePointer();
            frame.buffer.Borrow(at, videoRing.Room());
            bool read;
            {
                std::lock_guard<EventMutex> lock(codecLock_);
                read = codec.media->ReadVideoInto(frame, pendingSkip);
            }
            if (!read) {
                videoEnded = true;
            } else {
                VideoDescriptor descriptor;
                descriptor.format = frame.format.format;
                descriptor.size = frame.size;
                descriptor.data = at;
                descriptor.fileIndex = fileIndex;
                descriptor.codec = codec.media;
                descriptor.timestamp = frame.timestamp;
                descriptor.frameIndex = frame.number;
                videoRing.Advance(at + frame.size);
                wrapIfNeeded(videoRing);
                rate.NoteFrame(frame.number);
                pendingVideo = descriptor;
            }
        }

        pendingSkip = 0;
        if (pendingAudio && buffers_.PushAudio(*pendingAudio, k) == 0) pendingAudio.reset();

        rate.Measure(buffers_.Refill(), buffers_.VideoCount());

        if (pendingVideo) {
            uint32_t dropped = 0;
            if (buffers_.PushVideo(*pendingVideo, k, dropped) == 0) {
                rate.droppedReported += dropped;
                pendingSkip = rate.SkipAfterTaken();
                pendingVideo.reset();
            }
        }

        readerState_.store(1);
        if (switchSignal_.load()) {
            if (listMode_.load() == 2) StartPreloader(true);
            switchSignal_.store(false);
            waitingForSwitch = false;
        }

        pendingSkip += rate.extraSkip;
        if (buffers_.VideoCount() > rate.targetRate) {
            SleepMs(1);
        } else if (rate.windowCompleted) {
            pendingSkip += rate.droppedReported;
            rate.droppedReported = 0;
        }
        pendingSkip += rate.SpeedSkip();
    } while (!ReaderThread::StopRequested() && !(audioEnded && videoEnded));
    return !ReaderThread::StopRequested();
}

bool PlayCtrl::NextRecording(bool& waitingForSwitch) {
    const auto stop = [this] { return ReaderThread::StopRequested(); };
    if (waitingForSwitch) {
        if (!PollUntil([this] { return switchSignal_.load(); }, stop, milliseconds(10))) return false;
        switchSignal_.store(false);
        waitingForSwitch = false;
        StartPreloader(true);
    }
    if (listMode_.load() == 1) return false;
    while (true) {
        if (!PollUntil([this] { return preloadState_.load() <= 0; }, stop, milliseconds(10))) return false;
        if (preloadState_.load() == 0) {
            preloadState_.store(-1);
            const int slot = OtherSlot();
            if (codecs_[static_cast<size_t>(slot)].media->TotalFrames() == 0) return false;
            waitingForSwitch = true;
            readingSlot_.store(slot);
            return true;
        }
        // The next entry cannot be played: pass over it.
        const int index = currentIndex_.load();
        int next = index + 1;
        if (repeat_.load()) {
            if (repeatFirst_.load() == repeatLast_.load() || stop()) return false;
            if (index >= repeatLast_.load()) next = repeatFirst_.load();
        } else if (static_cast<size_t>(index) + 1 >= PlayListSize() || stop()) {
            return false;
        }
        WaitUntilQueuesEmpty();
        if (stop()) return false;
        currentIndex_.store(next);
        OnPlayEvent(kPlayEventTotal, {{}, 0});
        OnPlayEvent(kPlayEventIndex, {{}, next});
        StartPreloader(false);
    }
}
