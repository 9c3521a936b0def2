/*
 * Gives a background task its own list of recordings and opens them one at a time by position. The
 * card pointer decides which codec class Open creates; both then go through OpenWith, which yields
 * a SourceRecording only when the codec opened. That object owns the codec and closes it on
 * destruction, and it derives frame times from the header's start time and the frame rate.
 */
#include "playback/RecordingSource.h"

#include "container/KVAVICodec.h"
#include "container/KVCardAVICodec.h"
#include "playback/MediaPlayCtrl.h"
#include "playback/RecordingList.h"

#include <filesystem>

namespace {

// Codec must convert to both AVIDec and KVCodecInstance, because the result holds the same object
// under both types.
template <class Codec>
std::unique_ptr<SourceRecording> OpenWith(std::unique_ptr<Codec> codec, const KVFileInfo& info) {
    if (codec->Open(info.path, 1) != 0) return nullptr;
    // Bound before the move empties `codec`. The object itself does not move, so the reference
    // stays good as long as the SourceRecording owns it.
    KVCodecInstance& vendor = *codec;
    return std::make_unique<SourceRecording>(std::move(codec), vendor, info);
}

}  // namespace

SourceRecording::SourceRecording(std::unique_ptr<AVIDec> reader, KVCodecInstance& vendor, const KVFileInfo& info)
    : reader_(std::move(reader)), vendor_(vendor), info_(info) {}

SourceRecording::~SourceRecording() { reader_->Close(); }

int64_t SourceRecording::StartTime() const { return StartTimeValue(info_.header.startTime); }

uint32_t SourceRecording::FramesPerSecond() const {
    return info_.header.framesPerSecond != 0 ? info_.header.framesPerSecond : reader_->FrameRate();
}

int64_t SourceRecording::FrameTimeMs(int64_t frame) const {
    const uint32_t fps = FramesPerSecond();
    // Multiplying before dividing keeps the milliseconds: frame 45 at 30 per second adds 1500, and
    // frame 1 adds 33, rounded down.
    return StartTime() * 1000 + (fps != 0 ? frame * 1000 / fps : 0);
}

RecordingSource::RecordingSource(std::vector<KVFileInfo> recordings, QDiskSystem* card)
    : recordings_(std::move(recordings)), card_(card) {}

RecordingSource RecordingSource::Files(std::vector<KVFileInfo> recordings) { return {std::move(recordings), nullptr}; }

RecordingSource RecordingSource::Card(std::vector<KVFileInfo> recordings, QDiskSystem& card) {
    return {std::move(recordings), &card};
}

// The list is passed by value, so later changes to the player's list do not reach the source.
RecordingSource RecordingSource::OfPlayer(const MediaPlayCtrl& player, QDiskSystem& card) {
    return player.SourceKind() == MediaPlayCtrl::kSourceCard ? Card(player.FileInfos(), card)
                                                             : Files(player.FileInfos());
}

int RecordingSource::Find(const std::string& path) const {
    // With duplicate paths the lowest position wins; the comparison is exact, including letter
    // case.
    for (int position = 0; position < Size(); ++position)
        if (Info(position).path == path) return position;
    return -1;
}

std::unique_ptr<SourceRecording> RecordingSource::Open(int position) const {
    // Checked first because Info throws for a position outside the list.
    if (!Contains(position)) return nullptr;
    const KVFileInfo& info = Info(position);
    if (card_ != nullptr) return OpenWith(std::make_unique<KVCardAVICodec>(*card_), info);
    return OpenWith(std::make_unique<KVAVICodec>(), info);
}

std::string RecordingSource::NameOf(const KVFileInfo& info) {
    return std::filesystem::path(info.path).filename().string();
}
