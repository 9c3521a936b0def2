#include "playback/PlayCtrl.h"

#include "app/DebugPrint.h"
#include "playback/PlaybackClock.h"
#include "playback/PlaybackSpeed.h"
#include "playback/ReadRate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

using std::chrono::milliseconds;

constexpr int64_t kMillisecond = 1000000;
constexpr int64_t kSecond = 1000000000;
// The preloader's pause before it opens the next recording.
constexpr milliseconds kPreloadPause(500);

// A wait of at least a millisecond for `nanoseconds`.
milliseconds WaitOf(int64_t nanoseconds) { return milliseconds(std::max<int64_t>(1, nanoseconds / kMillisecond)); }

}  // namespace

// The playback thread's state record: everything its steps share.
struct PlayCtrl::PlaybackState {
    explicit PlaybackState(int speed) : clock(speed) {}

    PlaybackClock clock;                   // speed, factor and clock base
    std::optional<VideoDescriptor> video;  // the next picture, once popped
    std::optional<AudioDescriptor> audio;  // the next sound chunk, once popped
    uint32_t drop = 0;                     // frames to skip at the next video pop
    bool audioHold = false;                // the sound output refused the last chunk
    bool firstAudioAnnounced = false;      // the next recording's first chunk was offered
    bool noVideoData = false;              // the last pass found no picture
    bool followingSound = false;           // the clock follows the sound heard (FollowSound)
    int64_t frameDuration = 0;             // of the current recording, nanoseconds
    uint32_t frameRate = 0;
    uint32_t totalFrames = 0;
    int64_t lastTimestamp = 0;  // of the last picture popped
    uint32_t lastFrameIndex = 0;
    MediaDecoderInstance* lastVideoCodec = nullptr;
    uint32_t lastVideoReadPass = 0;
    bool restart = true;  // start the reader (again) before the next pass
    bool reload = true;   // read the current recording's facts before the next pass
};

PlayCtrl::PlayCtrl() : speedIndex_(kNormalSpeed) {
    codecIndex_[0].store(0);
    codecIndex_[1].store(0);
    playbackThread_.NotifyOnStop(&changes_);
    preloader_.NotifyOnStop(&changes_);
    reader_.NotifyOnStop(&changes_);
}

PlayCtrl::~PlayCtrl() { EndThreads(); }

void PlayCtrl::EndThreads() {
    if (playState_.load() == kStatePlaying) Stop();
    playbackThread_.Stop();
    reader_.Stop();
    preloader_.Stop();
}

// ---------------------------------------------------------------------------
// Operations of the owner's thread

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
    preloader_.Stop();
    SetPreloadState(-1);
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
    preloader_.Stop();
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
    if (!playbackThread_.Start()) {
        DebugPrint("PlayCtrl::Play() - the playback thread cannot start \n");
        playState_.store(kStateStopped);
        return 1;
    }
    playbackThread_.WaitUntilStarted();
    return 0;
}

int PlayCtrl::Pause() {
    int expected = kStatePlaying;
    if (!playState_.compare_exchange_strong(expected, kStatePaused)) return 1;
    playbackThread_.Stop();
    return 0;
}

int PlayCtrl::Stop() {
    int expected = kStatePlaying;
    if (playState_.compare_exchange_strong(expected, kStateStopped)) {
        playbackThread_.Stop();
        preloader_.Stop();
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
        std::unique_lock<std::mutex> lock(seekMutex_);
        if (acceptingSeeks_) {
            if (seekPending_.load()) return 0;
            seekTarget_.store(frame);
            seekPending_.store(true);
            lock.unlock();
            changes_.Notify();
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
    changes_.Notify();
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
    if (playbackThread_.IsAlive()) playbackThread_.Stop();
}

// The setters of the words other threads wait for: a change is notified.
void PlayCtrl::SetReaderState(int state) {
    if (readerState_.exchange(state) != state) changes_.Notify();
}

void PlayCtrl::SetPreloadState(int state) {
    if (preloadState_.exchange(state) != state) changes_.Notify();
}

void PlayCtrl::SetSwitchSignal(bool set) {
    if (switchSignal_.exchange(set) != set) changes_.Notify();
}

template <class Done>
bool PlayCtrl::ReaderWaitsFor(Done done) {
    changes_.WaitUntil([&] { return done() || reader_.StopRequested(); });
    return done();
}

void PlayCtrl::StartPreloader(bool waitUntilRunning) {
    preloader_.Stop();
    SetPreloadState(1);
    preloader_.Start();
    if (waitUntilRunning) preloader_.WaitUntilStarted();
}

void PlayCtrl::WaitUntilQueuesEmpty() {
    ReaderWaitsFor([this] { return buffers_.VideoCount() == 0 && buffers_.AudioCount() == 0; });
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
    SetSwitchSignal(false);

    PlaybackState s(speedIndex_.load());
    while (true) {
        if (s.restart) RestartReader(s);
        // The reader has finished: the picture taken last is still shown when due.
        if (readerState_.load() == kReaderFinished && !s.video) break;
        if (CarryOutSeek(s)) continue;
        if (TakeSpeedChange(s)) continue;
        TakeNextFrames(s);
        SwitchAtRecordingStart(s);
        // At once, before the reader (which clears the switch signal when it
        // sees it) could make the same first picture look like a switch again.
        if (s.reload) {
            ReloadRecordingFacts(s);
            continue;
        }
        OfferSound(s);
        FollowSound(s);
        if (PacePicture(s)) ShowPicture(s);
        if (LeaveWhenStopped(s)) break;
    }
    EndPlayback();
    return 0;
}

void PlayCtrl::PopVideo(PlaybackState& s, uint32_t skip) {
    s.video = buffers_.PopVideo(skip);
    if (!s.video) return;
    s.lastTimestamp = s.video->timestamp;
    s.lastFrameIndex = s.video->frameIndex;
    s.lastVideoCodec = s.video->codec;
    s.lastVideoReadPass = s.video->readPass;
}

void PlayCtrl::RequestSeek(uint32_t frame) {
    seekTarget_.store(static_cast<int>(frame));
    seekPending_.store(true);
}

// What the audio output says to the pending chunk: its result and the
// latency. Away from normal speed the chunk is taken without being played.
int PlayCtrl::OfferAudio(PlaybackState& s, int& latency) {
    AudioDescriptor offered = *s.audio;
    if (s.clock.Speed() != kNormalSpeed) offered.data = nullptr;
    latency = 0;
    return OnAudioFrame(offered, latency);
}

bool PlayCtrl::RequestPending() const {
    return playbackThread_.StopRequested() || playState_.load() != kStatePlaying || seekPending_.load() ||
           speedChanged_.load();
}

// Starts a reader on the current codec in a generation of its own (what the
// reader before queued is stale, and so are the frames the thread holds) and
// waits for its first picture, which is shown at once and rebases the clock
// (ReloadRecordingFacts). The wait also ends when the reader finishes
// without one (no recording left gives a picture) or a request comes.
void PlayCtrl::RestartReader(PlaybackState& s) {
    reader_.Stop();
    s.video.reset();
    s.audio.reset();
    s.drop = 0;
    readingSlot_.store(toggle_.load());
    SetReaderState(kReaderStarting);
    buffers_.NewGeneration();
    reader_.Start();
    const auto ready = [this] {
        return buffers_.VideoCount() > 0 || readerState_.load() == kReaderFinished || RequestPending();
    };
    PopVideo(s, 0);  // drops what earlier readers queued
    while (!s.video && readerState_.load() != kReaderFinished && !RequestPending()) {
        changes_.WaitUntil(ready);
        PopVideo(s, 0);
    }
    if (!s.video && readerState_.load() == kReaderFinished) NoteNoPicture(s);
    s.restart = false;
    s.reload = true;
}

// The current recording's frame duration, rate and count; its first picture
// is shown at once and the clock rebased on it.
void PlayCtrl::ReloadRecordingFacts(PlaybackState& s) {
    {
        std::lock_guard<EventMutex> lock(codecLock_);
        const MediaDecoderInstance& codec = *CurrentCodec().media;
        s.frameDuration = codec.FrameDuration();
        s.frameRate = codec.FrameRate();
        s.totalFrames = codec.TotalFrames();
    }
    s.noVideoData = false;
    s.drop = 0;
    if (s.video) {
        OnVideoFrame(*s.video);
        s.clock.RebaseOn(s.video->timestamp);
        s.video.reset();
    }
    s.reload = false;
}

// A seek restarts the reader at the target.
bool PlayCtrl::CarryOutSeek(PlaybackState& s) {
    if (!seekPending_.load()) return false;
    DebugPrint("PlayCtrl::ProcessBufferMode() Seek to %d \n", seekTarget_.load());
    reader_.Stop();
    seekTarget_.store(CurrentCodec().media->SeekVideo(static_cast<uint32_t>(seekTarget_.load())));
    OnPlayEvent(kPlayEventSeek, {{}, seekTarget_.load()});
    seekPending_.store(false);
    s.restart = true;
    return true;
}

// A new speed rebases the clock on the picture being shown; back at normal
// speed the reader restarts there (sound only plays at normal speed).
bool PlayCtrl::TakeSpeedChange(PlaybackState& s) {
    if (!speedChanged_.exchange(false)) return false;
    s.clock.SetSpeed(speedIndex_.load());
    if (!s.video) PopVideo(s, s.drop);
    s.clock.RebaseOn(s.lastTimestamp);
    seekTarget_.store(static_cast<int>(s.lastFrameIndex));
    OnPlayEvent(kPlayEventSpeed, {{}, s.clock.Speed()});
    if (s.clock.Speed() != kNormalSpeed) return false;
    reader_.Stop();
    CurrentCodec().media->SeekVideo(static_cast<uint32_t>(seekTarget_.load()));
    s.restart = true;
    return true;
}

void PlayCtrl::TakeNextFrames(PlaybackState& s) {
    if (!s.audio) s.audio = buffers_.PopAudio();
    if (!s.video) PopVideo(s, s.drop);
}

// The first picture of a recording: switch to the preloaded codec (the
// picture is then shown at once, ReloadRecordingFacts), or (a seek to the
// start) rebase the clock.
void PlayCtrl::SwitchAtRecordingStart(PlaybackState& s) {
    if (!s.video || s.video->frameIndex != 0 || switchSignal_.load()) return;
    if (readingSlot_.load() == toggle_.load()) {
        s.clock.RebaseOn(s.video->timestamp);
        return;
    }
    OnPlayEvent(kPlayEventSwitching, {});
    CurrentCodec().media->Close();
    OnPlayEvent(kPlayEventClosed, {});
    currentIndex_.store(codecIndex_[static_cast<size_t>(OtherSlot())].load());
    {
        std::lock_guard<EventMutex> lock(codecLock_);
        toggle_.store(readingSlot_.load());
        const CodecView current = CurrentCodec();
        s.totalFrames = current.media->TotalFrames();
        OnPlayEvent(kPlayEventOpened, {current, 0});
        OnPlayEvent(kPlayEventTotal, {{}, s.totalFrames});
        OnPlayEvent(kPlayEventIndex, {{}, currentIndex_.load()});
    }
    SetSwitchSignal(true);
    s.firstAudioAnnounced = false;
    s.reload = true;
}

// The pending sound chunk, when it is due: at normal speed the output's
// latency corrects the clock, and a drift beyond 300 ms resynchronises by a
// seek. A chunk of the next recording is offered once, early, so that the
// sound runs on across the switch.
void PlayCtrl::OfferSound(PlaybackState& s) {
    if (!s.audio) return;
    const double f = s.clock.Factor();
    const int64_t elapsed = s.clock.Elapsed();
    const int64_t audioDue = s.clock.Due(s.audio->timestamp);
    if (s.audio->codec == s.lastVideoCodec) {
        const int64_t audioDelayMs = static_cast<int64_t>((audioDue - elapsed) / (f * kMillisecond));
        const bool tooEarly = static_cast<double>(audioDue - elapsed) >= 2.5 * kSecond * f;
        const bool held = s.audioHold && Scaled(elapsed, f) < audioDue;
        if (tooEarly || held) return;
        int latency = 0;
        const int result = OfferAudio(s, latency);
        if (result == 0) {
            if (s.clock.Speed() == kNormalSpeed) {
                const int64_t drift = latency - audioDelayMs;
                if (!s.followingSound) s.clock.Shift(drift * kMillisecond);
                if (std::llabs(drift) > 300) {
                    RequestSeek(s.video ? s.video->frameIndex : s.lastFrameIndex);
                    DebugPrint("Audio drift ~~~~~~~~ %d , latency %d , a_delay %d , sync a/v \n",
                               static_cast<int>(drift), latency, static_cast<int>(audioDelayMs));
                }
            }
            s.audio.reset();
            s.audioHold = false;
        } else if (result == -1) {
            if (Scaled(elapsed, f) > audioDue) s.audio.reset();
            s.audioHold = true;
        }
    } else if (!s.firstAudioAnnounced) {
        int latency = 0;
        if (OfferAudio(s, latency) != 0) return;
        const uint32_t shown = s.video ? s.video->frameIndex : s.lastFrameIndex;
        const int64_t leftMs =
            (static_cast<int64_t>(s.totalFrames) - static_cast<int64_t>(shown)) * s.frameDuration / kMillisecond;
        const bool announced = latency > leftMs - 500;
        DebugPrint("MyAudio first audio %s, latency %d ,video time left %d , tf %d , vf %d \n",
                   announced ? "ok" : "wait", latency, static_cast<int>(leftMs), static_cast<int>(s.totalFrames),
                   static_cast<int>(shown));
        if (announced) s.audio.reset();
        s.firstAudioAnnounced = true;
    }
}

// At normal speed, while the output can tell the recording time it sounds,
// the clock is set to that time before every pass: the latency a chunk met
// when it was queued foretells when it will sound only as well as the
// device keeps its nominal rate over the second or two of sound queued
// ahead of it (SDL's dummy and disk drivers, for one, run a few per cent off
// it, and further on a busy machine), whereas the sound heard now shows
// where the picture belongs. Only sound of the reader's pass over the
// recording that gave the picture (readPass) counts: the end of the previous recording, or the next one's
// first chunk queued early, leaves the clock to the chunks' latency.
void PlayCtrl::FollowSound(PlaybackState& s) {
    s.followingSound = false;
    if (s.clock.Speed() != kNormalSpeed) return;
    const std::optional<HeardSound> heard = SoundingTime();
    if (!heard || heard->readPass != s.lastVideoReadPass) return;
    s.clock.Shift(s.clock.Elapsed() - heard->time);
    s.followingSound = true;
}

// How long until the picture is due and, when it is late, how many frames to
// drop at the next pop; far behind after a pass without pictures, a seek
// resynchronises. More than a millisecond ahead of its time the thread
// waits half of the wait and the picture waits for a later pass (false),
// which takes the sound and the clock again first: so the picture comes on
// time, not up to a frame period early. A stop, seek or speed request ends
// the wait at once.
bool PlayCtrl::PacePicture(PlaybackState& s) {
    const double f = s.clock.Factor();
    int64_t wait = 0;
    if (s.video) {
        wait = s.clock.Due(s.video->timestamp) - s.clock.Elapsed();
        if (wait >= 0) {
            s.drop = 0;
        } else {
            const int64_t period = std::max<int64_t>(1, Scaled(s.frameDuration, f));
            const int64_t late = -wait / period;
            if (s.noVideoData && s.video->frameIndex > 1 && (s.frameRate / 2) / f < static_cast<double>(late)) {
                RequestSeek(s.video->frameIndex);
                DebugPrint("PlayCtrl::ProcessBufferMode - drop == %d after No Video Sync \n", static_cast<int>(late));
            }
            s.drop = static_cast<uint32_t>(std::min<int64_t>(late, 1 + static_cast<int64_t>(1.0 / f)));
        }
        s.noVideoData = false;
    }
    const int64_t waitMs = wait / kMillisecond;
    if (waitMs <= 1) return true;
    changes_.WaitUntilFor([this] { return RequestPending(); }, milliseconds(waitMs / 2));
    return false;
}

// Without a picture the thread waits for the reader (a request pending is
// the next pass's).
void PlayCtrl::ShowPicture(PlaybackState& s) {
    if (s.video) {
        if (OnVideoFrame(*s.video) == 0) s.video.reset();
        return;
    }
    if (RequestPending()) return;
    NoteNoPicture(s);
    WaitForFrames(s);
}

// One trace line a stretch without pictures; the flag tells PacePicture
// that the next picture may come far behind its time.
void PlayCtrl::NoteNoPicture(PlaybackState& s) {
    if (!s.noVideoData) DebugPrint("PlayCtrl::ProcessBufferMode - @@@@@@@@@@@@@ No Video DATA @@@@@@@@@@@@@ \n");
    s.noVideoData = true;
}

void PlayCtrl::WaitForFrames(const PlaybackState& s) {
    const auto ready = [&] {
        return buffers_.VideoCount() > 0 || (!s.audio && buffers_.AudioCount() > 0) ||
               readerState_.load() == kReaderFinished || RequestPending();
    };
    if (const std::optional<int64_t> sound = SoundWait(s))
        changes_.WaitUntilFor(ready, WaitOf(*sound));
    else
        changes_.WaitUntil(ready);
}

// The sound chunk of the recording shown is offered once it is less than
// 2.5 s (scaled) ahead and, after the output refused one, once it is due
// (OfferSound); a chunk of the next recording waits for its pictures.
std::optional<int64_t> PlayCtrl::SoundWait(const PlaybackState& s) const {
    if (!s.audio || s.audio->codec != s.lastVideoCodec) return std::nullopt;
    const double f = s.clock.Factor();
    const int64_t elapsed = s.clock.Elapsed();
    const int64_t due = s.clock.Due(s.audio->timestamp);
    const int64_t untilNear = due - elapsed - static_cast<int64_t>(2.5 * kSecond * f);
    if (untilNear > 0) return untilNear;
    if (s.audioHold) return static_cast<int64_t>(static_cast<double>(due) / f) - elapsed;
    return 0;
}

// A stop or a pause ends the loop; a pause first repositions the codec on
// the last picture taken, where Play resumes.
bool PlayCtrl::LeaveWhenStopped(PlaybackState& s) {
    if (!playbackThread_.StopRequested() && playState_.load() == kStatePlaying) return false;
    if (playState_.load() == kStatePaused) {
        reader_.Stop();
        CurrentCodec().media->SeekVideo(s.lastFrameIndex);
    }
    return true;
}

void PlayCtrl::EndPlayback() {
    reader_.Stop();
    SetReaderState(kReaderStarting);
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

// The design's pause before opening leaves the card to the reader while it
// fills its queues; it is no wait for another thread. A stop ends it, and so
// does the reader waiting for this very recording: then nothing competes
// for the card, and a recording without pictures is passed over at once.
int PlayCtrl::PreloadNext() {
    changes_.WaitUntilFor([this] { return preloader_.StopRequested() || readerAwaitsPreload_.load(); },
                          kPreloadPause);
    if (preloader_.StopRequested()) {
        SetPreloadState(-1);
        return 0;
    }
    SetPreloadState(2);
    const int current = currentIndex_.load();
    const int size = static_cast<int>(PlayListSize());
    const bool repeat = repeat_.load();
    if (!repeat && current + 1 >= size) {
        SetPreloadState(-1);
        return 0;
    }
    const int next = repeat && current >= repeatLast_.load() ? repeatFirst_.load() : current + 1;
    const int slot = OtherSlot();
    const CodecView codec = codecs_[static_cast<size_t>(slot)];
    if (!codec) {
        SetPreloadState(-1);
        return 0;
    }
    codec.media->Close();
    codecIndex_[static_cast<size_t>(slot)].store(next);
    const std::string path = PathOf(next);
    const bool opened = !path.empty() && codec.media->Open(path, 1) == 0;
    const VideoFormatRecord* format = opened ? codec.media->VideoFormat() : nullptr;
    if (format != nullptr && format->format == kMjpegFormat && codec.media->TotalFrames() > 0) {
        SetPreloadState(0);
    } else {
        codec.media->Close();
        SetPreloadState(-1);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reader

int PlayCtrl::ReadThread() {
    const uint32_t serial = buffers_.Generation();
    if (listMode_.load() == 2) StartPreloader(false);
    ReadRate rate(speedIndex_.load());
    bool waitingForSwitch = false;
    while (NextRecording(ReadRecording(rate, serial, waitingForSwitch), waitingForSwitch)) {
    }
    WaitUntilQueuesEmpty();
    if (preloadState_.load() != 0 && preloader_.IsAlive()) preloader_.Stop();
    SetPreloadState(-1);
    SetReaderState(kReaderFinished);
    return 0;
}

// Reads the recording until its data ends. Its sound is queued only once it
// has given a picture: the sound of a recording without pictures would
// wait in the queue for pictures that never come. When the reader can
// neither read (no room in a ring) nor queue (a queue full), it waits for
// the playback thread to pop.
PlayCtrl::PassEnd PlayCtrl::ReadRecording(ReadRate& rate, uint32_t serial, bool& waitingForSwitch) {
    const CodecView codec = ReadingCodec();
    if (!codec) return PassEnd::kStopped;
    const int fileIndex = ReadingIndex();
    ReadRate::Shape shape;
    // A pass without pictures passes the recording over when it starts at
    // the first frame, or when the header counts no frames (a recording
    // without index shows the one frame it opens on and nothing after).
    bool passOverWithoutPicture = false;
    {
        std::lock_guard<EventMutex> lock(codecLock_);
        shape.frameRate = codec.media->FrameRate();
        if (const VideoFormatRecord* format = codec.media->VideoFormat()) {
            shape.width = format->width;
            shape.height = format->height;
        }
        passOverWithoutPicture = codec.media->Position() == 0 || codec.media->TotalFrames() == 0;
    }
    rate.StartRecording(shape, SpeedFactor(rate.Speed()));
    const uint32_t readPass = ++readPasses_;

    bool audioEnded = false;
    bool videoEnded = false;
    bool pictureRead = false;
    uint32_t pendingSkip = 0;
    std::optional<AudioDescriptor> pendingAudio;
    std::optional<VideoDescriptor> pendingVideo;
    FrameBuffers::Ring& audioRing = buffers_.AudioRing();
    FrameBuffers::Ring& videoRing = buffers_.VideoRing();
    // After a chunk: wrap to the ring start when the next one could reach
    // the end, once the consumer has left the start (never over unconsumed
    // bytes; a reader told to stop leaves the ring as it is).
    const auto wrapIfNeeded = [this](FrameBuffers::Ring& ring) {
        if (ring.MustWrap() && ReaderWaitsFor([&ring] { return ring.StartIsFree(); })) ring.WrapToStart();
    };

    do {
        const uint64_t pops = buffers_.Pops();
        bool progress = false;
        rate.TakeSpeed(speedIndex_.load());
        const int k = QueueMultiplier(rate.Speed());

        if (!pendingAudio && !audioEnded && audioRing.HasRoom()) {
            AviAudioFrame frame;
            uint8_t* at = audioRing.WritePointer();
            frame.buffer.Borrow(at, audioRing.Room());
            bool read;
            {
                std::lock_guard<EventMutex> lock(codecLock_);
                read = codec.media->ReadAudioInto(frame);
            }
            progress = true;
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
                descriptor.readPass = readPass;
                descriptor.serial = serial;
                audioRing.Advance(descriptor.End());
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
            progress = true;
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
                descriptor.readPass = readPass;
                descriptor.serial = serial;
                videoRing.Advance(descriptor.End());
                wrapIfNeeded(videoRing);
                rate.NoteFrame(frame.number);
                pendingVideo = descriptor;
                pictureRead = true;
            }
        }
        if (videoEnded && !pictureRead) break;

        pendingSkip = 0;
        if (pendingAudio && pictureRead && buffers_.PushAudio(*pendingAudio, k) == 0) {
            pendingAudio.reset();
            progress = true;
        }

        rate.Measure(buffers_.Refill(), buffers_.VideoCount());

        if (pendingVideo) {
            uint32_t dropped = 0;
            if (buffers_.PushVideo(*pendingVideo, k, dropped) == 0) {
                rate.AddDropped(dropped);
                pendingSkip = rate.SkipAfterTaken();
                pendingVideo.reset();
                progress = true;
            }
        }

        SetReaderState(kReaderDelivering);
        if (switchSignal_.load()) {
            if (listMode_.load() == 2) StartPreloader(true);
            SetSwitchSignal(false);
            waitingForSwitch = false;
        }

        pendingSkip += rate.ExtraSkip();
        if (buffers_.VideoCount() <= rate.TargetRate() && rate.WindowCompleted()) pendingSkip += rate.TakeDropped();
        pendingSkip += rate.SpeedSkip();

        if (!progress) {
            ReaderWaitsFor([&] {
                return buffers_.Pops() != pops || speedIndex_.load() != rate.Speed() || switchSignal_.load();
            });
        }
    } while (!reader_.StopRequested() && !(audioEnded && videoEnded));
    if (reader_.StopRequested()) return PassEnd::kStopped;
    return !pictureRead && passOverWithoutPicture ? PassEnd::kNoPicture : PassEnd::kEnded;
}

// After a pass: on to the recording the preloader opens, passing over the
// entries that give no picture (at most every entry playback may reach
// once, so that a repeat range of such entries ends playback).
bool PlayCtrl::NextRecording(PassEnd end, bool& waitingForSwitch) {
    const auto stop = [this] { return reader_.StopRequested(); };
    if (end == PassEnd::kStopped) return false;
    int passedOver = end == PassEnd::kNoPicture ? 1 : 0;
    if (end == PassEnd::kNoPicture) {
        if (waitingForSwitch) {
            // The playback thread switches to a recording at its first
            // picture, so never to this one: the recording before plays to
            // its end first, then this one is passed over and the preloader
            // opens the one after it.
            WaitUntilQueuesEmpty();
            if (stop()) return false;
            waitingForSwitch = false;
            PassOver(ReadingIndex());
            if (listMode_.load() == 2) StartPreloader(false);
        } else {
            PassOver(ReadingIndex());
        }
    } else if (waitingForSwitch) {
        if (!ReaderWaitsFor([this] { return switchSignal_.load(); })) return false;
        SetSwitchSignal(false);
        waitingForSwitch = false;
        StartPreloader(true);
    }
    if (listMode_.load() == 1) return false;
    while (true) {
        readerAwaitsPreload_.store(true);
        changes_.Notify();
        const bool preloaded = ReaderWaitsFor([this] { return preloadState_.load() <= 0; });
        readerAwaitsPreload_.store(false);
        if (!preloaded) return false;
        if (preloadState_.load() == 0) {
            SetPreloadState(-1);
            waitingForSwitch = true;
            readingSlot_.store(OtherSlot());
            return true;
        }
        // The next entry does not open as a recording with frames.
        const int index = currentIndex_.load();
        int next = index + 1;
        if (repeat_.load()) {
            if (repeatFirst_.load() == repeatLast_.load() || stop()) return false;
            if (index >= repeatLast_.load()) next = repeatFirst_.load();
        } else if (static_cast<size_t>(index) + 1 >= PlayListSize() || stop()) {
            return false;
        }
        const int reachable = repeat_.load() ? repeatLast_.load() - repeatFirst_.load() + 1
                                             : static_cast<int>(PlayListSize());
        if (++passedOver > reachable) return false;
        WaitUntilQueuesEmpty();
        if (stop()) return false;
        PassOver(next);
        StartPreloader(false);
    }
}

// One trace line; an entry that is not current yet becomes current for a
// moment (total 0, then its index), so the list the user sees follows.
void PlayCtrl::PassOver(int index) {
    DebugPrint("PlayCtrl: recording %d gives no picture, passed over \n", index);
    if (currentIndex_.exchange(index) == index) return;
    OnPlayEvent(kPlayEventTotal, {{}, 0});
    OnPlayEvent(kPlayEventIndex, {{}, index});
}
