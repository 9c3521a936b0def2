// Stand-ins for the window around a video output (CVideoCtx) in the
// benchmarks: its owner with the presentation settings, a message target
// that drops everything, and a view that only counts the pictures shown.
#pragma once

#include "VideoCtx/VideoOwner.h"
#include "VideoCtx/VideoSink.h"
#include "app/MessageTarget.h"

#include <memory>

namespace bench {

class BenchOwner : public VideoOwner {
public:
    PresentationSettings Presentation() const override { return {}; }
    void SetPictureSize(PixelSize picture) override { picture_ = picture; }
    void SetScaledSize(PixelSize scaled) override { scaled_ = scaled; }
    bool SnapshotRequested(int) const override { return false; }
    void OnSnapShoting(int, const SurfaceView&, const VideoFrameRecord&, PixelSize) override {}
    void ClearSnapshotRequest(int) override {}

    PixelSize picture_;
    PixelSize scaled_;
};

class NoMessages : public MessageTarget {
public:
    void Post(uint32_t, int64_t, std::unique_ptr<MessagePayload>) override {}
};

class CountingSink : public VideoSink {
public:
    explicit CountingSink(ViewGeometry view) : view_(view) {}
    SurfaceFormat Format() const override { return SurfaceFormat::Bgra; }
    ViewGeometry Geometry() const override { return view_; }
    void Present(const PresentedFrame&) override { ++presented_; }
    void Invalidate() override {}

    long presented_ = 0;

private:
    ViewGeometry view_;
};

}  // namespace bench
