// The screen capture a snapshot writes first: an area of the display
// surface, saved as a JPEG under the snapshot's file name. The picture
// writers overwrite it; it stays as the snapshot only when they fail.
//
// The area starts at the surface's top-left corner and has the decoded
// picture's size W x H, except: with one channel selected it is W/2 x H, at
// x = W/2 for channel 2; with both channels, 1440x240 and 1440x288 pictures
// take 1440 x 2H. Parts of the area outside the surface are black.
#pragma once

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"

#include <filesystem>

PixelRect SnapshotCaptureArea(PixelSize picture, int channel);

enum class CaptureResult {
    NotMade,  // the area is empty or its picture cannot be allocated: the snapshot ends
    Saved,
    NotSaved,  // made, but not encoded or not written (traced)
};

// Encodes the area with FFmpeg's MJPEG encoder (the snapshot encoder
// settings) and writes it to `path`.
CaptureResult SaveScreenCapture(const SurfaceView& surface, const PixelRect& area, const std::filesystem::path& path);
