// MediaPlayCtrl: the player's playback controller — PlayCtrl plus everything
// that knows about recordings.
//
// List half. A source kind selects the codec class for every recording:
//   1  AVI files in a folder, or files the user chose   KVAVICodec
//   2  the recorder's card read as a raw device          KVCardAVICodec
// There are three codec objects of each class: two playback codecs that
// PlayCtrl uses alternately and one query codec for single recordings (list
// checks, GPS reads). Loading a folder, the card or a set of names keeps the
// recordings that carry a vendor header, sorts them by start time, gathers
// them by group and hands the same paths in the same order to PlayCtrl as
// its play list, so list position i and play-list index i name the same
// recording. Header problems are traced:
//   "MediaPlayCtrl::LoadFileList - %s doesn't have KV AVI header \n"
//   "MediaPlayCtrl::LoadFileList - %s is Old KV AVI Header Format \n"
//   "MediaPlayCtrl::LoadFileList - %s is not KV AVI format \n"     (card)
//   "MediaPlayCtrl::LoadFile - %s is Old KV AVI Header Format \n"
//   "%s is not KV AVI format \n"                                   (card, one name)
// AVI files with picture format 5 are left out silently.
//
// Playback half: the hooks PlayCtrl calls. Each due frame is copied into an
// arena (video 3 145 728 bytes, wrapping at 786 432; audio 441 000 bytes,
// wrapping at 248 808) and handed on: video with its absolute time, GPS
// state and speed label to the owner's first video output, sound (only at
// normal speed) to the AudioSink. A frame whose GPS state is "unchanged"
// (between two samples) also carries the fix of the sample in force, the
// last one reached, when that was valid and lies at most 60 frames back, so
// that a snapshot of any frame has its position. Events become messages to the owner's
// MessageTarget:
//   UM_PLAY_END 8024 (0)               playback reached the end of the list
//   UM_PLAY_NEXT 8027 (index)          the play-list index changed
//   UM_GSENSOR_DATA 8035 (count)       payload std::vector<GSensorPoint>
//   UM_GSENSOR_INFO 8036 (length)      payload GSensorSummary
//   UM_PLAY_POS 8037 (frame)           a seek completed; 0 with a new total
//   UM_PLAY_LENGTH 8038 (total frames) UM_PLAY_REDRAW 8039 (0)
//   UM_GSENSOR_MARK 8045 (0)           payload std::vector<uint8_t>: the user
//                                      block of the G-sensor mark now due
//
// List operations run on the owner's thread (the engine's command thread,
// PlayerEngine.h); the hooks run on the playback thread (and on the owner's
// thread for a frame shown while not playing).
#pragma once

#include "container/KVAVICodec.h"
#include "container/KVCardAVICodec.h"
#include "container/KVRecords.h"
#include "playback/PlayCtrl.h"
#include "playback/PlaybackOutputs.h"
#include "playback/RecordingSideData.h"
#include "VideoCtx/GpsValEntry.h"
#include "audio/AudioSink.h"
#include "storage/QDiskSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MediaPlayCtrl : public PlayCtrl {
public:
    static constexpr int kSourceFiles = 1;
    static constexpr int kSourceCard = 2;
    static constexpr size_t kVideoArenaSize = 3145728;
    static constexpr size_t kVideoArenaWrap = 786432;
    static constexpr size_t kAudioArenaSize = 441000;
    static constexpr size_t kAudioArenaWrap = 248808;
    static constexpr size_t kMarkCount = 256;

    // `owner` (the facade) and `audio` may be null: without an owner nothing
    // is posted and no GPS track is given out; without audio no sound plays.
    // Card recordings are opened on `card`. Starts with source kind 1.
    MediaPlayCtrl(PlaybackOwner* owner, AudioSink* audio, QDiskSystem& card = QDiskSystem::Process());
    ~MediaPlayCtrl() override;

    // Resets PlayCtrl, clears the list and selects kind 2 (card) or, for any
    // other value, kind 1 (files) with its playback codecs.
    void SetSourceKind(int kind);
    int SourceKind() const { return kind_; }

    // Kind 1: the AVI files of `folder`; kind 2: the card's recording table
    // (the argument is not used). The number of recordings listed.
    int LoadFileList(const std::string& folder);
    // Kind 1 only: one folder name loads that folder, otherwise the named
    // files. The number of recordings listed.
    int LoadFileList(const std::vector<std::string>& names);
    // Lists one recording; kind 1 also opens it for playback (single-file
    // mode). 0 when it was listed (and opened), otherwise −1 or Open's result.
    int LoadFile(const std::string& path);

    // Walks the list: the first record (null when empty; `count` set to 0),
    // then the record after `previous` (null at the end).
    const KVFileInfo* FirstFileInfo(int& count) const;
    const KVFileInfo* NextFileInfo(const KVFileInfo* previous) const;
    const std::vector<KVFileInfo>& FileInfos() const { return list_; }
    std::vector<std::string> GetFileList() const;

    // The GPS samples of list entries first .. first + count − 1 (list rules).
    std::vector<GpsValEntry> GetGPSData(int first, int count);
    // Opens list entry `index` in the query codec of the current kind; an
    // empty view when there is no such entry or it does not open.
    CodecView OpenInfoCodec(int index);

protected:
    int OnVideoFrame(const VideoDescriptor& frame) override;
    int OnAudioFrame(const AudioDescriptor& frame, int& latencyMs) override;
    void OnPlayEvent(PlayEvent code, const PlayEventData& data) override;
    std::optional<HeardSound> SoundingTime() override;

private:
    struct Candidate {
        std::string path;
        uint64_t size = 0;
        uint8_t flags = 0;  // 2 read-only, + 8 system file
    };
    struct Mark {
        int64_t timestamp = 0;
        std::vector<uint8_t> block;
    };

    CodecView PlaybackCodec(int kind, int which);
    CodecView QueryCodec();
    void LoadAviCandidates(const std::vector<Candidate>& candidates);
    void LoadCard();
    // Sorts, groups and hands the play list over when anything was listed.
    int FinishLoad();

    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload = nullptr);
    void StopAudio();
    void ClearMarks();
    void LoadGSensor();
    void LoadGpsTrack();
    void OnOpened(const CodecView& codec);
    void OnSeek(int64_t frame);
    // Copies `size` bytes into an arena at `position` and advances it.
    static const uint8_t* CopyIntoArena(std::vector<uint8_t>& arena, size_t& position, size_t wrap, const uint8_t* data,
                                        uint32_t size);

    PlaybackOwner* const owner_;
    AudioSink* const audio_;
    QDiskSystem& card_;
    std::array<std::unique_ptr<KVAVICodec>, 3> aviCodecs_;
    std::array<std::unique_ptr<KVCardAVICodec>, 3> cardCodecs_;
    int kind_ = kSourceFiles;
    std::vector<KVFileInfo> list_;

    // Playback thread state (the owner's thread uses it only while no playback
    // thread runs).
    CodecView playing_;
    VideoFrameOutput* video_ = nullptr;
    std::vector<uint8_t> videoArena_;
    std::vector<uint8_t> audioArena_;
    size_t videoArenaPosition_ = 0;
    size_t audioArenaPosition_ = 0;
    int64_t startTime_ = 0;
    uint32_t lastShownFrame_ = 0;
    std::array<Mark, kMarkCount> marks_;
    uint8_t markCount_ = 0;
    uint8_t nextMark_ = 0;
    bool gsensorLoaded_ = false;
    GSensorSummary gsensorSummary_;
    std::vector<GpsValEntry> gpsTrack_;
    size_t gpsCursor_ = 0;
    std::optional<size_t> gpsInForce_;  // the sample reached last
};
