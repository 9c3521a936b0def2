// What the video output needs from the facade that owns it: the presentation
// settings it reads at every frame, the display sizes it writes back, and the
// snapshot hook of its caption step.
#pragma once

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"
#include "VideoCtx/VideoFrameRecord.h"

// The facade's presentation settings at one moment.
struct PresentationSettings {
    int channel = kChannelBoth;  // ChannelSelection
    bool rotate180 = false;
    bool stretch = true;  // full screen: fill (true) or keep the aspect ratio
    int brightness = 0;   // percent offsets from neutral
    int contrast = 0;
    int saturation = 0;
    int speedLabel = 1;        // label index (see SpeedLabelText); 2 to 9 are drawn
    int speedLabelSize = 168;  // label font size in tenths of a point
};

class VideoOwner {
public:
    virtual ~VideoOwner() = default;

    // Read once per frame on the drawing thread while the GUI thread may
    // change the settings: implementations keep them in atomics or copy them
    // under a lock of their own.
    virtual PresentationSettings Presentation() const = 0;

    // The decoded picture size and the scaler's destination size.
    virtual void SetPictureSize(PixelSize picture) = 0;
    virtual void SetScaledSize(PixelSize scaled) = 0;

    // Snapshot hook: when a snapshot of `slot` is requested, the caption step
    // calls OnSnapShoting with the filled surface (before any caption is
    // drawn), the frame's record and the decoded picture size, then clears
    // the request, whatever the snapshot did.
    virtual bool SnapshotRequested(int slot) const = 0;
    virtual void OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record,
                               PixelSize picture) = 0;
    virtual void ClearSnapshotRequest(int slot) = 0;
};
