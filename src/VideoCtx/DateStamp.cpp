/*
 * Scales a picture and, for field-rate sizes in a suitable YUV format, burns the local date and
 * time into its bottom rows on the way. Only the rows from the stamps downwards are copied into a
 * band, the text is drawn there, and the scaler gets the untouched upper part and then the band as
 * two slices of one picture. The decoded frame, which a decoder may still need as a reference, is
 * never written. The band is kept for later pictures of the same size and format.
 */
#include "VideoCtx/DateStamp.h"

#include "VideoCtx/COverlayController.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <ctime>

namespace {

// The chroma row shift of a picture format the stamps can be drawn into
// (planar 8-bit YUV, chroma halved horizontally and at most halved
// vertically); -1 for any other format.
int StampableChromaRowShift(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!d || d->nb_components != 3 || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & AV_PIX_FMT_FLAG_RGB) ||
        d->log2_chroma_w != 1 || d->log2_chroma_h > 1 || d->comp[0].depth != 8)
        return -1;
    return d->log2_chroma_h;
}

}  // namespace

std::u16string LocalTimeText(int64_t secondsSinceEpoch, const char* format) {
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    char text[64] = {};
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified, so an
    // empty text is returned instead.
    if (!localtime_r(&time, &local) || std::strftime(text, sizeof text, format, &local) == 0) return {};
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::u16string DateStampText(int64_t secondsSinceEpoch) {
    return LocalTimeText(secondsSinceEpoch, "%Y/%m/%d  %H:%M:%S");
}

std::vector<StampPlace> DateStampPlaces(PixelSize picture) {
    if (!IsFieldRate(picture)) return {};
    const int y = picture.height - 17;
    // A picture 1440 wide gets one stamp in each 720-pixel half, both 300 pixels before the right
    // edge of their half: 1440 - 300 = 1140 and 720 - 300 = 420.
    if (picture.width == 1440) return {{1140, y}, {420, y}};
    return {{picture.width - 300, y}};
}

bool DateStamper::StampBand(const AVFrame& frame, int top, int chromaRowShift, const std::vector<StampPlace>& places,
                            int64_t secondsSinceEpoch) {
    const int height = frame.height - top;
    if (!m_band || m_band->width != frame.width || m_band->height != height || m_band->format != frame.format) {
        m_band.reset(av_frame_alloc());
        if (!m_band) return false;
        m_band->width = frame.width;
        m_band->height = height;
        m_band->format = frame.format;
        if (av_frame_get_buffer(m_band.get(), 0) < 0) {
            // A frame without buffers must not stay behind: its size and format already match, so
            // the next call would take it for a ready band.
            m_band.reset();
            return false;
        }
    }
    PicturePlanes planes;
    planes.chromaRowShift = chromaRowShift;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : chromaRowShift;
        const int width = plane == 0 ? frame.width : AV_CEIL_RSHIFT(frame.width, 1);
        // Rounding up keeps the last chroma row of an odd height. For height 240, top 222 and
        // halved chroma this is 120 - 111 = 9 rows, half of the band's 18.
        const int rows = AV_CEIL_RSHIFT(frame.height, shift) - (top >> shift);
        av_image_copy_plane(m_band->data[plane], m_band->linesize[plane],
                            frame.data[plane] + static_cast<ptrdiff_t>(top >> shift) * frame.linesize[plane],
                            frame.linesize[plane], width, rows);
        planes.data[static_cast<size_t>(plane)] = m_band->data[plane];
        planes.linesize[static_cast<size_t>(plane)] = m_band->linesize[plane];
    }
    // The band starts on an even row, so a band row has the parity and the
    // chroma row of its picture row, which decide what the pixel writer writes.
    const std::u16string text = DateStampText(secondsSinceEpoch);
    for (const StampPlace& place : places) {
        COverlayController overlay;
        overlay.Configure(frame.width, height, 16, kPixelYUV422);
        // The overlay's canvas is the band alone, so the stamp's y is counted from the band's
        // first row.
        overlay.SetText(text, {255, 128, 128}, place.x, place.y - top, true, {0, 128, 128});
        overlay.Apply(planes, 0);
    }
    return true;
}

int DateStamper::Scale(SwsContext* scaler, const AVFrame& frame, int64_t secondsSinceEpoch, uint8_t* const target[],
                       const int targetStride[]) {
    const std::vector<StampPlace> places = DateStampPlaces({frame.width, frame.height});
    const int chromaRowShift = StampableChromaRowShift(frame.format);
    int top = frame.height;
    for (const StampPlace& place : places) top = std::min(top, place.y);
    // Clearing the lowest bit starts the band on a whole chroma row: at height 240 the stamp's y
    // is 223 and top becomes 222. The lower limit of 0 covers pictures with fewer than 17 rows.
    top = std::max(top, 0) & ~1;
    // StampBand is tested last, so it only runs with a usable place, format and band height. If
    // any test fails, the whole picture is scaled without a stamp.
    if (places.empty() || chromaRowShift < 0 || top >= frame.height ||
        !StampBand(frame, top, chromaRowShift, places, secondsSinceEpoch))
        return sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, target, targetStride);

    int lines = 0;
    // swscale wants the slices of a picture in order from the top. The second call passes pointers
    // to the band's first row, while the slice position still counts in the full picture, so the
    // output lines continue where the first slice ended.
    if (top > 0) lines = sws_scale(scaler, frame.data, frame.linesize, 0, top, target, targetStride);
    return lines + sws_scale(scaler, m_band->data, m_band->linesize, top, frame.height - top, target, targetStride);
}
