/*
 * Cuts an area out of the display surface and stores it as a JPEG. SnapshotCaptureArea derives the
 * area from picture size and channel; SaveScreenCapture copies it, converts the copy to the
 * encoder's format, encodes it and writes it. Failures before the conversion report NotMade, later
 * ones NotSaved.
 */
#include "VideoCtx/SnapshotCapture.h"

#include "VideoCtx/FFCodec.h"
#include "VideoCtx/SnapshotPictures.h"
#include "VideoCtx/SnapshotWriters.h"

#include "app/DebugPrint.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The area's pixels, black where it leaves the surface.
Surface CopyArea(const SurfaceView& surface, const PixelRect& area) {
    Surface copy({area.Width(), area.Height()}, surface.format);
    if (!copy.Valid() || !surface.data) return copy;
    const int left = std::clamp(area.left, 0, surface.width);
    // The lower bound left keeps the span from turning negative when the area lies off the
    // surface. With a surface 800 wide, an area from 0 to 1440 copies 800 pixels a line.
    const int right = std::clamp(area.right, left, surface.width);
    const int top = std::clamp(area.top, 0, surface.height);
    const int bottom = std::clamp(area.bottom, top, surface.height);
    const size_t lineBytes = static_cast<size_t>(right - left) * static_cast<size_t>(BytesPerPixel(surface.format));
    for (int y = top; y < bottom && lineBytes > 0; ++y)
        std::memcpy(copy.Pixel(left - area.left, y - area.top), surface.Pixel(left, y), lineBytes);
    return copy;
}

}  // namespace

PixelRect SnapshotCaptureArea(PixelSize picture, int channel) {
    // Halving rounds down, so half + half drops the last column of an odd width: 641 gives 0 to
    // 320 and 320 to 640.
    const int half = picture.width / 2;
    if (channel == kChannel1) return {0, 0, half, picture.height};
    if (channel == kChannel2) return {half, 0, half + half, picture.height};
    if (picture.width == 1440 && (picture.height == 240 || picture.height == 288))
        return {0, 0, 1440, 2 * picture.height};
    return {0, 0, picture.width, picture.height};
}

CaptureResult SaveScreenCapture(const SurfaceView& surface, const PixelRect& area, const std::filesystem::path& path) {
    if (area.Empty()) return CaptureResult::NotMade;
    Surface copy = CopyArea(surface, area);
    FramePtr view(av_frame_alloc());
    if (!copy.Valid() || !view) return CaptureResult::NotMade;

    view->format = copy.Format() == SurfaceFormat::Bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB565LE;
    view->width = area.Width();
    view->height = area.Height();
    // The frame only borrows the copy's pixels and has no buffer of its own, so copy must outlive
    // the conversion.
    view->data[0] = copy.Data();
    view->linesize[0] = copy.Stride();
    FramePtr picture = ScaleToYuvj422(*view, {area.Width(), area.Height()});

    FFCodec codec;
    std::vector<uint8_t> jpeg;
    bool encoded = picture && codec.InitEncoder(AV_CODEC_ID_MJPEG);
    if (encoded) {
        SetSnapshotEncoderParameters(*codec.EncoderContext(), {area.Width(), area.Height()});
        // The limit is in effect none; an output of zero bytes counts as a failure too.
        encoded = codec.OpenEncoder() && codec.EncodeVideo(*picture, jpeg, std::numeric_limits<size_t>::max()) > 0;
    }
    if (!encoded) {
        DebugPrint("KVCtrl::OnSnapShoting screen capture not encoded (%dx%d)\n", area.Width(), area.Height());
        return CaptureResult::NotSaved;
    }
    if (WriteFileParts(path, {jpeg}) != FileWriteResult::Written) {
        DebugPrint("KVCtrl::OnSnapShoting screen capture not written to %s\n", path.c_str());
        return CaptureResult::NotSaved;
    }
    return CaptureResult::Saved;
}
