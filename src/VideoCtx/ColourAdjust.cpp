/*
 * Translates a picture's format and the percent settings into what swscale expects, and sets the
 * result on an existing scaler. ScalerSourceOf serves the making of the scaler; the range it
 * reports is meant to come back later as fullRangeSource.
 */
#include "VideoCtx/ColourAdjust.h"

extern "C" {
#include <libswscale/swscale.h>
}

ScalerSource ScalerSourceOf(AVPixelFormat format, AVColorRange range) {
    const bool marked = range == AVCOL_RANGE_JPEG;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return {AV_PIX_FMT_YUV420P, true};
    case AV_PIX_FMT_YUVJ422P:
        return {AV_PIX_FMT_YUV422P, true};
    case AV_PIX_FMT_YUVJ444P:
        return {AV_PIX_FMT_YUV444P, true};
    case AV_PIX_FMT_YUVJ440P:
        return {AV_PIX_FMT_YUV440P, true};
    case AV_PIX_FMT_YUVJ411P:
        return {AV_PIX_FMT_YUV411P, true};
    default:
        return {format, marked};
    }
}

ColourDetails ColourDetailsOf(int brightness, int contrast, int saturation) {
    // An offset of 10 gives a brightness of 655410 / 100 = 6554, and a contrast offset of 0 gives
    // 6553650 / 100 = 65536, which is 1.0 and the struct's default.
    return {(brightness * 65536 + 50) / 100, ((contrast + 100) * 65536 + 50) / 100,
            ((saturation + 100) * 65536 + 50) / 100};
}

bool ApplyColourDetails(SwsContext* scaler, const ColourDetails& details, bool fullRangeSource) {
    int* inverseTable = nullptr;
    int* table = nullptr;
    int sourceRange = 0;
    int destinationRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // The setter takes every value at once, so the current tables and destination range are read
    // first and handed back. The old brightness, contrast and saturation are read only because the
    // getter returns them too.
    if (sws_getColorspaceDetails(scaler, &inverseTable, &sourceRange, &table, &destinationRange, &brightness, &contrast,
                                 &saturation) < 0)
        return false;
    return sws_setColorspaceDetails(scaler, inverseTable, fullRangeSource ? 1 : 0, table, destinationRange,
                                    details.brightness, details.contrast, details.saturation) >= 0;
}
