// The facade's snapshot state: the request the user made and the request
// flag of each camera slot, plugged into the video output's snapshot hook.
//
//   RequestSnapshot(0, 0, 255, path)   the main window's Snapshot command
//     -> refused (0) when the path is empty or both slots still have a
//        request pending; otherwise the path and the three numbers are kept,
//        both slots' flags are set, the video contexts are asked to show
//        their last frame again (the refresh callback) and the result is 1.
//   SnapshotRequested(slot)            the video output asks at every frame
//   OnSnapShoting(slot, ...)           its caption step takes the snapshot
//   ClearSnapshotRequest(slot)         ... and then clears the slot's flag
//
// The snapshot is thus taken when a video context next draws a frame of its
// slot: at once during the refresh when it holds a last frame, otherwise at
// the next frame it shows. The second slot's context never receives frames,
// so its flag stays set and a new request is refused exactly while the first
// slot's request waits. The video context itself turns a request into two
// frames of rebuilt scaler and surfaces (its refresh countdown).
//
// The facade holds one of these and forwards its VideoOwner snapshot hook to
// it, with its channel selection. RequestSnapshot runs on the GUI thread; the
// hook runs on the drawing thread (the playback thread, or the GUI thread
// inside the refresh), inside the video context's lock.
#pragma once

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"
#include "VideoCtx/VideoFrameRecord.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class SnapshotRequests {
public:
    static constexpr int kSlots = 2;

    // `refreshVideo` has every video context show its last frame again; it
    // is called without any lock of this object held.
    explicit SnapshotRequests(std::function<void()> refreshVideo);

    // 1 when accepted, 0 when refused. The three numbers are kept with the
    // path (the main window passes 0, 0 and 255).
    int RequestSnapshot(int first, int second, int third, const std::string& path);

    bool SnapshotRequested(int slot) const;
    // Takes the snapshot of the frame being drawn (see Snapshot.h) with the
    // path of the request; `channel` is the facade's channel selection.
    void OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record, PixelSize picture,
                       int channel);
    void ClearSnapshotRequest(int slot);

    // The path and numbers of the last accepted request (kept until the next).
    std::string Path() const;
    std::array<int, 3> Numbers() const;

private:
    static bool ValidSlot(int slot) { return slot >= 0 && slot < kSlots; }

    const std::function<void()> m_refreshVideo;
    std::array<std::atomic<bool>, kSlots> m_requested{};
    mutable std::mutex m_lock;  // guards the path and the numbers
    std::string m_path;
    std::array<int, 3> m_numbers{};
};
