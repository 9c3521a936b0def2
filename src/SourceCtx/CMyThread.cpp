/*
 * Runs a body on one worker thread and lets other threads stop it and wait for it. CreateThread
 * launches a wrapper that clears active_ once Run has returned and then notifies changed_, on
 * which the waits in WaitBodyEnd, WaitWhileRunning and EndThread depend. The flags are atomic, yet
 * they are cleared under mutex_, so that a waiter cannot miss the change between its test and its
 * sleep.
 */
#include "SourceCtx/CMyThread.h"

#include "app/DebugPrint.h"

#include <chrono>
#include <system_error>

CMyThread::~CMyThread() { EndThread(); }

bool CMyThread::ThreadExists() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable();
}

bool CMyThread::CreateThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_.load()) return false;
    // The previous body cleared active_ as its last use of the mutex, so joining it with the lock
    // held cannot deadlock.
    if (thread_.joinable()) thread_.join();
    active_.store(true);
    try {
        thread_ = std::thread([this] {
            Run();
            {
                std::lock_guard<std::mutex> done(mutex_);
                active_.store(false);
            }
            changed_.notify_all();
        });
    } catch (const std::system_error&) {
        active_.store(false);
        return false;
    }
    return true;
}

void CMyThread::WaitForThreadRecorded() { std::lock_guard<std::mutex> lock(mutex_); }

bool CMyThread::OnOwnThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.get_id() == std::this_thread::get_id();
}

void CMyThread::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_running.store(false);
    }
    changed_.notify_all();
}

bool CMyThread::WaitBodyEnd(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (active_.load()) NoteBlockingWait("CMyThread::Stop");
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                             [this] { return !active_.load(); });
}

bool CMyThread::Stop(int milliseconds) {
    RequestStop();
    // The body would otherwise wait for its own end; it only clears the flag.
    if (OnOwnThread()) return true;
    if (!WaitBodyEnd(milliseconds)) {
        DebugPrint("<ASSERT>: someone thread death waiting...\n");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) thread_.join();
    return true;
}

bool CMyThread::WaitWhileRunning(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto over = [this] { return !m_running.load() || !active_.load(); };
    if (!over()) NoteBlockingWait("CMyThread::WaitWhileRunning");
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), over);
    return !active_.load();
}

void CMyThread::EndThread() {
    // A thread cannot join itself.
    if (OnOwnThread()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (active_.load()) NoteBlockingWait("CMyThread::EndThread");
    changed_.wait(lock, [this] { return !active_.load(); });
    if (thread_.joinable()) thread_.join();
}
