// VideoCtxOutput: a CVideoCtx as the playback controller's video output.
#pragma once

#include "playback/PlaybackOutputs.h"
#include "VideoCtx/CVideoCtx.h"

class VideoCtxOutput final : public VideoFrameOutput {
public:
    explicit VideoCtxOutput(CVideoCtx& context) : context_(context) {}

    bool ShowFrame(const VideoFrameRecord& record) override { return context_.ShowFrame(record); }
    void ForgetLastFrame() override { context_.ForgetLastFrame(); }

private:
    CVideoCtx& context_;
};
