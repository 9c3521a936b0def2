// The snapshot itself: the frame on screen saved as a JPEG file.
//
// The picture saved is the recording's own frame, not the scaled display.
// First the screen capture (SnapshotCapture.h) is written under the target
// name; then, by the facade's channel selection and the decoded picture size
// W x H:
//   - both channels, not field-rate: the stored JPEG data behind a new
//     header, without decoding (SaveJPEGWithGps or SaveJPEG);
//   - both channels, field-rate (1440 or 720 wide, 240 or 288 high): decoded,
//     stamped with its date and time, doubled in height and re-encoded;
//   - one channel: decoded, 1440-wide field-rate pictures stamped and
//     doubled, the channel's half (W/2 wide, from x = W/2 for channel 2) cut
//     out at 480 lines, or at the source's own height when it is lower, and
//     re-encoded.
// Re-encoded pictures get the GPS header when the frame has a position and
// are written as they are otherwise (SaveJPEG2). A frame has a position when
// it carries a valid fix (GPS state 1) or, between two samples (state 0,
// "unchanged"), when the fix of the sample in force came with it
// (VideoFrameRecord::HasPosition); the header also carries the frame's date
// and time.
//
// Decoder, encoder and allocation failures are traced ("KVCtrl::OnSnapShoting
// Init FFDecoder Failed \n", "KVCtrl::OnSnapShoting Open FFDecoder Failed \n",
// "KVCtrl::OnSnapShoting Init FFEncoder Failed \n", "KVCtrl::OnSnapShoting
// Open FFEncoder Failed \n", "KVCtrl::OnSnapShoting - ffcodec.DecodeVideo
// failed \n", "KVCtrl::OnSnapShoting - ffcodec.CropPicture failed \n",
// "KVCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n", "CVideoCtx: buffer
// malloc failed!\n") and leave the screen capture as the snapshot; file
// write failures are told by the writers (SnapshotWriters.h). Nobody else is
// told about the outcome.
//
// Runs on the thread that draws the frame, inside the video context's lock;
// it keeps no state between calls.
#pragma once

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"
#include "VideoCtx/VideoFrameRecord.h"

#include <string>

// The file a snapshot goes to: the path itself when ".jpg" occurs in it after
// its first character, otherwise the path followed by ".jpg" ("pic" ->
// "pic.jpg", "a.jpg" stays, ".jpg" -> ".jpg.jpg").
std::string SnapshotTargetName(const std::string& path);

// What the target file holds after a snapshot.
enum class SnapshotOutcome {
    Nothing,        // no capture could be made: the snapshot ended at once
    ScreenCapture,  // the picture could not be made or written; the capture stays
    Picture,        // the frame's picture
};

// `surface` is the display surface filled for this frame, `record` the frame
// and `picture` its decoded size; `channel` is the facade's channel selection.
SnapshotOutcome TakeSnapshot(const std::string& path, int channel, const SurfaceView& surface,
                             const VideoFrameRecord& record, PixelSize picture);
