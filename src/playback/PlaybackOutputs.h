// What the playback controller drives: the video output of the first camera
// slot and the facade that owns the player.
//
// The controller hands each due frame to a VideoFrameOutput on the playback
// thread; CVideoCtx is the real one (VideoCtxOutput.h adapts it), tests use
// their own. The PlaybackOwner (the player facade) gives the message target
// for the front end, the video output and the speed label of the moment.
#pragma once

#include "VideoCtx/VideoFrameRecord.h"
#include "app/MessageTarget.h"

#include <cstdint>

class VideoFrameOutput {
public:
    virtual ~VideoFrameOutput() = default;
    // Decodes and shows one frame; the record is borrowed for the call.
    virtual bool ShowFrame(const VideoFrameRecord& record) = 0;
    // Forgets the last frame (a recording opened or closed).
    virtual void ForgetLastFrame() = 0;
};

class PlaybackOwner {
public:
    virtual ~PlaybackOwner() = default;
    // Where the player's messages go; called from the playback threads.
    virtual MessageTarget& Messages() = 0;
    // The first camera slot's video output (may be null).
    virtual VideoFrameOutput* FirstVideoOutput() = 0;
    // Index of the speed label text shown now; read on the playback thread.
    virtual uint32_t SpeedLabel() const = 0;
};
