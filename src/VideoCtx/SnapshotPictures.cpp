/*
 * Converts frames to full-range planar 4:2:2, resizing them on the way, and draws the date into
 * such frames. StampSnapshotDate accepts only the format ScaleToYuvj422 produces, so conversion
 * has to come first.
 */
#include "VideoCtx/SnapshotPictures.h"

#include "VideoCtx/COverlayController.h"
#include "VideoCtx/ColourAdjust.h"
#include "VideoCtx/DateStamp.h"

std::u16string SnapshotStampText(int64_t secondsSinceEpoch) {
    return LocalTimeText(secondsSinceEpoch, "%Y/%m/%d %H:%M:%S");
}

FramePtr ScaleToYuvj422(const AVFrame& picture, PixelSize size) {
    const auto [source, fullRange] = ScalerSourceOf(static_cast<AVPixelFormat>(picture.format), picture.color_range);
    ScalerPtr scaler(sws_getContext(picture.width, picture.height, source, size.width, size.height, AV_PIX_FMT_YUV422P,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr));
    FramePtr result(av_frame_alloc());
    if (!scaler || !result) return nullptr;
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    // Full range for the output is set here because the scaler is created for plain YUV422P; 1 <<
    // 16 is 1.0 in 16.16 fixed point and leaves contrast and saturation unchanged.
    sws_setColorspaceDetails(scaler.get(), table, fullRange ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);

    result->format = AV_PIX_FMT_YUVJ422P;
    result->width = size.width;
    result->height = size.height;
    result->color_range = AVCOL_RANGE_JPEG;
    // FFmpeg sizes the buffer from format, width and height, so these are set first.
    if (av_frame_get_buffer(result.get(), 0) < 0) return nullptr;
    if (sws_scale(scaler.get(), picture.data, picture.linesize, 0, picture.height, result->data, result->linesize) !=
        size.height)
        return nullptr;
    return result;
}

bool StampSnapshotDate(AVFrame& picture, int64_t secondsSinceEpoch) {
    // Making the frame writable can replace its buffers, so the plane pointers are read only
    // afterwards.
    if (picture.format != AV_PIX_FMT_YUVJ422P || av_frame_make_writable(&picture) < 0) return false;
    PicturePlanes planes;
    for (size_t i = 0; i < 3; ++i) {
        planes.data[i] = picture.data[i];
        planes.linesize[i] = picture.linesize[i];
    }
    const std::u16string text = SnapshotStampText(secondsSinceEpoch);
    for (const StampPlace& place : DateStampPlaces({picture.width, picture.height})) {
        COverlayController overlay;
        overlay.Configure(picture.width, picture.height, 16, kPixelYUV422);
        // Colours are Y, U, V here: 255 and 0 are full-range white and black, and 128 adds no
        // tint.
        overlay.SetText(text, {255, 128, 128}, place.x, place.y, true, {0, 128, 128});
        overlay.Apply(planes, 0);
    }
    return true;
}
