// GinThread: one worker thread of an object, with its stop request and its
// started/ended state.
//
// An object holds one GinThread member per thread it runs and names the
// body when it constructs the member: PlayCtrl has its playback thread, its
// reader and its preloader, QDiskSystem its card watcher. Start runs the
// body on a new thread; the same member can start again once the body has
// returned.
//
// Each member keeps
//   - a started state: 0 start requested, 1 body entered, 2 body returned;
//   - a stop request, which the body reads (StopRequested) or pauses on
//     (SleepUnlessStopped ends at once when a stop is requested); a
//     StateSignal given with NotifyOnStop is notified too, so that a body
//     waiting on it for something else also wakes for the stop;
//   - an alive flag, set from Start until the body has returned;
//   - an optional completion callback, called on the thread with the body's
//     result after the body returns.
// All of them are safe to use from any thread. Stop and WaitUntilStarted
// wait on a condition variable, never by polling, and note their waits
// (WindowThread.h).
//
// The owner must end its threads in its own destructor (Stop, or
// EndOnDestruction), because a body uses the owner and members are
// destroyed after the owner's destructor has run. When a thread is still
// alive at that point, EndOnDestruction prints "Panic: ~GinThread() alive \n"
// to the console, requests the stop and waits for the body to return; the
// member's destructor does the same as a last resort.
#pragma once

#include "base/StateSignal.h"
#include "base/WindowThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

class GinThread {
public:
    explicit GinThread(std::function<int()> body) : body_(std::move(body)) {}
    GinThread(const GinThread&) = delete;
    GinThread& operator=(const GinThread&) = delete;

    ~GinThread() { EndOnDestruction(); }

    // Starts the body on a new thread. False when this member's thread is
    // still alive or cannot be created.
    bool Start() {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (alive_.load()) return false;
        if (thread_.joinable()) thread_.join();
        stop_.store(false);
        started_.store(0);
        alive_.store(true);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            alive_.store(false);
            return false;
        }
        return true;
    }

    // Asks the body to end; does not wait.
    void RequestStop() {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            stop_.store(true);
        }
        changed_.notify_all();
        if (stopSignal_ != nullptr) stopSignal_->Notify();
    }

    // Asks the body to end and waits until it has returned. Called on the
    // thread itself, it only asks.
    void Stop() {
        RequestStop();
        if (IsThisThread()) return;
        {
            std::unique_lock<std::mutex> lock(stateMutex_);
            if (alive_.load()) NoteBlockingWait("GinThread::Stop");
            changed_.wait(lock, [this] { return !alive_.load(); });
        }
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (thread_.joinable()) thread_.join();
    }

    // Waits until the body of the thread last started has been entered (or
    // has already returned).
    void WaitUntilStarted() {
        std::unique_lock<std::mutex> lock(stateMutex_);
        const auto started = [this] { return started_.load() >= 1 || !alive_.load(); };
        if (started()) return;
        NoteBlockingWait("GinThread::WaitUntilStarted");
        changed_.wait(lock, started);
    }

    // A pause of the body (waiting for a time, not for another thread):
    // false, at once, when a stop is requested.
    bool SleepUnlessStopped(std::chrono::milliseconds duration) {
        NoteBlockingWait("GinThread::SleepUnlessStopped");
        std::unique_lock<std::mutex> lock(stateMutex_);
        return !changed_.wait_for(lock, duration, [this] { return stop_.load(); });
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

    // For the owner's destructor: says so when the thread is still alive,
    // then stops it.
    void EndOnDestruction() {
        if (alive_.load()) {
            std::printf("Panic: ~GinThread() alive \n");
            std::fflush(stdout);
        }
        Stop();
    }

private:
    bool IsThisThread() {
        std::lock_guard<std::mutex> lock(threadMutex_);
        return thread_.get_id() == std::this_thread::get_id();
    }

    void Run() {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            started_.store(1);
        }
        changed_.notify_all();
        const int result = body_();
        started_.store(2);
        std::function<void(int)> completion;
        {
            std::lock_guard<std::mutex> lock(callbackMutex_);
            completion = completion_;
        }
        if (completion) completion(result);
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            alive_.store(false);
        }
        changed_.notify_all();
    }

    const std::function<int()> body_;
    std::thread thread_;
    std::mutex threadMutex_;  // thread_
    // Taken around every change of the flags a waiter below waits for, so
    // that no change falls between a waiter's check and its sleep.
    std::mutex stateMutex_;
    std::condition_variable changed_;
    std::mutex callbackMutex_;
    std::function<void(int)> completion_;
    std::atomic<int> started_{0};     // written by Start (owner) and the thread
    std::atomic<bool> stop_{false};   // written by Start and RequestStop (any thread)
    std::atomic<bool> alive_{false};  // written by Start and the thread as it ends
    StateSignal* stopSignal_ = nullptr;
};
