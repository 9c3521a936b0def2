// GinThread<Tag>: one worker thread as a base class.
//
// A class gets one thread per instantiation it derives from: PlayCtrl, for
// example, derives from GinThread<PlayCtrl>, GinThread<int> and
// GinThread<char> and so owns three threads. The body of each is the
// override of ThreadBody(Tag*) (the pointer only tells the instantiations
// apart and is null), which runs on the thread started by StartThread.
//
// Each instance keeps
//   - a started state: 0 start requested, 1 body entered, 2 body returned;
//   - a stop request, which the body polls (StopRequested) or sleeps on
//     (SleepUnlessStopped wakes at once when a stop is requested); a
//     StateSignal given with NotifyOnStop is notified too, so that a body
//     waiting on it for something else also wakes for the stop;
//   - an alive flag, set from StartThread until the body has returned;
//   - an optional completion callback, called on the thread with the body's
//     result after the body returns.
// All of them are safe to use from any thread. StopThread and
// WaitUntilStarted wait on a condition variable, never by polling, and note
// their waits (WindowThread.h).
//
// A derived class must end its threads in its own destructor (StopThread, or
// EndThreadOnDestruction), because a body may use the derived object. When
// a thread is still alive at that point, EndThreadOnDestruction prints
// "Panic: ~GinThread() alive \n" to the console, requests the stop and waits
// for the body to return; the GinThread destructor does the same as a last
// resort.
#pragma once

#include "base/StateSignal.h"
#include "base/WindowThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

template <typename Tag>
class GinThread {
public:
    GinThread() = default;
    GinThread(const GinThread&) = delete;
    GinThread& operator=(const GinThread&) = delete;

    virtual ~GinThread() { EndThreadOnDestruction(); }

    // Starts the body on a new thread. False when a thread of this instance
    // is still alive or cannot be created.
    bool StartThread() {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (alive_.load()) return false;
        if (thread_.joinable()) thread_.join();
        stop_.store(false);
        started_.store(0);
        alive_.store(true);
        try {
            thread_ = std::thread([this] { RunBody(); });
        } catch (const std::system_error&) {
            alive_.store(false);
            return false;
        }
        return true;
    }

    // Asks the body to end; does not wait.
    void RequestStop() {
        {
            std::lock_guard<std::mutex> lock(sleepMutex_);
            stop_.store(true);
        }
        wake_.notify_all();
        if (stopSignal_ != nullptr) stopSignal_->Notify();
    }

    // Asks the body to end and waits until it has returned. Called on the
    // thread itself, it only asks.
    void StopThread() {
        RequestStop();
        if (IsThisThread()) return;
        {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            if (alive_.load()) NoteBlockingWait("GinThread::StopThread");
            wake_.wait(lock, [this] { return !alive_.load(); });
        }
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (thread_.joinable()) thread_.join();
    }

    // Waits until the body of the thread last started has been entered (or
    // has already returned).
    void WaitUntilStarted() {
        std::unique_lock<std::mutex> lock(sleepMutex_);
        const auto started = [this] { return started_.load() >= 1 || !alive_.load(); };
        if (started()) return;
        NoteBlockingWait("GinThread::WaitUntilStarted");
        wake_.wait(lock, started);
    }

    // `signal` is notified after every stop request (set before the first start).
    void NotifyOnStop(StateSignal* signal) { stopSignal_ = signal; }

    bool IsAlive() const { return alive_.load(); }
    bool StopRequested() const { return stop_.load(); }
    int StartedState() const { return started_.load(); }

    void SetCompletionCallback(std::function<void(int)> callback) {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        completion_ = std::move(callback);
    }

protected:
    virtual int ThreadBody(Tag* tag) = 0;

    // Sleeps for `duration`; returns false (at once) when a stop is requested.
    // (The same condition variable tells StopThread that the body returned.)
    bool SleepUnlessStopped(std::chrono::milliseconds duration) {
        NoteBlockingWait("GinThread::SleepUnlessStopped");
        std::unique_lock<std::mutex> lock(sleepMutex_);
        return !wake_.wait_for(lock, duration, [this] { return stop_.load(); });
    }

    void EndThreadOnDestruction() {
        if (alive_.load()) {
            std::printf("Panic: ~GinThread() alive \n");
            std::fflush(stdout);
        }
        StopThread();
    }

private:
    bool IsThisThread() {
        std::lock_guard<std::mutex> lock(threadMutex_);
        return thread_.get_id() == std::this_thread::get_id();
    }

    void RunBody() {
        {
            std::lock_guard<std::mutex> lock(sleepMutex_);
            started_.store(1);
        }
        wake_.notify_all();
        int result = ThreadBody(static_cast<Tag*>(nullptr));
        started_.store(2);
        std::function<void(int)> completion;
        {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            completion = completion_;
        }
        if (completion) completion(result);
        {
            std::lock_guard<std::mutex> lock(sleepMutex_);
            alive_.store(false);
        }
        wake_.notify_all();
    }

    std::thread thread_;
    std::mutex threadMutex_;
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    std::mutex callbackMutex_;
    std::function<void(int)> completion_;
    std::atomic<int> started_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> alive_{false};
    StateSignal* stopSignal_ = nullptr;
};
