/*
 * Builds a sorted list of recordings from their vendor headers and, during playback, turns frames
 * and events into output calls and messages. Loading probes each recording with the query codec,
 * which leaves the two playback codecs alone, and FinishLoad passes the result on as the play
 * list. The opened event must come before the frames of a recording, because it sets the output,
 * start time, GPS track and mark queue that the frame hooks use. Audio chunks put G-sensor marks
 * into that queue and video frames take them out when their time comes, while a seek repositions
 * the GPS cursor.
 */
#include "playback/MediaPlayCtrl.h"

#include "playback/PlaybackSpeed.h"
#include "playback/RecordingList.h"
#include "app/DebugPrint.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr int kQueryCodec = 2;
constexpr int32_t kH264Format = 19;
constexpr uint8_t kPictureFormatTwoChannel = 5;
constexpr uint8_t kReadOnlyFlag = 2;
constexpr int64_t kSecond = 1000000000;
// A GPS sample stands for the frames up to this many after its own.
constexpr int64_t kGpsSampleFrames = 60;

const char* Text(const std::string& s) { return s.c_str(); }

// Copies the position values only; the caller checks `valid` and sets the GPS state.
void CopyFix(const GpsValEntry& sample, VideoFrameRecord& record) {
    record.latitude = sample.latitude;
    record.longitude = sample.longitude;
    record.speed = sample.speed;
    record.heading = sample.heading;
}

}  // namespace

MediaPlayCtrl::MediaPlayCtrl(PlaybackOwner* owner, AudioSink* audio, QDiskSystem& card)
    : owner_(owner), audio_(audio), card_(card), videoArena_(kVideoArenaSize), audioArena_(kAudioArenaSize) {
    for (size_t i = 0; i < aviCodecs_.size(); ++i) {
        aviCodecs_[i] = std::make_unique<KVAVICodec>();
        cardCodecs_[i] = std::make_unique<KVCardAVICodec>(card);
    }
    // Has to follow the loop, because it builds views on codec objects 0 and 1.
    SetSourceKind(kSourceFiles);
}

MediaPlayCtrl::~MediaPlayCtrl() {
    // The threads must end first: they call this class's overrides and use its codecs and arenas,
    // which no longer exist once the base destructor runs.
    EndThreads();
    for (size_t i = 0; i < aviCodecs_.size(); ++i) {
        aviCodecs_[i]->Close();
        cardCodecs_[i]->Close();
    }
}

// `which` is 0 or 1 for playback and kQueryCodec for single recordings; it is not range-checked.
// Any kind other than the card selects the AVI codecs.
CodecView MediaPlayCtrl::PlaybackCodec(int kind, int which) {
    const size_t i = static_cast<size_t>(which);
    return kind == kSourceCard ? CodecView::Of(*cardCodecs_[i]) : CodecView::Of(*aviCodecs_[i]);
}

CodecView MediaPlayCtrl::QueryCodec() { return PlaybackCodec(kind_, kQueryCodec); }

// ---------------------------------------------------------------------------
// The list

void MediaPlayCtrl::SetSourceKind(int kind) {
    Reset();
    // The entries go together with the kind, since their paths are later opened through whichever
    // codec class kind_ selects.
    list_.clear();
    kind_ = kind == kSourceCard ? kSourceCard : kSourceFiles;
    SetDecoders(PlaybackCodec(kind_, 0), PlaybackCodec(kind_, 1));
}

int MediaPlayCtrl::LoadFileList(const std::string& folder) {
    list_.clear();
    if (kind_ == kSourceCard) {
        LoadCard();
    } else {
        std::vector<Candidate> candidates;
        for (ListFileInfo& file : ScanFolder(folder)) candidates.push_back({std::move(file.path), file.size, 0});
        LoadAviCandidates(candidates);
    }
    return FinishLoad();
}

int MediaPlayCtrl::LoadFileList(const std::vector<std::string>& names) {
    // With the card selected, the call returns before the list is touched, so the current entries
    // stay.
    if (kind_ != kSourceFiles) return 0;
    if (names.size() == 1 && NamesFolder(names.front())) return LoadFileList(names.front());
    list_.clear();
    std::vector<Candidate> candidates;
    for (const std::string& name : names) {
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // Read-only means that no write bit is set for user, group or others: mode 0444 gets the
        // flag, 0464 does not. Whether this process may write plays no part.
        const bool readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        candidates.push_back({name, static_cast<uint64_t>(status.st_size) & 0xFFFFFFFFu,
                              static_cast<uint8_t>(readOnly ? kReadOnlyFlag : 0)});
    }
    LoadAviCandidates(candidates);
    return FinishLoad();
}

void MediaPlayCtrl::LoadAviCandidates(const std::vector<Candidate>& candidates) {
    KVAVICodec& codec = *aviCodecs_[kQueryCodec];
    for (const Candidate& candidate : candidates) {
        if (codec.Open(candidate.path, 0) != 0) continue;
        const std::vector<uint8_t> bytes = codec.GetHeader();
        // Closed before the header is judged, so none of the `continue` paths below leaves the
        // recording open.
        codec.Close();
        // Only a header that is present but too short counts as the old format; an empty one
        // passes on to Decode.
        if (!bytes.empty() && bytes.size() < kVendorHeaderSize) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is Old KV AVI Header Format \n", Text(candidate.path));
            continue;
        }
        // A header without the tag "0040" is no vendor header either.
        const std::optional<VendorHeader> header = VendorHeader::Decode(bytes);
        if (!header) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s doesn't have KV AVI header \n", Text(candidate.path));
            continue;
        }
        if (header->pictureFormat == kPictureFormatTwoChannel) continue;
        KVFileInfo record{*header, candidate.path, candidate.size};
        // The stored header's size, protection and group give way to values from the file system
        // and a neutral group before sorting. The size rounds down: 3 500 000 bytes become 3 MiB.
        record.header.sizeMiB = static_cast<uint16_t>(candidate.size / 1048576);
        record.header.protection = candidate.flags;
        record.header.group = 0;
        list_.push_back(std::move(record));
    }
}

void MediaPlayCtrl::LoadCard() {
    KVCardAVICodec& codec = *cardCodecs_[kQueryCodec];
    for (const DirFileEntry& entry : card_.FileEntries()) {
        const std::string name = entry.Name();
        if (codec.Open(name, 0) != 0) continue;
        const std::vector<uint8_t> bytes = codec.GetHeader();
        codec.Close();
        const std::optional<VendorHeader> header = VendorHeader::Decode(bytes);
        // The card demands the exact header size, whereas the AVI path above rejects only shorter
        // ones.
        if (bytes.size() != kVendorHeaderSize || !header) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is not KV AVI format \n", Text(name));
            continue;
        }
        KVFileInfo record{*header, name, entry.SlotSize()};
        // Slot and protection come from the card's directory entry rather than from the
        // recording's own header.
        record.header.slot = entry.ListPosition();
        record.header.protection = entry.Attribute();
        list_.push_back(std::move(record));
    }
}

int MediaPlayCtrl::FinishLoad() {
    if (list_.empty()) return 0;
    // Sorting must precede the copy below, as the play list takes its order from list_. Reordering
    // list_ afterwards would make the two indexes name different recordings.
    list_ = SortAndGroup(std::move(list_));
    std::vector<ListFileInfo> playList;
    playList.reserve(list_.size());
    for (const KVFileInfo& record : list_) playList.push_back({record.path, record.size});
    SetPlayList(std::move(playList));
    return static_cast<int>(list_.size());
}

int MediaPlayCtrl::LoadFile(const std::string& path) {
    // Cleared before the checks, so a recording that fails them leaves an empty list.
    list_.clear();
    const CodecView codec = QueryCodec();
    if (codec.media->Open(path, 1) != 0) return -1;
    const std::vector<uint8_t> bytes = codec.vendor->GetHeader();
    codec.media->Close();
    const std::optional<VendorHeader> header = VendorHeader::Decode(bytes);
    if (kind_ == kSourceCard) {
        if (bytes.size() != kVendorHeaderSize || !header) {
            DebugPrint("%s is not KV AVI format \n", Text(path));
            return -1;
        }
        list_.push_back({*header, path, header->sizeMiB});
        return 0;
    }
    if (!header) {
        DebugPrint("MediaPlayCtrl::LoadFile - %s is Old KV AVI Header Format \n", Text(path));
        return -1;
    }
    if (header->pictureFormat == kPictureFormatTwoChannel) return -1;
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    // A size that cannot be read counts as 0 MiB and does not stop the recording from being
    // listed.
    const uint32_t sizeMiB = error ? 0 : static_cast<uint32_t>(size & 0xFFFFFFFFu) >> 20;
    KVFileInfo record{*header, path, sizeMiB};
    record.header.sizeMiB = static_cast<uint16_t>(sizeMiB);
    record.header.protection = 0;
    list_.push_back(std::move(record));
    // The record is already in the list here and stays there even when opening for playback fails.
    return OpenFile(path);
}

const KVFileInfo* MediaPlayCtrl::FirstFileInfo(int& count) const {
    count = 0;
    return list_.empty() ? nullptr : &list_.front();
}

// The position is worked out from the address, so `previous` must point into list_ itself, not to
// a copy, and must not be kept across a reload. In a list of three, the second record leads to
// index 2; the third gives 3, which ends the walk.
const KVFileInfo* MediaPlayCtrl::NextFileInfo(const KVFileInfo* previous) const {
    if (list_.empty() || previous < list_.data() || previous >= list_.data() + list_.size()) return nullptr;
    const size_t next = static_cast<size_t>(previous - list_.data()) + 1;
    return next < list_.size() ? &list_[next] : nullptr;
}

std::vector<std::string> MediaPlayCtrl::GetFileList() const {
    std::vector<std::string> paths;
    paths.reserve(list_.size());
    for (const KVFileInfo& record : list_) paths.push_back(record.path);
    return paths;
}

// The returned view refers to the one query codec of this kind and leaves the recording open. The
// next call closes it and invalidates what the earlier view was showing, so use one entry at a
// time and close the codec when done.
CodecView MediaPlayCtrl::OpenInfoCodec(int index) {
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return {};
    const CodecView codec = QueryCodec();
    codec.media->Close();
    if (codec.media->Open(list_[static_cast<size_t>(index)].path, 1) != 0) return {};
    return codec;
}

std::vector<GpsValEntry> MediaPlayCtrl::GetGPSData(int first, int count) {
    std::vector<GpsValEntry> entries;
    if (owner_ == nullptr || count <= 0) return entries;
    // The sum is formed in 64 bits so that a large `first` plus `count` cannot overflow. With 5
    // entries, first 3 and count 10 give end 5, so entries 3 and 4 are read. A negative index gets
    // an empty view and is skipped.
    const int64_t end = std::min<int64_t>(int64_t{first} + count, static_cast<int64_t>(list_.size()));
    GpsValEntry scratch;
    for (int64_t index = first; index < end; ++index) {
        const CodecView codec = OpenInfoCodec(static_cast<int>(index));
        if (!codec) {
            DebugPrint("MediaPlayCtrl::GetGPSData - codec==NULL , index = %d \n", static_cast<int>(index));
            continue;
        }
        AppendGpsEntries(codec.vendor->GetGPS(), GpsRules::List, scratch, entries);
    }
    // Each pass closes the recording of the pass before; this closes the last one.
    QueryCodec().media->Close();
    return entries;
}

// ---------------------------------------------------------------------------
// Playback hooks

void MediaPlayCtrl::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    if (owner_ != nullptr) owner_->Messages().Post(message, value, std::move(payload));
}

void MediaPlayCtrl::StopAudio() {
    if (audio_ != nullptr) audio_->Stop();
}

// Equal indexes mean that no mark is pending. The old blocks stay in their slots until new marks
// replace them.
void MediaPlayCtrl::ClearMarks() {
    markCount_ = 0;
    nextMark_ = 0;
}

// The result points into the arena and holds only until later copies come round to it, so
// receivers must not keep it for long. Video frames of 300 000 bytes land at 0, 300 000 and 600
// 000; the third ends at 900 000, past the wrap point of 786 432, so the fourth starts at 0 again.
// Missing, empty or oversized data gives null, which the callers turn into a record of size 0.
const uint8_t* MediaPlayCtrl::CopyIntoArena(std::vector<uint8_t>& arena, size_t& position, size_t wrap,
                                            const uint8_t* data, uint32_t size) {
    if (size == 0 || data == nullptr || size > arena.size()) return nullptr;
    if (position + size > arena.size()) position = 0;
    uint8_t* at = arena.data() + position;
    std::memcpy(at, data, size);
    position += size;
    if (position >= wrap) position = 0;
    return at;
}

int MediaPlayCtrl::OnVideoFrame(const VideoDescriptor& frame) {
    VideoFrameRecord record;
    record.decoderId = frame.format == kH264Format ? kDecoderH264 : kDecoderMjpeg;
    record.data = CopyIntoArena(videoArena_, videoArenaPosition_, kVideoArenaWrap, frame.data, frame.size);
    record.size = record.data != nullptr ? frame.size : 0;
    // The division drops fractions: 2 500 000 000 ns adds 2 seconds to the start time.
    record.absoluteTime = frame.timestamp / kSecond + startTime_;
    record.frameIndex = frame.frameIndex;

    // At most one G-sensor mark per frame.
    if (nextMark_ != markCount_ && marks_[nextMark_].timestamp <= frame.timestamp) {
        Post(UM_GSENSOR_MARK, 0, PayloadOf<std::vector<uint8_t>>::Make(marks_[nextMark_].block));
        ++nextMark_;
    }
    record.speedLabel = owner_ != nullptr ? owner_->SpeedLabel() : 0;

    record.gpsState = kGpsUnchanged;
    if (gpsTrack_.empty()) {
        record.gpsState = kGpsNone;
    } else {
        // The cursor names the next sample to reach. With samples at 0, 30 and 60, frame 0 takes
        // the first and moves the cursor on; frames 1 to 29 stay "unchanged" and borrow its fix if
        // it is valid; frame 30 takes the second. The cursor moves at most one sample per frame,
        // so after skipped frames it catches up step by step.
        const GpsValEntry& sample = gpsTrack_[gpsCursor_];
        const int64_t key = sample.timeKey;
        if (key <= frame.frameIndex) {
            if (sample.valid != 0) {
                record.gpsState = kGpsValid;
                CopyFix(sample, record);
            } else {
                record.gpsState = kGpsNone;
            }
            gpsInForce_ = gpsCursor_;
            // The cursor stays on the last sample, as moving on would index past the track. Later
            // frames therefore match it again: with a valid last sample at 60, frames up to 120
            // are reported valid and 121 has no GPS.
            if (gpsCursor_ + 1 == gpsTrack_.size()) {
                if (frame.frameIndex > key + kGpsSampleFrames) record.gpsState = kGpsNone;
            } else {
                ++gpsCursor_;
            }
        } else if (gpsInForce_) {
            const GpsValEntry& inForce = gpsTrack_[*gpsInForce_];
            if (inForce.valid != 0 && frame.frameIndex <= inForce.timeKey + kGpsSampleFrames) {
                CopyFix(inForce, record);
                record.positionInForce = true;
            }
        }
    }

    if (video_ != nullptr) video_->ShowFrame(record);
    lastShownFrame_ = frame.frameIndex;
    return 0;
}

int MediaPlayCtrl::OnAudioFrame(const AudioDescriptor& frame, int& latencyMs) {
    latencyMs = 0;
    if (frame.attachedLength > 0 && frame.attached != nullptr) {
        // A chunk offered again keeps its one mark.
        const uint8_t last = static_cast<uint8_t>(markCount_ - 1);
        // The stored timestamp matters only while a mark is pending; otherwise the new mark is
        // added without looking at slot `last`.
        if (markCount_ == nextMark_ || marks_[last].timestamp != frame.timestamp) {
            marks_[markCount_] = {frame.timestamp,
                                  std::vector<uint8_t>(frame.attached, frame.attached + frame.attachedLength)};
            ++markCount_;
        }
    }
    // Checked after the mark is stored, so a chunk whose sound is not to be played still delivers
    // its mark.
    if (frame.data == nullptr) return 0;
    if (frame.kind == 0 || audio_ == nullptr) return -1;
    AudioFrameRecord record;
    record.data = CopyIntoArena(audioArena_, audioArenaPosition_, kAudioArenaWrap, frame.data, frame.size);
    record.size = record.data != nullptr ? frame.size : 0;
    record.kind = kAudioKindImaAdpcm;
    record.speedLabel = owner_ != nullptr ? owner_->SpeedLabel() : 0;
    record.timestamp = frame.timestamp;
    record.readPass = frame.readPass;
    return audio_->Play(record, latencyMs);
}

std::optional<HeardSound> MediaPlayCtrl::SoundingTime() {
    return audio_ != nullptr ? audio_->SoundingTime() : std::nullopt;
}

void MediaPlayCtrl::OnOpened(const CodecView& codec) {
    // Set first, because LoadGSensor and LoadGpsTrack read through playing_.
    playing_ = codec;
    video_ = owner_ != nullptr ? owner_->FirstVideoOutput() : nullptr;
    if (video_ != nullptr) video_->ForgetLastFrame();
    const avi::WaveFormat* wave = codec.media->WaveFormat();
    if (audio_ != nullptr && wave != nullptr && wave->formatTag != 0)
        audio_->SetFormat(wave->formatTag, wave->channels, wave->samplesPerSec, wave->bitsPerSample);
    LoadGSensor();
    LoadGpsTrack();
    const std::optional<VendorHeader> header = VendorHeader::Decode(codec.vendor->GetHeader());
    // Without a readable header the absolute time of a frame is just its seconds from the
    // recording's start.
    startTime_ = header ? StartTimeValue(header->startTime) : 0;
    lastShownFrame_ = 0;
    // Mark times count from the start of their own recording, so leftovers would fire at the wrong
    // moment in the new one.
    ClearMarks();
}

void MediaPlayCtrl::OnSeek(int64_t frame) {
    // Seeking to the frame already shown posts no position and lets the sound run on.
    if (frame == lastShownFrame_) return;
    if (!gpsTrack_.empty()) {
        // Searching from the start serves backward seeks as well. With samples at 0, 30 and 60, a
        // seek to 45 stops at 60 with 30 in force; a seek to 30 stops at 30 itself, so that frame
        // reaches the sample anew.
        gpsCursor_ = 0;
        while (gpsCursor_ + 1 < gpsTrack_.size() && gpsTrack_[gpsCursor_].timeKey < frame) ++gpsCursor_;
        // The samples passed over: the last of them is in force.
        gpsInForce_.reset();
        if (gpsCursor_ > 0) gpsInForce_ = gpsCursor_ - 1;
    }
    Post(UM_PLAY_POS, frame);
    StopAudio();
}

void MediaPlayCtrl::OnPlayEvent(PlayEvent code, const PlayEventData& data) {
    switch (code) {
    case kPlayEventOpened:
        OnOpened(data.codec);
        break;
    case kPlayEventClosed:
        if (video_ != nullptr) video_->ForgetLastFrame();
        // Length 0 withdraws the earlier announcement, so it is sent only if this recording had
        // G-sensor data.
        if (gsensorLoaded_) {
            gsensorSummary_.length = 0;
            Post(UM_GSENSOR_INFO, 0, PayloadOf<GSensorSummary>::Make(gsensorSummary_));
        }
        break;
    case kPlayEventPaused:
    case kPlayEventStopped:
        StopAudio();
        // Marks taken from sound that was read ahead, but not yet due, are discarded here.
        ClearMarks();
        break;
    case kPlayEventEnded:
        Post(UM_PLAY_END, 0);
        StopAudio();
        ClearMarks();
        break;
    case kPlayEventSeek:
        OnSeek(data.value);
        break;
    case kPlayEventTotal:
        Post(UM_PLAY_LENGTH, data.value);
        Post(UM_PLAY_REDRAW, 0);
        Post(UM_PLAY_POS, 0);
        break;
    case kPlayEventIndex:
        Post(UM_PLAY_NEXT, data.value);
        break;
    case kPlayEventSpeed:
        if (data.value != kNormalSpeed) StopAudio();
        break;
    case kPlayEventStarted:
    case kPlayEventSwitching:
        break;
    }
}

void MediaPlayCtrl::LoadGSensor() {
    if (owner_ == nullptr) return;
    // Cleared before reading, so a recording without a block does not inherit the flag of the one
    // before. The summary is posted even then, with length 0, and precedes the points.
    gsensorLoaded_ = false;
    GSensorHead head;
    const std::vector<uint8_t> block = playing_.vendor->GetGSensor(head);
    gsensorSummary_ = {static_cast<uint32_t>(block.size()), head.sensitivity};
    Post(UM_GSENSOR_INFO, gsensorSummary_.length, PayloadOf<GSensorSummary>::Make(gsensorSummary_));
    if (block.empty()) return;
    std::vector<GSensorPoint> points = ScaleGSensorSamples(block, head.sensitivity);
    // Taken before the points are moved into the payload; reading the size within the call could
    // find the vector already emptied.
    const int64_t count = static_cast<int64_t>(points.size());
    Post(UM_GSENSOR_DATA, count, PayloadOf<std::vector<GSensorPoint>>::Make(std::move(points)));
    gsensorLoaded_ = true;
}

void MediaPlayCtrl::LoadGpsTrack() {
    gpsTrack_.clear();
    // Must be reset along with the track: OnVideoFrame checks only that the track is not empty,
    // and an old cursor could lie beyond a shorter one.
    gpsCursor_ = 0;
    gpsInForce_.reset();
    GpsValEntry scratch;
    AppendGpsEntries(playing_.vendor->GetGPS(), GpsRules::Playback, scratch, gpsTrack_);
}
