/*
 * Takes a frame record through copying, decoding, scaling into a surface, captioning and
 * presenting. The scaler and surface live on between frames and are rebuilt when the picture,
 * view, format or settings they depend on change. ProcMJPEGVop2 sets m_view, m_picture and
 * m_scaled, which the later steps read, so the order in ShowFrameLocked matters. That sequence
 * runs with m_lock held.
 */
#include "VideoCtx/CVideoCtx.h"

#include "VideoCtx/Captions.h"
#include "VideoCtx/ColourAdjust.h"
#include "VideoCtx/FfmpegLog.h"
#include "VideoCtx/GpsValEntry.h"

#include "app/DebugPrint.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// A null pointer gives an empty span whatever the size says, so callers can pass a record's
// pointer and size pairs unchecked.
std::span<const uint8_t> Bytes(const uint8_t* data, uint32_t size) {
    if (!data) return {};
    return {data, size};
}

void FillBlack(Surface& surface, PixelRect box) {
    const PixelSize size = surface.Size();
    box.left = std::clamp(box.left, 0, size.width);
    box.right = std::clamp(box.right, 0, size.width);
    box.top = std::clamp(box.top, 0, size.height);
    box.bottom = std::clamp(box.bottom, 0, size.height);
    for (int y = box.top; y < box.bottom; ++y) {
        uint8_t* pixel = surface.Pixel(box.left, y);
        if (surface.Format() == SurfaceFormat::Rgb565) {
            std::memset(pixel, 0, static_cast<size_t>(box.Width()) * 2);
            continue;
        }
        for (int x = 0; x < box.Width(); ++x, pixel += 4) {
            pixel[0] = pixel[1] = pixel[2] = 0;
            // Black must stay opaque, so alpha is set apart from the colours. In the 16-bit format
            // black is simply zero, which is why a memset is enough there.
            pixel[3] = 0xFF;
        }
    }
}

}  // namespace

void CVideoCtx::StoredFrame::Assign(const VideoFrameRecord& from) {
    record = from;
    const auto bytes = Bytes(from.data, from.size);
    data.assign(bytes.begin(), bytes.end());
    const auto extra = Bytes(from.extraData, from.extraDataSize);
    extraData.assign(extra.begin(), extra.end());
    // The copied record still points at the caller's buffers, which are only borrowed for the
    // call. Pointing it at the vectors keeps it usable for a later Refresh. The size comes from
    // the vector, so null data with a nonzero size is stored as empty.
    record.data = data.data();
    record.size = static_cast<uint32_t>(data.size());
    record.extraData = extraData.empty() ? nullptr : extraData.data();
}

CVideoCtx::CVideoCtx(VideoOwner& owner, MessageTarget& messages, VideoSink& sink, int slot)
    : m_owner(owner), m_messages(messages), m_sink(sink), m_slot(slot) {
    InstallFfmpegLogCallback();
    switch (m_decoder.Open(kDecoderMjpeg, {})) {
    case VideoDecoder::OpenResult::NotFound:
        DebugPrint("CVideoCtx: avcodec_find_decoder() Failed...\n");
        break;
    case VideoDecoder::OpenResult::NotOpened:
        DebugPrint("CVideoCtx:avcodec_open() Failed...\n");
        break;
    case VideoDecoder::OpenResult::Opened:
        break;
    }
}

bool CVideoCtx::ShowFrame(const VideoFrameRecord& record) {
    std::lock_guard lock(m_lock);
    return ShowFrameLocked(record);
}

void CVideoCtx::Refresh() {
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (m_last.record.size > 0) {
        // ShowFrame assigns its argument to m_last, so passing m_last.record itself would refill
        // the vectors from their own storage. The local copy is made while the lock is held and
        // outlives the call.
        StoredFrame frame;
        frame.Assign(m_last.record);
        // ShowFrame takes m_lock itself and std::mutex is not recursive, so keeping it here would
        // deadlock.
        lock.unlock();
        ShowFrame(frame.record);
        return;
    }
    if (!m_surface.Valid()) return;
    if (m_picture == PixelSize{}) {
        m_sink.Invalidate();
        return;
    }
    const PresentationSettings settings = m_owner.Presentation();
    // No decoding runs on this path to update m_view, so the current geometry is read from the
    // sink.
    const ViewGeometry view = m_sink.Geometry();
    Present(settings, Rects(settings, view), view);
}

void CVideoCtx::ForgetLastFrame() {
    std::lock_guard lock(m_lock);
    m_last = StoredFrame{};
}

bool CVideoCtx::ShowFrameLocked(const VideoFrameRecord& record) {
    const PresentationSettings settings = m_owner.Presentation();
    if (record.decoderId != m_decoder.DecoderId() || record.extraDataSize != m_decoder.ExtraDataSize())
        Init_FFM_Codec(record);
    m_last.Assign(record);
    m_messages.Post(UM_PLAY_POS, record.frameIndex);
    // A nonzero countdown makes ProcMJPEGVop2 rebuild the scaler and surface. With 2, this frame
    // rebuilds and leaves 1, and the next rebuilds and leaves 0. A frame without a picture returns
    // before the decrement and uses up nothing.
    if (m_owner.SnapshotRequested(m_slot)) m_refreshCountdown = 2;

    if (!ProcMJPEGVop2(m_last.record, settings)) return false;
    if (m_refreshCountdown > 0) --m_refreshCountdown;

    // m_view is the geometry this frame was scaled for. Asking the sink again could give a window
    // size that no longer matches the surface.
    const BlitRects rects = Rects(settings, m_view);
    DrawCaptions(m_last.record, settings, rects);
    Present(settings, rects, m_view);
    return true;
}

void CVideoCtx::Init_FFM_Codec(const VideoFrameRecord& record) {
    // An empty scaler makes ProcMJPEGVop2 build a new one for the first picture of the new
    // decoder. A failed open is only traced, and the frame still goes on to Decode.
    m_scaler.reset();
    m_surface = Surface();
    switch (m_decoder.Open(record.decoderId, Bytes(record.extraData, record.extraDataSize))) {
    case VideoDecoder::OpenResult::NotFound:
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_find_decoder() Failed...\n");
        break;
    case VideoDecoder::OpenResult::NotOpened:
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_open() Failed...\n");
        break;
    case VideoDecoder::OpenResult::Opened:
        break;
    }
}

// Runs before decoding, so the GPS messages go out even for a frame that gives no picture. A frame
// without a fix still posts a sample, which carries just the frame index as its time key and
// leaves the valid flag and position as constructed. States other than the three handled post
// nothing.
void CVideoCtx::PostGps(const VideoFrameRecord& record) {
    switch (record.gpsState) {
    case kGpsClear:
        DebugPrint("ProcMJPEGVop2: GPSClear(%f,%f)\n", record.latitude, record.longitude);
        m_messages.Post(UM_GPS_CLEAR, 0);
        break;
    case kGpsValid:
    case kGpsNone: {
        GpsValEntry entry;
        entry.timeKey = static_cast<int32_t>(record.frameIndex);
        if (record.gpsState == kGpsValid) {
            entry.valid = 1;
            entry.latitude = record.latitude;
            entry.longitude = record.longitude;
            entry.speed = record.speed;
            entry.heading = record.heading;
        }
        m_messages.Post(UM_GPS_SAMPLE, 0, PayloadOf<GpsValEntry>::Make(entry));
        break;
    }
    default:
        break;
    }
}

bool CVideoCtx::ProcMJPEGVop2(const VideoFrameRecord& record, const PresentationSettings& settings) {
    PostGps(record);
    AVFrame* frame = m_decoder.Decode(Bytes(record.data, record.size));
    if (!frame) return false;

    const PixelSize picture{frame->width, frame->height};
    const bool stretchChanged = settings.stretch != m_stretch;
    if (picture != m_picture) m_surface = Surface();

    const ViewGeometry view = m_sink.Geometry();
    // Only the size of the window is compared, not its position: moving it needs no new scaler,
    // and the m_view assignment further down still picks up the new position for presenting.
    const bool viewResized = view.window.Width() != m_view.window.Width() ||
                             view.window.Height() != m_view.window.Height() || view.screen != m_view.screen;
    const SurfaceFormat format = m_sink.Format();
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    // Init_FFM_Buf leaves m_scaler empty when it fails, so the first test also makes the next
    // frame try again, for example once a minimised window has an area again.
    if (!m_scaler || viewResized || picture != m_scalerPicture || m_refreshCountdown > 0 || stretchChanged ||
        frame->format != m_scalerSourceFormat || fullRange != m_scalerFullRangeFrame || format != m_scalerTarget) {
        m_surface = Surface();
        m_scalerPicture = picture;
        // Init_FFM_Buf computes the scaled size from m_view, so the new geometry has to be stored
        // before the call.
        m_view = view;
        if (!Init_FFM_Buf(*frame, format, settings.stretch)) return false;
    }
    m_view = view;
    m_stretch = settings.stretch;
    m_picture = picture;
    m_owner.SetPictureSize(picture);

    // Needs m_picture, m_scaled and m_scalerTarget of this frame, so it can only follow the scaler
    // setup above.
    if (!PrepareSurface(settings)) return false;
    ScaleIntoSurface(*frame, record.absoluteTime, settings);
    return true;
}

bool CVideoCtx::Init_FFM_Buf(const AVFrame& frame, SurfaceFormat format, bool stretch) {
    m_scaler.reset();
    // A new scaler starts with default colour details. Forgetting the applied ones makes
    // ScaleIntoSurface set them again even when the settings have not changed.
    m_appliedColour.reset();
    m_scaled = ScaledSize({frame.width, frame.height}, m_view, stretch);
    m_owner.SetScaledSize(m_scaled);

    // Two range flags are kept. This one is the frame's own mark, to compare with the next frame;
    // m_fullRangeSource is the range given to the scaler, which is also true for a "J" format
    // whose frame is not marked. Comparing that one with the frame's mark would rebuild the scaler
    // on every such frame.
    m_scalerFullRangeFrame = frame.color_range == AVCOL_RANGE_JPEG;
    const ScalerSource scalerSource = ScalerSourceOf(static_cast<AVPixelFormat>(frame.format), frame.color_range);
    m_fullRangeSource = scalerSource.fullRange;
    const AVPixelFormat source = scalerSource.format;
    const AVPixelFormat target = format == SurfaceFormat::Bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB565LE;
    // A video area without pixels (a minimised window) shows nothing; that is not a failure worth a trace.
    if (m_scaled.width <= 0 || m_scaled.height <= 0) return false;
    m_scaler.reset(sws_getContext(frame.width, frame.height, source, m_scaled.width, m_scaled.height, target,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_scaler) {
        DebugPrint("CVideoCtx: Cannot init context!\n");
        return false;
    }
    // The frame's own format is stored, not the plain twin passed to swscale, because
    // ProcMJPEGVop2 compares it with the next frame's format.
    m_scalerSourceFormat = frame.format;
    m_scalerTarget = format;
    return true;
}

bool CVideoCtx::PrepareSurface(const PresentationSettings& settings) {
    const SurfaceKey key{DisplayFormatOf(m_picture), settings.channel, settings.stretch};
    // The key holds no scaled size and needs none: m_scaled changes only in Init_FFM_Buf, and the
    // surface is dropped just before that call.
    if (m_surface.Valid() && key == m_surfaceKey && m_surface.Format() == m_scalerTarget) return true;
    // The 16:9 box of the picture, grown where the scaled picture is larger
    // (a stretched full screen), so that the scaler never writes past it.
    const PixelSize box = SixteenNineBox(m_picture);
    m_surface = Surface({std::max(box.width, m_scaled.width), std::max(box.height, m_scaled.height)}, m_scalerTarget);
    m_surfaceKey = key;
    m_captionOutsidePicture.reset();
    if (!m_surface.Valid()) {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return false;
    }
    return true;
}

void CVideoCtx::ScaleIntoSurface(const AVFrame& frame, int64_t absoluteTime, const PresentationSettings& settings) {
    const ColourDetails colour = ColourDetailsOf(settings.brightness, settings.contrast, settings.saturation);
    // The details are set only when they differ from those already on this scaler, so an unchanged
    // frame skips the call.
    if (m_appliedColour != colour) {
        ApplyColourDetails(m_scaler.get(), colour, m_fullRangeSource);
        m_appliedColour = colour;
    }
    // The scaler does not repaint caption pixels outside the picture, so old labels would stay
    // visible there. Clearing comes before scaling because the rectangle may also overlap the
    // picture, which the scaler then fills again.
    if (m_captionOutsidePicture) {
        FillBlack(m_surface, *m_captionOutsidePicture);
        m_captionOutsidePicture.reset();
    }
    // Both surface formats are packed, so one plane pointer and one stride describe the target.
    uint8_t* target[4] = {m_surface.Data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {m_surface.Stride(), 0, 0, 0};
    m_dateStamper.Scale(m_scaler.get(), frame, absoluteTime, target, targetStride);
}

BlitRects CVideoCtx::Rects(const PresentationSettings& settings, const ViewGeometry& view) const {
    BlitRects rects = PresentationRects(m_picture, view, settings.channel, settings.stretch);
    // The source stays inside the surface (pictures of unknown sizes may ask for more).
    const PixelSize size = m_surface.Size();
    PixelRect& s = rects.source;
    s.left = std::clamp(s.left, 0, size.width);
    // Using the clamped left edge as the lower bound keeps the rectangle from turning inside out.
    // On a surface 960 wide, a source from 1000 to 1200 becomes 960 to 960, which is empty, and
    // Present then skips it.
    s.right = std::clamp(s.right, s.left, size.width);
    s.top = std::clamp(s.top, 0, size.height);
    s.bottom = std::clamp(s.bottom, s.top, size.height);
    return rects;
}

void CVideoCtx::DrawCaptions(const VideoFrameRecord& record, const PresentationSettings& settings,
                             const BlitRects& rects) {
    // The snapshot is handed over before the speed label is drawn, so it shows the picture with
    // its date stamps but without the label. The request is cleared here, after a successful
    // decode, so a skipped frame leaves it pending for the next one.
    if (m_owner.SnapshotRequested(m_slot)) {
        m_owner.OnSnapShoting(m_slot, m_surface.View(), record, m_picture);
        m_owner.ClearSnapshotRequest(m_slot);
    }
    if (!SpeedLabelDrawn(settings.speedLabel)) return;
    const LabelPlace place = SpeedLabelPlace(m_scaled, m_picture, settings.channel);
    const std::optional<PixelRect> mirror = settings.rotate180 ? std::optional<PixelRect>(rects.source) : std::nullopt;
    const std::optional<PixelRect> touched =
        DrawOutlinedText(m_surface, SpeedLabelText(settings.speedLabel), SpeedLabelFont(settings.speedLabelSize),
                         kSpeedLabelColour, place.x, place.y, mirror);
    // The picture starts at the surface's top-left corner, so only the right and bottom edges can
    // be crossed. With a scaled width of 640, a label reaching to 652 is remembered and blacked
    // out before the next scale.
    if (touched && (touched->right > m_scaled.width || touched->bottom > m_scaled.height))
        m_captionOutsidePicture = touched;
}

void CVideoCtx::Present(const PresentationSettings& settings, const BlitRects& rects, const ViewGeometry& view) {
    if (rects.source.Empty() || rects.destination.Empty()) return;
    m_sink.Present({m_surface.View(), rects.source, rects.destination, settings.rotate180, view});
}
