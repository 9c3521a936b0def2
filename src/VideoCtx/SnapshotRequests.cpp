/*
 * Keeps one snapshot request, a path and three numbers under a mutex, and an atomic flag for each
 * slot. RequestSnapshot stores the data before it raises the flags, so a drawing thread that sees
 * its flag finds the path already in place when OnSnapShoting fetches it.
 */
#include "VideoCtx/SnapshotRequests.h"

#include "VideoCtx/Snapshot.h"

#include <algorithm>
#include <utility>

SnapshotRequests::SnapshotRequests(std::function<void()> refreshVideo) : m_refreshVideo(std::move(refreshVideo)) {}

int SnapshotRequests::RequestSnapshot(int first, int second, int third, const std::string& path) {
    {
        std::lock_guard lock(m_lock);
        const bool allPending =
            std::all_of(m_requested.begin(), m_requested.end(), [](const std::atomic<bool>& f) { return f.load(); });
        // With flags {false, true} a new request is still accepted and replaces the path.
        if (allPending || path.empty()) return 0;
        m_path = path;
        m_numbers = {first, second, third};
        for (std::atomic<bool>& flag : m_requested) flag = true;
    }
    // Called after the lock's scope ends: drawing inside the callback can reach Path(), which
    // locks the same non-recursive mutex.
    if (m_refreshVideo) m_refreshVideo();
    return 1;
}

bool SnapshotRequests::SnapshotRequested(int slot) const { return ValidSlot(slot) && m_requested[slot].load(); }

void SnapshotRequests::OnSnapShoting(int slot, const SurfaceView& surface, const VideoFrameRecord& record,
                                     PixelSize picture, int channel) {
    if (!SnapshotRequested(slot)) return;
    TakeSnapshot(Path(), channel, surface, record, picture);
}

void SnapshotRequests::ClearSnapshotRequest(int slot) {
    if (ValidSlot(slot)) m_requested[slot] = false;
}

std::string SnapshotRequests::Path() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

std::array<int, 3> SnapshotRequests::Numbers() const {
    std::lock_guard lock(m_lock);
    return m_numbers;
}
