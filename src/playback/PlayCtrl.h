// PlayCtrl: plays one recording after another from a play list.
//
// It owns three worker threads (three GinThread bases of one object):
//   - the playback thread (ProcessBufferMode) takes each frame off the frame
//     queues when its time has come at the current speed, keeps sound and
//     picture together, drops late frames and switches seamlessly to the
//     preloaded next recording;
//   - the reader (ReadThread) pulls compressed chunks out of the open
//     recording into the rings and queues of FrameBuffers, measuring its
//     read rate and asking the codec to skip frames when it falls behind or
//     the speed is fast;
//   - the preloader (PreloadNext) opens the next recording of the list in
//     the second codec while the current one plays.
// A derived class supplies what happens to a due video frame, a due audio
// frame and each playback event (MediaPlayCtrl).
//
// Times are nanoseconds of a steady clock. With factor f of the speed index
// (PlaybackSpeed.h) the playback thread keeps a clock base B: a video frame
// with time stamp t is due when now − B ≥ t × f (PlaybackClock.h). The
// reader's rate measurement and its skips are ReadRate.h's.
//
// The playback thread's loop (ProcessBufferMode) is a list of named steps
// over one state record (PlaybackState): restart the reader, reload the
// recording's facts, carry out a seek, take a speed change, take the next
// frames, switch to the preloaded recording at its first frame, offer the
// sound, follow the sound heard, pace the picture, show it when due, and leave
// when stopped or paused.
//
// Waits: one thread waits for another on condition variables — the thread
// bases' own (GinThread: started, ended, stop requested) and the state
// signal `changes_`, notified whenever the reader state, the preload state,
// the switch signal, a queue or a ring's consumed position changes, and at
// every stop request of the three threads. The only timed sleeps are the
// pacing ones, and they end at once on a stop request: the 200 ms the
// playback thread gives the reader after a (re)start, half of the wait for
// the next frame, a frame period without video data, the preloader's 500 ms
// and the reader's 1 ms while enough frames are queued.
//
// Play states: 0 no recording open, 1 playing, 2 paused, 3 stopped. Pause
// repositions the codec on the last frame taken from the video queue; the end
// of playback and Stop leave the recording paused on its first frame.
//
// Every public operation is called from one thread (the engine's command
// thread, PlayerEngine.h). Seek, Pause, Stop and SetSpeed while playing only
// set flags and (Pause, Stop) wait for the playback thread to end, so a
// codec is used by one thread at a time apart from the reads the codec lock
// guards. No thread outlives Reset or
// the object; a derived class calls EndThreads in its destructor, because the
// threads call its hooks.
#pragma once

#include "audio/AudioSink.h"
#include "base/EventMutex.h"
#include "base/GinThread.h"
#include "base/StateSignal.h"
#include "container/MediaRecords.h"
#include "playback/FrameBuffers.h"
#include "playback/PlaybackCodec.h"
#include "playback/ReadRate.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum PlayEvent : int {
    kPlayEventOpened = 1,     // a recording was opened or became current (codec)
    kPlayEventClosed = 2,     // the current recording was closed
    kPlayEventStarted = 3,    // the playback thread started
    kPlayEventPaused = 4,     // the playback thread ended in pause
    kPlayEventStopped = 5,    // the playback thread ended by stop, or stop while paused
    kPlayEventEnded = 6,      // playback reached the end of the last recording
    kPlayEventSeek = 7,       // a seek completed (value: the new frame index)
    kPlayEventTotal = 8,      // total frame count (value; 0 while a broken entry is skipped)
    kPlayEventSwitching = 9,  // about to switch to the preloaded recording
    kPlayEventIndex = 10,     // the play-list index changed (value)
    kPlayEventSpeed = 13,     // the speed changed (value: the speed index)
};

struct PlayEventData {
    CodecView codec;    // event 1
    int64_t value = 0;  // events 7, 8, 10, 13
};

enum PlayState : int { kStateNone = 0, kStatePlaying = 1, kStatePaused = 2, kStateStopped = 3 };

class PlayCtrl : private GinThread<PlayCtrl>, private GinThread<int>, private GinThread<char> {
public:
    static constexpr int kMjpegFormat = 16;

    PlayCtrl();
    ~PlayCtrl() override;
    PlayCtrl(const PlayCtrl&) = delete;
    PlayCtrl& operator=(const PlayCtrl&) = delete;

    // Takes the two playback codecs (used alternately); resets first when a
    // recording is open. Play state 3.
    void SetDecoders(CodecView a, CodecView b);
    // Stops, closes both codecs and forgets them. Play state 0.
    void Reset();
    // Replaces the play list unless `list` is empty: list mode 2, index 0,
    // repeat off.
    void SetPlayList(std::vector<ListFileInfo> list);

    // Single-file mode: opens `path`. Open's result.
    int OpenFile(const std::string& path);
    // Opens play-list entry i: −1 when there is no such entry, else Open's result.
    int PlayIndex(int i);
    int NextFile();
    int PrevFile();
    // Opens `path` in the current codec and shows its first frame: 0, −1
    // without a codec, −2 when it does not open as an MJPEG recording.
    int Open(const std::string& path);
    // Closes the current recording: 0, or −1 without a codec.
    int Close();

    // 0 when started (or already playing); 1 when nothing is open.
    int Play();
    // 0 when paused; 1 when not playing.
    int Pause();
    int Stop();
    // The frame index reached (the target while playing), 0 when a seek is
    // already pending, −1 without an open recording.
    int Seek(int frame);
    void SetSpeed(int index);
    int GetSpeed() const { return speedIndex_.load(); }
    // Repeats entries first..last (1); anything outside the list turns
    // repeat off (0).
    int SetRepeat(int first, int last);
    // Bit 0: playing; bit 1: repeat on.
    int GetStatus() const;

    int GetPlayState() const { return playState_.load(); }
    int CurrentIndex() const { return currentIndex_.load(); }
    size_t PlayListSize() const;
    std::vector<ListFileInfo> PlayList() const;
    bool RepeatOn() const { return repeat_.load(); }
    std::pair<int, int> RepeatRange() const { return {repeatFirst_.load(), repeatLast_.load()}; }
    CodecView CurrentCodec() const { return codecs_[static_cast<size_t>(toggle_.load())]; }

protected:
    // A due video frame; 0 when it was taken. The data is borrowed.
    virtual int OnVideoFrame(const VideoDescriptor& frame) = 0;
    // A due audio frame (data null: take it without playing). 0 when taken,
    // −1 when it cannot be played; `latencyMs` gets the sound queued ahead.
    virtual int OnAudioFrame(const AudioDescriptor& frame, int& latencyMs) = 0;
    virtual void OnPlayEvent(PlayEvent code, const PlayEventData& data) = 0;
    // The sound heard now; none when nothing sounds or the output cannot
    // tell (AudioSink::SoundingTime).
    virtual std::optional<HeardSound> SoundingTime() { return std::nullopt; }

    // Stops playback and ends every thread; called by derived destructors.
    void EndThreads();

private:
    using PlaybackThread = GinThread<PlayCtrl>;
    using PreloaderThread = GinThread<int>;
    using ReaderThread = GinThread<char>;

    int ThreadBody(PlayCtrl*) override { return ProcessBufferMode(); }
    int ThreadBody(int*) override { return PreloadNext(); }
    int ThreadBody(char*) override { return ReadThread(); }

    int ProcessBufferMode();
    int PreloadNext();
    int ReadThread();

    // The steps of the playback thread's loop, over its state record.
    struct PlaybackState;
    void RestartReader(PlaybackState& s);
    void ReloadRecordingFacts(PlaybackState& s);
    bool CarryOutSeek(PlaybackState& s);
    bool TakeSpeedChange(PlaybackState& s);
    void TakeNextFrames(PlaybackState& s);
    bool SwitchAtRecordingStart(PlaybackState& s);
    void OfferSound(PlaybackState& s);
    void FollowSound(PlaybackState& s);
    bool PacePicture(PlaybackState& s);
    void ShowPicture(PlaybackState& s);
    bool LeaveWhenStopped(PlaybackState& s);
    void PopVideo(PlaybackState& s, uint32_t skip);
    int OfferAudio(PlaybackState& s, int& latency);
    void RequestSeek(uint32_t frame);

    // One recording's pass of the reader; false when the reader must leave.
    bool ReadRecording(ReadRate& rate, bool& waitingForSwitch);
    // What the reader does at the end of a recording; true when it goes on
    // with the preloaded one.
    bool NextRecording(bool& waitingForSwitch);

    void StartReader();
    void StopReader() { ReaderThread::StopThread(); }
    void StartPreloader(bool waitUntilRunning);
    // Waits until `done` holds or the reader is told to stop; false then.
    template <class Done>
    bool ReaderWaitsFor(Done done);
    void SetReaderState(int state);
    void SetPreloadState(int state);
    void SetSwitchSignal(bool set);
    // Waits for a playback thread that has finished its loop.
    void JoinFinishedPlayback();
    void WaitUntilQueuesEmpty();
    // Reads the next frame of the current codec and shows it.
    void ShowNextFrame();
    void EndPlayback();

    CodecView ReadingCodec() const { return codecs_[static_cast<size_t>(readingSlot_.load())]; }
    int OtherSlot() const { return toggle_.load() ^ 1; }
    std::string PathOf(int index) const;

    std::atomic<int> playState_{kStateNone};
    std::atomic<int> speedIndex_;
    std::atomic<bool> speedChanged_{false};
    std::mutex seekMutex_;
    bool acceptingSeeks_ = false;  // the playback thread carries seeks out (seekMutex_)
    std::atomic<bool> seekPending_{false};
    std::atomic<int> seekTarget_{0};

    std::array<CodecView, 2> codecs_{};
    std::array<std::atomic<int>, 2> codecIndex_{};
    std::atomic<int> toggle_{0};
    std::atomic<int> readingSlot_{0};

    std::atomic<int> listMode_{2};
    mutable std::mutex listMutex_;
    std::vector<ListFileInfo> playList_;
    std::atomic<int> currentIndex_{0};
    std::atomic<bool> repeat_{false};
    std::atomic<int> repeatFirst_{0};
    std::atomic<int> repeatLast_{0};

    std::atomic<int> preloadState_{-1};
    std::atomic<int> readerState_{0};
    std::atomic<bool> switchSignal_{false};
    std::atomic<uint32_t> readPasses_{0};  // numbers the reader's passes over recordings

    StateSignal changes_;  // see "Waits" above
    FrameBuffers buffers_{&changes_};
    EventMutex codecLock_{"codec"};
    std::unique_ptr<AviVideoFrame> stillFrame_;  // frames shown outside the reader
};
