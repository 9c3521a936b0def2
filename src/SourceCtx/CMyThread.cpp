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

bool CMyThread::WaitBodyEnd(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                             [this] { return !active_.load(); });
}

bool CMyThread::Stop(int milliseconds) {
    m_running.store(false);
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
    for (int waited = 0; m_running.load() && active_.load() && waited < milliseconds; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !active_.load();
}

void CMyThread::EndThread() {
    if (OnOwnThread()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !active_.load(); });
    if (thread_.joinable()) thread_.join();
}
