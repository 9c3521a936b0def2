// PlayCtrl: plays one recording after another from a play list.
//
// It owns three worker threads (GinThread members):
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
// over one state record (PlaybackState): restart the reader, carry out a
// seek, take a speed change, take the next frames, switch to the preloaded
// recording at its first frame, reload the recording's facts (showing the
// first picture at once), offer the sound, follow the sound heard, pace the
// picture, show it when due, and leave when stopped or paused.
//
// Every reader reads into a generation of its own of the frame buffers,
// which the playback thread opens before it starts the reader; what an
// earlier reader queued is dropped unseen (FrameBuffers.h).
//
// A recording that gives no picture (it does not open as an MJPEG
// recording, its header counts no frames, or no frame of it can be read) is
// passed over at once in list order, with one trace line, whether playback
// reaches it from the recording before or starts on it (PlayIndex opened
// it): the reader goes on with the next one, and an entry passed over on the
// way is announced as current for a moment (total 0, then its index). When
// no recording is left, playback ends (event 6) without a picture, in the
// no-video-data state ("No Video DATA" traced once).
//
// Waits: a thread waits for another only on condition variables — a
// GinThread's own (body entered, body returned) and the state signal
// `changes_`, notified at every push and pop of the frame buffers, every
// change of the reader state, the preload state and the switch signal,
// every seek and speed request and every stop request of the three
// threads. The playback thread waits for the first picture of a reader it
// (re)started, and with no picture to show it waits until one is queued,
// the reader finishes or a request comes. The reader waits for a pop when
// it can neither read nor queue anything, for the consumer before it wraps
// a ring, for the switch to a recording it went ahead to, and for the
// preloaded recording. The timed waits wait for a time, not for a thread:
// pacing the picture (half of the wait for its due time at a time, so that
// the sound and the clock are looked at again first), the due time of the
// sound chunk held while no picture comes, and the preloader's 500 ms pause
// before it opens the next recording, which leaves the card to the reader
// while it fills its queues. A stop, seek or speed request ends the pacing
// waits; a stop ends the pause, and so does the reader waiting for the
// recording the preloader is to open (then nothing competes for the card).
//
// Play states: 0 no recording open, 1 playing, 2 paused, 3 stopped. Pause
// repositions the codec on the last frame taken from the video queue; the end
// of playback and Stop leave the recording paused on its first frame.
//
// Every public operation is called from one thread (the engine's command
// thread, PlayerEngine.h). Seek, Pause, Stop and SetSpeed while playing only
// set flags and (Pause, Stop) wait for the playback thread to end, so a
// codec is used by one thread at a time apart from the reads the codec lock
// guards. No thread outlives Reset or the object; a derived class calls
// EndThreads in its destructor, because the threads call its hooks.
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
    kPlayEventTotal = 8,      // total frame count (value; 0 for an entry passed over)
    kPlayEventSwitching = 9,  // about to switch to the preloaded recording
    kPlayEventIndex = 10,     // the play-list index changed (value)
    kPlayEventSpeed = 13,     // the speed changed (value: the speed index)
};

struct PlayEventData {
    CodecView codec;    // event 1
    int64_t value = 0;  // events 7, 8, 10, 13
};

enum PlayState : int { kStateNone = 0, kStatePlaying = 1, kStatePaused = 2, kStateStopped = 3 };

class PlayCtrl {
public:
    static constexpr int kMjpegFormat = 16;

    PlayCtrl();
    virtual ~PlayCtrl();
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
    // Reader states: a finished reader (no recording left) with no picture
    // held ends the playback thread's loop.
    enum ReaderState : int { kReaderStarting = 0, kReaderDelivering = 1, kReaderFinished = 2 };
    // How the reader's pass over one recording ended.
    enum class PassEnd { kStopped, kEnded, kNoPicture };

    int ProcessBufferMode();
    int PreloadNext();
    int ReadThread();

    // The steps of the playback thread's loop, over its state record.
    struct PlaybackState;
    void RestartReader(PlaybackState& s);
    bool CarryOutSeek(PlaybackState& s);
    bool TakeSpeedChange(PlaybackState& s);
    void TakeNextFrames(PlaybackState& s);
    void SwitchAtRecordingStart(PlaybackState& s);
    void ReloadRecordingFacts(PlaybackState& s);
    void OfferSound(PlaybackState& s);
    void FollowSound(PlaybackState& s);
    bool PacePicture(PlaybackState& s);
    void ShowPicture(PlaybackState& s);
    bool LeaveWhenStopped(PlaybackState& s);
    void PopVideo(PlaybackState& s, uint32_t skip);
    int OfferAudio(PlaybackState& s, int& latency);
    void RequestSeek(uint32_t frame);
    // True when a stop, pause, seek or speed change waits for the loop.
    bool RequestPending() const;
    void NoteNoPicture(PlaybackState& s);
    // Waits until a picture or (with none held) a sound chunk is queued, the
    // reader has finished or a request comes; no longer than until the sound
    // chunk held must be offered.
    void WaitForFrames(const PlaybackState& s);
    // Nanoseconds until OfferSound acts on the sound chunk held; none when
    // only the next picture can move it (or nothing is held).
    std::optional<int64_t> SoundWait(const PlaybackState& s) const;

    // One recording's pass of the reader, its chunks stamped with `serial`.
    PassEnd ReadRecording(ReadRate& rate, uint32_t serial, bool& waitingForSwitch);
    // What the reader does at the end of a recording's pass; true when it
    // goes on with the preloaded one.
    bool NextRecording(PassEnd end, bool& waitingForSwitch);
    // Passes over list entry `index`, which gives no picture.
    void PassOver(int index);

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
    int ReadingIndex() const { return codecIndex_[static_cast<size_t>(readingSlot_.load())].load(); }
    int OtherSlot() const { return toggle_.load() ^ 1; }
    std::string PathOf(int index) const;

    // Who writes each shared field. "Owner" is the thread of the public
    // operations; it writes fields the threads read only while no playback
    // thread runs, unless said otherwise.
    std::atomic<int> playState_{kStateNone};  // owner; the playback thread as it ends (1 → 3)
    std::atomic<int> speedIndex_;             // owner (SetSpeed)
    std::atomic<bool> speedChanged_{false};   // set by the owner, cleared by the playback thread
    std::mutex seekMutex_;
    bool acceptingSeeks_ = false;  // the playback thread carries seeks out (seekMutex_): owner, playback thread
    std::atomic<bool> seekPending_{false};  // owner (Seek); the playback thread (resynchronising, carrying out)
    std::atomic<int> seekTarget_{0};        // the same

    std::array<CodecView, 2> codecs_{};              // owner (SetDecoders, Reset)
    std::array<std::atomic<int>, 2> codecIndex_{};   // owner (PlayIndex) and preloader (the other slot)
    std::atomic<int> toggle_{0};                     // owner; playback thread (switch)
    std::atomic<int> readingSlot_{0};                // owner; playback thread (restart); reader (next recording)

    std::atomic<int> listMode_{2};  // owner
    mutable std::mutex listMutex_;
    std::vector<ListFileInfo> playList_;  // owner (listMutex_)
    std::atomic<int> currentIndex_{0};    // owner; playback thread (switch); reader (passing over)
    std::atomic<bool> repeat_{false};     // owner
    std::atomic<int> repeatFirst_{0};     // owner
    std::atomic<int> repeatLast_{0};      // owner

    std::atomic<int> preloadState_{-1};           // reader (request), preloader (result), owner (Open)
    std::atomic<bool> readerAwaitsPreload_{false};  // reader: it waits for the preloaded recording
    std::atomic<int> readerState_{kReaderStarting};  // reader; playback thread (0 at a restart and the end)
    std::atomic<bool> switchSignal_{false};  // set by the playback thread, cleared by the reader
    std::atomic<uint32_t> readPasses_{0};    // reader: numbers its passes over recordings

    StateSignal changes_;  // see "Waits" above
    FrameBuffers buffers_{&changes_};
    EventMutex codecLock_{"codec"};
    std::unique_ptr<AviVideoFrame> stillFrame_;  // owner; playback thread as it ends: frames shown outside the reader

    // Declared last, so that they end before anything they use goes.
    GinThread playbackThread_{[this] { return ProcessBufferMode(); }};
    GinThread reader_{[this] { return ReadThread(); }};
    GinThread preloader_{[this] { return PreloadNext(); }};
};
