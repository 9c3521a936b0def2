/*
 * Opens recordings for an export, each in a codec object of its own, and works out their frame
 * times. ExportSource holds the list and, for card recordings, the card; Open picks the codec by
 * that pointer and hands back an ExportRecording, which owns the codec and closes it when
 * destroyed.
 */
#include "export/ExportSource.h"

#include "container/KVAVICodec.h"
#include "container/KVCardAVICodec.h"
#include "playback/MediaPlayCtrl.h"
#include "playback/RecordingList.h"

#include <filesystem>

namespace {

template <class Codec>
std::unique_ptr<ExportRecording> OpenWith(std::unique_ptr<Codec> codec, const KVFileInfo& info) {
    // When opening fails, the codec is destroyed here and no ExportRecording exists to close it.
    if (codec->Open(info.path, 1) != 0) return nullptr;
    // The codec is seen through two base classes. Moving the pointer does not move the object, so
    // this reference stays valid as long as the recording owns it.
    KVCodecInstance& vendor = *codec;
    return std::make_unique<ExportRecording>(std::move(codec), vendor, info);
}

}  // namespace

ExportRecording::ExportRecording(std::unique_ptr<AVIDec> reader, KVCodecInstance& vendor, const KVFileInfo& info)
    : reader_(std::move(reader)), vendor_(vendor), info_(info) {}

ExportRecording::~ExportRecording() { reader_->Close(); }

int64_t ExportRecording::StartTime() const { return StartTimeValue(info_.header.startTime); }

uint32_t ExportRecording::FramesPerSecond() const {
    return info_.header.framesPerSecond != 0 ? info_.header.framesPerSecond : reader_->FrameRate();
}

int64_t ExportRecording::FrameTimeMs(int64_t frame) const {
    const uint32_t fps = FramesPerSecond();
    // Multiplying before dividing keeps the milliseconds: frame 45 at 30 per second gives 45000 /
    // 30 = 1500.
    return StartTime() * 1000 + (fps != 0 ? frame * 1000 / fps : 0);
}

ExportSource::ExportSource(std::vector<KVFileInfo> recordings, QDiskSystem* card)
    : recordings_(std::move(recordings)), card_(card) {}

ExportSource ExportSource::Files(std::vector<KVFileInfo> recordings) { return {std::move(recordings), nullptr}; }

ExportSource ExportSource::Card(std::vector<KVFileInfo> recordings, QDiskSystem& card) {
    return {std::move(recordings), &card};
}

ExportSource ExportSource::OfPlayer(const MediaPlayCtrl& player, QDiskSystem& card) {
    return player.SourceKind() == MediaPlayCtrl::kSourceCard ? Card(player.FileInfos(), card)
                                                             : Files(player.FileInfos());
}

std::unique_ptr<ExportRecording> ExportSource::Open(int position) const {
    // Checked first, because Info throws on a position outside the list.
    if (!Contains(position)) return nullptr;
    const KVFileInfo& info = Info(position);
    if (card_ != nullptr) return OpenWith(std::make_unique<KVCardAVICodec>(*card_), info);
    return OpenWith(std::make_unique<KVAVICodec>(), info);
}

std::string ExportSource::NameOf(const KVFileInfo& info) {
    return std::filesystem::path(info.path).filename().string();
}
