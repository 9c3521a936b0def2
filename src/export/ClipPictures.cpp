/*
 * Turns compressed frames into finished clip pictures, all in one reused 4:2:0 frame. Open must
 * succeed first, as it allocates that frame and the view used for cutting out a camera. Make then
 * decodes, narrows the view to the chosen camera, scales and stamps it into the shared frame and
 * draws the overlay on top. Previous hands out the same frame again, so a repeated picture also
 * repeats its old date and overlay.
 */
#include "export/ClipPictures.h"

#include "VideoCtx/COverlayController.h"
#include "VideoCtx/ColourAdjust.h"
#include "export/ClipOverlay.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

bool HoldsTwoCameras(PixelSize picture) {
    return (picture.width == 1280 && picture.height == 480) || (picture.width == 1440 && IsFieldRate(picture));
}

std::optional<PixelSize> ClipPictureSize(PixelSize picture, ClipChannel channel) {
    const bool twoCameras = HoldsTwoCameras(picture);
    if (channel == ClipChannel::kCamera2 && !twoCameras) return std::nullopt;
    PixelSize size = picture;
    // Halving comes before the rounding to even sides, so the result is even in every case.
    // 1440x240 gives 1440x480 for both cameras and 720x480 for one.
    if (twoCameras && channel != ClipChannel::kBoth) size.width /= 2;
    if (IsFieldRate(picture)) size.height *= 2;
    size.width &= ~1;
    size.height &= ~1;
    return size;
}

bool ClipPictures::Open(PixelSize size, ClipChannel channel) {
    size_ = size;
    channel_ = channel;
    picture_.reset(av_frame_alloc());
    view_.reset(av_frame_alloc());
    if (!picture_ || !view_) return false;
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = size.width;
    picture_->height = size.height;
    // Marks the frame as limited range, which the black level in Previous also follows.
    picture_->color_range = AVCOL_RANGE_MPEG;
    return av_frame_get_buffer(picture_.get(), 0) >= 0;
}

bool ClipPictures::PrepareScaler(const AVFrame& source) {
    // The scaler is kept while the source stays the same and rebuilt when a recording of another
    // size or pixel format follows.
    if (scaler_ && scalerWidth_ == source.width && scalerHeight_ == source.height && scalerFormat_ == source.format)
        return true;
    const ScalerSource input =
        ScalerSourceOf(static_cast<AVPixelFormat>(source.format), static_cast<AVColorRange>(source.color_range));
    scaler_.reset(sws_getContext(source.width, source.height, input.format, size_.width, size_.height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_ || !ApplyColourDetails(scaler_.get(), ColourDetails{}, input.fullRange)) {
        // A scaler without its colour settings must not stay, or the next call with the same
        // source could take it as ready.
        scaler_.reset();
        return false;
    }
    scalerWidth_ = source.width;
    scalerHeight_ = source.height;
    scalerFormat_ = source.format;
    return true;
}

AVFrame* ClipPictures::Make(std::span<const uint8_t> data, uint32_t decoderId, int64_t seconds,
                            const std::vector<std::u16string>& overlay) {
    // The decoder is reopened only for another id, because compressed frames can depend on the
    // ones decoded before them.
    if (decoder_.DecoderId() != decoderId) decoder_.Open(decoderId, {});
    const AVFrame* decoded = decoder_.Decode(data);
    if (decoded == nullptr) return nullptr;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (format == nullptr) return nullptr;

    // The chosen camera as a view into the decoded picture.
    av_frame_unref(view_.get());
    // The view shares the decoded pixels but has its own pointers and width, so cutting out a
    // camera copies nothing and leaves the decoder's frame as it was. It is emptied first because
    // av_frame_ref expects a clean target.
    if (av_frame_ref(view_.get(), decoded) < 0) return nullptr;
    if (channel_ != ClipChannel::kBoth && HoldsTwoCameras({decoded->width, decoded->height})) {
        const int half = decoded->width / 2;
        const int left = channel_ == ClipChannel::kCamera2 ? half : 0;
        const bool planar = (format->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
        for (int plane = 0; plane < 4 && view_->data[plane] != nullptr; ++plane) {
            // Planes 1 and 2 may have fewer columns than the picture, while planes 0 and 3 have
            // them all. For camera 2 of a 1280 wide 4:2:0 picture, plane 0 moves by 640 bytes and
            // planes 1 and 2 by 320. In a packed format such as YUYV, with 2 bytes per pixel, the
            // single plane moves by 1280.
            const int shift = plane == 0 || plane == 3 ? 0 : format->log2_chroma_w;
            const int bytes = planar ? 1 : format->comp[0].step;
            view_->data[plane] += (left >> shift) * bytes;
        }
        view_->width = half;
    }
    // An encoder may still hold a reference to the last picture; making the frame writable gives
    // it new buffers in that case, so the held picture does not change.
    if (!PrepareScaler(*view_) || av_frame_make_writable(picture_.get()) < 0) return nullptr;
    if (stamper_.Scale(scaler_.get(), *view_, seconds, picture_->data, picture_->linesize) != size_.height)
        return nullptr;

    if (!overlay.empty()) {
        PicturePlanes planes;
        // Chroma has half the rows in 4:2:0, so the title must step down one chroma row for two
        // luma rows.
        planes.chromaRowShift = 1;
        for (size_t i = 0; i < 3; ++i) {
            planes.data[i] = picture_->data[i];
            planes.linesize[i] = picture_->linesize[i];
        }
        // Judged by the source's size, since the clip's height is already doubled and would no
        // longer show it.
        const bool fieldRate = IsFieldRate({view_->width, view_->height});
        for (const OverlayLine& line : ClipOverlayLines(overlay, size_.width, size_.height, fieldRate)) {
            COverlayController title;
            title.Configure(size_.width, size_.height, 16, kPixelYUV422);
            title.SetText(line.text, {255, 128, 128}, line.x, line.y, true, {0, 128, 128});
            title.Apply(planes, ClipOverlayStyle(size_.height));
        }
    }
    made_ = true;
    return picture_.get();
}

AVFrame* ClipPictures::Previous() {
    // Black is filled in once, and only if no picture was made yet: luma 16 and chroma 128 are
    // black in limited range. It goes row by row because a row in memory can be longer than the
    // picture is wide.
    if (!made_ && av_frame_make_writable(picture_.get()) >= 0) {
        const int chromaHeight = (size_.height + 1) / 2;
        for (int y = 0; y < size_.height; ++y)
            std::memset(picture_->data[0] + y * picture_->linesize[0], 16, size_.width);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < chromaHeight; ++y)
                std::memset(picture_->data[plane] + y * picture_->linesize[plane], 128, (size_.width + 1) / 2);
        made_ = true;
    }
    return picture_.get();
}
