/*
 * A flag guarded by a std::mutex carries the ownership, so the std::mutex itself is held only
 * briefly inside a call, not between Lock and Unlock.
 */
#include "base/EventMutex.h"

#include "app/DebugPrint.h"
#include "base/WindowThread.h"

#include <system_error>

EventMutex::EventMutex(std::string name) : name_(std::move(name)) {}

void EventMutex::Lock() {
    try {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!free_) NoteBlockingWait("EventMutex::Lock");
        signalled_.wait(lock, [this] { return free_; });
        free_ = false;
        holders_.fetch_add(1);
    } catch (const std::system_error&) {
        DebugPrint("mutex lock error \n");
    }
}

void EventMutex::Unlock() {
    try {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Unlocking when already free must not lower the count, or it would reach -1.
            if (!free_) holders_.fetch_sub(1);
            free_ = true;
        }
        signalled_.notify_one();
    } catch (const std::system_error&) {
        DebugPrint("mutex unlock error \n");
    }
}
