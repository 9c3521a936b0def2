// Video sinks for tests and for looking at the output without a GUI.
//
// RecordingVideoSink keeps copies of the last presentations; PngVideoSink
// writes what the video area would show (ComposeView) as numbered PNG files.
// Both report a fixed geometry that the test may change at any time, and
// both are safe to use from the drawing thread and the test thread at once.
#pragma once

#include "VideoCtx/Surface.h"
#include "VideoCtx/VideoSink.h"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

class RecordingVideoSink : public VideoSink {
public:
    // One kept presentation with its own copy of the picture.
    struct Frame {
        Surface picture;
        PixelRect source;
        PixelRect destination;
        bool rotate180 = false;
        ViewGeometry view;

        PresentedFrame Presented() const { return {picture.View(), source, destination, rotate180, view}; }
    };

    explicit RecordingVideoSink(ViewGeometry view, SurfaceFormat format = SurfaceFormat::Bgra, size_t keep = 8);

    void SetGeometry(const ViewGeometry& view);
    SurfaceFormat Format() const override;
    ViewGeometry Geometry() const override;
    void Present(const PresentedFrame& frame) override;
    void Invalidate() override;

    size_t PresentCount() const;
    size_t InvalidateCount() const;
    // The latest presentation, or null before the first.
    std::shared_ptr<const Frame> Last() const;

private:
    mutable std::mutex m_lock;
    ViewGeometry m_view;
    const SurfaceFormat m_format;
    const size_t m_keep;
    std::deque<std::shared_ptr<const Frame>> m_frames;
    size_t m_presents = 0;
    size_t m_invalidates = 0;
};

class PngVideoSink : public VideoSink {
public:
    // Files go to `folder` as "frame-000000.png", "frame-000001.png", ...
    PngVideoSink(std::filesystem::path folder, ViewGeometry view, SurfaceFormat format = SurfaceFormat::Bgra);

    void SetGeometry(const ViewGeometry& view);
    SurfaceFormat Format() const override;
    ViewGeometry Geometry() const override;
    void Present(const PresentedFrame& frame) override;
    void Invalidate() override;

    // The file written last (empty before the first).
    std::filesystem::path LastFile() const;

private:
    mutable std::mutex m_lock;
    const std::filesystem::path m_folder;
    ViewGeometry m_view;
    const SurfaceFormat m_format;
    size_t m_written = 0;
    std::filesystem::path m_last;
};
