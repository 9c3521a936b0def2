#include "VideoCtx/DateStamp.h"

#include "VideoCtx/COverlayController.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <ctime>

std::u16string DateStampText(int64_t secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    char text[64] = {};
    if (!localtime_r(&time, &local) || std::strftime(text, sizeof text, "%Y/%m/%d  %H:%M:%S", &local) == 0)
        return {};
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::vector<StampPlace> DateStampPlaces(PixelSize picture)
{
    if (!IsFieldRate(picture))
        return {};
    const int y = picture.height - 17;
    if (picture.width == 1440)
        return {{1140, y}, {420, y}};
    return {{picture.width - 300, y}};
}

bool StampDate(AVFrame* frame, int64_t secondsSinceEpoch)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!format || format->nb_components != 3 || !(format->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (format->flags & AV_PIX_FMT_FLAG_RGB) || format->log2_chroma_w != 1 || format->log2_chroma_h > 1 ||
        format->comp[0].depth != 8)
        return false;
    if (av_frame_make_writable(frame) < 0)
        return false;

    PicturePlanes planes;
    for (size_t i = 0; i < 3; ++i) {
        planes.data[i] = frame->data[i];
        planes.linesize[i] = frame->linesize[i];
    }
    planes.chromaRowShift = format->log2_chroma_h;
    const std::u16string text = DateStampText(secondsSinceEpoch);
    for (const StampPlace& place : DateStampPlaces({frame->width, frame->height})) {
        COverlayController overlay;
        overlay.Configure(frame->width, frame->height, 16, kPixelYUV422);
        overlay.SetText(text, {255, 128, 128}, place.x, place.y, true, {0, 128, 128});
        overlay.Apply(planes, 0);
    }
    return true;
}
