/*
 * Two video sinks that need no screen. Both answer Geometry() from a value the test sets; one
 * turns presentations into copied frames in a bounded queue, the other into composed PNG files. A
 * mutex in each sink guards the geometry and the results, and the copying or composing is done
 * before it is taken.
 */
#include "support/TestVideoSinks.h"

#include "VideoCtx/ViewComposer.h"

#include <cstdio>
#include <utility>

// A `keep` of 0 becomes 1, so Last() has a frame to give after a presentation.
RecordingVideoSink::RecordingVideoSink(ViewGeometry view, SurfaceFormat format, size_t keep)
    : m_view(view), m_format(format), m_keep(keep == 0 ? 1 : keep) {}

void RecordingVideoSink::SetGeometry(const ViewGeometry& view) {
    std::lock_guard lock(m_lock);
    m_view = view;
}

SurfaceFormat RecordingVideoSink::Format() const { return m_format; }

ViewGeometry RecordingVideoSink::Geometry() const {
    std::lock_guard lock(m_lock);
    return m_view;
}

void RecordingVideoSink::Present(const PresentedFrame& frame) {
    auto kept = std::make_shared<Frame>(
        Frame{Surface::CopyOf(frame.picture), frame.source, frame.destination, frame.rotate180, frame.view});
    std::lock_guard lock(m_lock);
    m_frames.push_back(std::move(kept));
    // With `keep` at 8 the ninth frame drops the first, while m_presents goes on counting.
    if (m_frames.size() > m_keep) m_frames.pop_front();
    ++m_presents;
}

void RecordingVideoSink::Invalidate() {
    std::lock_guard lock(m_lock);
    ++m_invalidates;
}

size_t RecordingVideoSink::PresentCount() const {
    std::lock_guard lock(m_lock);
    return m_presents;
}

size_t RecordingVideoSink::InvalidateCount() const {
    std::lock_guard lock(m_lock);
    return m_invalidates;
}

// The shared pointer keeps the frame alive for the caller even after Present() has dropped it from
// the queue.
std::shared_ptr<const RecordingVideoSink::Frame> RecordingVideoSink::Last() const {
    std::lock_guard lock(m_lock);
    return m_frames.empty() ? nullptr : m_frames.back();
}

PngVideoSink::PngVideoSink(std::filesystem::path folder, ViewGeometry view, SurfaceFormat format)
    : m_folder(std::move(folder)), m_view(view), m_format(format) {}

void PngVideoSink::SetGeometry(const ViewGeometry& view) {
    std::lock_guard lock(m_lock);
    m_view = view;
}

SurfaceFormat PngVideoSink::Format() const { return m_format; }

ViewGeometry PngVideoSink::Geometry() const {
    std::lock_guard lock(m_lock);
    return m_view;
}

void PngVideoSink::Present(const PresentedFrame& frame) {
    const RgbImage image = ComposeView(frame);
    std::lock_guard lock(m_lock);
    char name[32];
    // The number moves on even if writing fails; LastFile() then still names the earlier file.
    std::snprintf(name, sizeof name, "frame-%06zu.png", m_written++);
    const std::filesystem::path path = m_folder / name;
    if (WritePng(image, path.string())) m_last = path;
}

void PngVideoSink::Invalidate() {}

std::filesystem::path PngVideoSink::LastFile() const {
    std::lock_guard lock(m_lock);
    return m_last;
}
