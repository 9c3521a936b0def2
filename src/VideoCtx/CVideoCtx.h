// The video output of one camera slot: decodes the frames the playback
// thread hands over, scales them into a display surface with the facade's
// colour adjustment, stamps field-rate pictures with their date and time,
// draws the speed label, and presents the surface through a VideoSink with
// the facade's channel, rotation and stretch settings.
//
// Per frame it posts UM_PLAY_POS (the frame index) and, from the record's
// GPS state, UM_GPS_SAMPLE (a GpsValEntry payload) or UM_GPS_CLEAR.
//
// Threads: ShowFrame runs on the playback thread, Refresh and
// ForgetLastFrame on the GUI thread. One lock per context is held for a whole
// frame; Refresh gives up at once when a frame is being drawn, so the GUI
// never waits for the decoder.
#pragma once

#include "VideoCtx/ColourAdjust.h"
#include "VideoCtx/DateStamp.h"
#include "VideoCtx/FfmpegPtr.h"
#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"
#include "VideoCtx/VideoDecoder.h"
#include "VideoCtx/VideoFrameRecord.h"
#include "VideoCtx/VideoOwner.h"
#include "VideoCtx/VideoSink.h"

#include "app/MessageTarget.h"

#include <mutex>
#include <optional>
#include <vector>

class CVideoCtx {
public:
    // Prepares an MJPEG decoder and installs FFmpeg's log callback.
    CVideoCtx(VideoOwner& owner, MessageTarget& messages, VideoSink& sink, int slot);
    CVideoCtx(const CVideoCtx&) = delete;
    CVideoCtx& operator=(const CVideoCtx&) = delete;

    // Decodes and shows one frame (the record is borrowed for the call).
    // False when the frame gives no picture (it is then skipped silently) or
    // the scaler cannot be made.
    bool ShowFrame(const VideoFrameRecord& record);

    // Shows the last frame again with the current settings (decoding it
    // anew), or, without one, presents the surface as it is. Does nothing
    // while a frame is being drawn.
    void Refresh();

    // Forgets the last frame, so that Refresh only presents the surface
    // (when a recording opens or closes).
    void ForgetLastFrame();

private:
    // A frame record with its own copy of the data.
    struct StoredFrame {
        VideoFrameRecord record;
        std::vector<uint8_t> data;
        std::vector<uint8_t> extraData;

        void Assign(const VideoFrameRecord& from);
    };

    struct SurfaceKey {
        DisplayFormatCode code = kFormatOther;
        int channel = kChannelBoth;
        bool stretch = false;
        bool operator==(const SurfaceKey&) const = default;
    };

    bool ShowFrameLocked(const VideoFrameRecord& record);
    void Init_FFM_Codec(const VideoFrameRecord& record);
    bool ProcMJPEGVop2(const VideoFrameRecord& record, const PresentationSettings& settings);
    bool Init_FFM_Buf(const AVFrame& frame, SurfaceFormat format, bool stretch);
    void PostGps(const VideoFrameRecord& record);
    bool PrepareSurface(const PresentationSettings& settings);
    // Scales the picture into the surface, field-rate pictures with their date stamps.
    void ScaleIntoSurface(const AVFrame& frame, int64_t absoluteTime, const PresentationSettings& settings);
    BlitRects Rects(const PresentationSettings& settings, const ViewGeometry& view) const;
    void DrawCaptions(const VideoFrameRecord& record, const PresentationSettings& settings, const BlitRects& rects);
    void Present(const PresentationSettings& settings, const BlitRects& rects, const ViewGeometry& view);

    VideoOwner& m_owner;
    MessageTarget& m_messages;
    VideoSink& m_sink;
    const int m_slot;

    std::mutex m_lock;
    StoredFrame m_last;
    VideoDecoder m_decoder;

    ScalerPtr m_scaler;
    PixelSize m_scalerPicture;
    int m_scalerSourceFormat = -1;
    bool m_scalerFullRangeFrame = false;  // the frame's own range flag the scaler was made for
    SurfaceFormat m_scalerTarget = SurfaceFormat::Bgra;
    bool m_fullRangeSource = false;
    std::optional<ColourDetails> m_appliedColour;
    PixelSize m_scaled;
    DateStamper m_dateStamper;

    Surface m_surface;
    SurfaceKey m_surfaceKey;
    std::optional<PixelRect> m_captionOutsidePicture;  // caption pixels the next scale does not cover

    PixelSize m_picture;
    ViewGeometry m_view;
    bool m_stretch = true;
    int m_refreshCountdown = 0;
};
