/*
 * Saves one frame under a target name in two passes: the screen capture first, then the frame's
 * own picture over it. TakeSnapshot routes the frame to one of three savers by channel and size;
 * two of them open a codec, decode, bring the picture into the encoder's format and re-encode,
 * while the third passes on the stored bytes. The codec and the converted frames are locals of the
 * saver and must outlive the raw frame pointers handed between the helpers.
 */
#include "VideoCtx/Snapshot.h"

#include "VideoCtx/FFCodec.h"
#include "VideoCtx/SnapshotCapture.h"
#include "VideoCtx/SnapshotPictures.h"
#include "VideoCtx/SnapshotWriters.h"

#include "app/DebugPrint.h"

#include <algorithm>
#include <span>
#include <vector>

namespace {

// The tallest picture a single-channel snapshot keeps.
constexpr int kSingleChannelLines = 480;

std::span<const uint8_t> Bytes(const VideoFrameRecord& record) {
    // Null data yields an empty span whatever the size says; otherwise the span borrows the
    // record's bytes.
    if (!record.data) return {};
    return {record.data, record.size};
}

bool HasFix(const VideoFrameRecord& record) { return record.HasPosition(); }

bool OpenCodecs(FFCodec& codec, PixelSize encoderSize) {
    switch (codec.OpenDecoder(kDecoderMjpeg)) {
    case VideoDecoder::OpenResult::NotFound:
        DebugPrint("KVCtrl::OnSnapShoting Init FFDecoder Failed \n");
        return false;
    case VideoDecoder::OpenResult::NotOpened:
        DebugPrint("KVCtrl::OnSnapShoting Open FFDecoder Failed \n");
        return false;
    case VideoDecoder::OpenResult::Opened:
        break;
    }
    if (!codec.InitEncoder(AV_CODEC_ID_MJPEG)) {
        DebugPrint("KVCtrl::OnSnapShoting Init FFEncoder Failed \n");
        return false;
    }
    // InitEncoder supplies the context written here, and FFmpeg takes size and pixel format when a
    // codec is opened, so this step sits between the two.
    SetSnapshotEncoderParameters(*codec.EncoderContext(), encoderSize);
    if (!codec.OpenEncoder()) {
        DebugPrint("KVCtrl::OnSnapShoting Open FFEncoder Failed \n");
        return false;
    }
    return true;
}

AVFrame* Decoded(FFCodec& codec, const VideoFrameRecord& record) {
    AVFrame* picture = codec.DecodeVideo(Bytes(record));
    if (!picture) DebugPrint("KVCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n");
    return picture;
}

// The decoded picture in the encoder's format: itself when it already is,
// else a converted copy kept in `holder`.
AVFrame* InEncoderFormat(AVFrame& decoded, FramePtr& holder) {
    // Here holder stays empty and the result is the decoded picture itself; otherwise holder owns
    // the result and must outlive its use.
    if (decoded.format == AV_PIX_FMT_YUVJ422P) return &decoded;
    holder = ScaleToYuvj422(decoded, {decoded.width, decoded.height});
    if (!holder) DebugPrint("CVideoCtx: buffer malloc failed!\n");
    return holder.get();
}

// A field-rate picture stamped with its date and time and doubled in height.
FramePtr StampedAndDoubled(AVFrame& decoded, int64_t time) {
    FramePtr converted;
    AVFrame* picture = InEncoderFormat(decoded, converted);
    if (!picture) return nullptr;
    // The stamp precedes the doubling, so its text is stretched with the picture. Its result is
    // not checked: a failed stamp does not stop the snapshot.
    StampSnapshotDate(*picture, time);
    FramePtr doubled = ScaleToYuvj422(*picture, {picture->width, 2 * picture->height});
    if (!doubled) DebugPrint("CVideoCtx: buffer malloc failed!\n");
    return doubled;
}

bool WriteEncoded(const VideoFrameRecord& record, const std::vector<uint8_t>& jpeg, const std::string& target) {
    if (!HasFix(record)) return SaveJPEG2(jpeg, target);
    // The copy keeps the position and time and swaps only the image; it borrows jpeg's bytes,
    // which last through the call below.
    VideoFrameRecord encoded = record;
    encoded.data = jpeg.data();
    encoded.size = static_cast<uint32_t>(jpeg.size());
    return SaveJPEGWithGps(encoded, target);
}

bool EncodeAndWrite(FFCodec& codec, AVFrame& picture, size_t limit, const VideoFrameRecord& record,
                    const std::string& target) {
    std::vector<uint8_t> jpeg;
    if (codec.EncodeVideo(picture, jpeg, limit) < 0) {
        DebugPrint("KVCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
        return false;
    }
    return WriteEncoded(record, jpeg, target);
}

bool SaveOneChannel(const VideoFrameRecord& record, PixelSize picture, int channel, const std::string& target) {
    const bool doubled = IsFieldRate(picture) && picture.width == 1440;
    const int sourceHeight = doubled ? 2 * picture.height : picture.height;
    const int half = picture.width / 2;
    // 1440x240 is doubled to 480 lines and gives 720x480; 1280x720 is limited to 640x480; 720x240
    // is not doubled and gives 360x240.
    const PixelSize size{half, std::min(kSingleChannelLines, sourceHeight)};

    FFCodec codec;
    if (!OpenCodecs(codec, size)) return false;
    AVFrame* decoded = Decoded(codec, record);
    if (!decoded) return false;
    FramePtr holder;
    AVFrame* source = nullptr;
    if (doubled) {
        holder = StampedAndDoubled(*decoded, record.absoluteTime);
        source = holder.get();
    } else {
        source = InEncoderFormat(*decoded, holder);
    }
    if (!source) return false;
    AVFrame* cut = codec.CropPicture(*source, 0, channel == kChannel2 ? half : 0, size);
    if (!cut) {
        DebugPrint("KVCtrl::OnSnapShoting - ffcodec.CropPicture failed \n");
        return false;
    }
    return EncodeAndWrite(codec, *cut, static_cast<size_t>(half) * 1440, record, target);
}

bool SaveFieldRate(const VideoFrameRecord& record, PixelSize picture, const std::string& target) {
    FFCodec codec;
    // The encoder is opened at the doubled height, to match what StampedAndDoubled produces.
    if (!OpenCodecs(codec, {picture.width, 2 * picture.height})) return false;
    AVFrame* decoded = Decoded(codec, record);
    if (!decoded) return false;
    FramePtr doubled = StampedAndDoubled(*decoded, record.absoluteTime);
    if (!doubled) return false;
    // The larger number serves 1440x288 as well as both 720-wide sizes.
    const size_t buffer = picture == PixelSize{1440, 240} ? 2073600 : 2488320;
    return EncodeAndWrite(codec, *doubled, buffer - 8, record, target);
}

bool SaveWholeFrame(const VideoFrameRecord& record, const std::string& target) {
    if (HasFix(record)) return SaveJPEGWithGps(record, target);
    return SaveJPEG(Bytes(record), target);
}

}  // namespace

std::string SnapshotTargetName(const std::string& path) {
    // The search is case-sensitive and not tied to the end: "a.jpg.bak" stays, "pic.JPG" becomes
    // "pic.JPG.jpg".
    if (path.find(".jpg", 1) != std::string::npos) return path;
    return path + ".jpg";
}

SnapshotOutcome TakeSnapshot(const std::string& path, int channel, const SurfaceView& surface,
                             const VideoFrameRecord& record, PixelSize picture) {
    const std::string target = SnapshotTargetName(path);
    const CaptureResult capture = SaveScreenCapture(surface, SnapshotCaptureArea(picture, channel), target);
    // Only NotMade ends the snapshot; after NotSaved the frame's picture is still tried.
    if (capture == CaptureResult::NotMade) return SnapshotOutcome::Nothing;

    bool written = false;
    // The channel is tested first, so a field-rate picture with one channel selected goes to
    // SaveOneChannel, which does its own doubling for 1440-wide pictures.
    if (channel == kChannel1 || channel == kChannel2)
        written = SaveOneChannel(record, picture, channel, target);
    else if (IsFieldRate(picture))
        written = SaveFieldRate(record, picture, target);
    else
        written = SaveWholeFrame(record, target);

    if (written) return SnapshotOutcome::Picture;
    return capture == CaptureResult::Saved ? SnapshotOutcome::ScreenCapture : SnapshotOutcome::Nothing;
}
