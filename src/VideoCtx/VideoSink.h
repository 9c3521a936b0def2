// Where the video output shows its pictures.
//
// The GUI's video view implements a VideoSink that paints the picture in the
// video area; tests use RecordingVideoSink (keeps frames) and PngVideoSink
// (writes what the area would show). The video output calls the sink on its
// drawing thread (the playback thread, or the GUI thread during a redraw)
// while it holds its context lock; a sink marshals to its own thread itself.
#pragma once

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"

// One presentation: show `source` of `picture` in `destination`, turned by
// 180 degrees (mirrored left-right and up-down) when `rotate180` is set. The
// rectangles are those of the blit: `destination` is in screen coordinates
// and may extend past the video area (clip it to `view.window`); `source`
// lies inside the picture. The picture is borrowed for the call.
struct PresentedFrame {
    SurfaceView picture;
    PixelRect source;
    PixelRect destination;
    bool rotate180 = false;
    ViewGeometry view;
};

class VideoSink {
public:
    virtual ~VideoSink() = default;

    // Pixel format of the surfaces handed to Present.
    virtual SurfaceFormat Format() const = 0;
    // The video area's client rectangle in screen coordinates and the screen size.
    virtual ViewGeometry Geometry() const = 0;
    // Shows a picture.
    virtual void Present(const PresentedFrame& frame) = 0;
    // There is no picture to show yet: repaint the area with its background.
    virtual void Invalidate() = 0;
};
