// CMyThread: a worker with one thread at a time and the flag m_running.
//
// m_running is set by the owner before the thread starts and cleared by
// Stop (or RequestStop); the body tests it between steps and ends when it is
// clear. The thread stays recorded after its body returned until the next
// Stop or start, so ThreadExists() tells whether a job was started and not
// yet stopped.
//
// Stop(ms) clears m_running and waits up to `ms` milliseconds for the body;
// when it does not end in time, "<ASSERT>: someone thread death waiting...\n"
// is logged and Stop returns false; the thread is then joined by the next
// start or by EndThread, never abandoned, because the body uses the object.
//
// Stop or EndThread called on the thread itself only clear the flag. Every
// wait is a condition wait and notes itself (base/WindowThread.h).
// A derived class calls EndThread() in its own destructor.
#pragma once

#include "base/WindowThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CMyThread {
public:
    CMyThread() = default;
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    virtual bool Start() = 0;
    virtual bool Stop(int milliseconds);
    virtual int Run() = 0;
    // Waits while m_running is set and the body has not returned, at most
    // `milliseconds`. True when the body has returned (or there is none).
    virtual bool WaitWhileRunning(int milliseconds);

    // Clears m_running without waiting: the body ends after its current step.
    void RequestStop();
    bool IsRunningFlagSet() const { return m_running.load(); }
    // True while a started thread is recorded (until the next Stop).
    bool ThreadExists() const;
    // True while the body runs.
    bool BodyActive() const { return active_.load(); }

protected:
    // Starts Run on a new thread (joining a finished previous one first).
    // False when a body is still active or the thread cannot be created.
    bool CreateThread();
    // Returns once the thread that runs the caller is recorded (the
    // creating side holds the lock until it is).
    void WaitForThreadRecorded();
    // Waits for the body without a time limit and forgets the thread
    // (called on the thread itself, it does nothing).
    void EndThread();

    std::atomic<bool> m_running{false};

private:
    bool OnOwnThread() const;
    bool WaitBodyEnd(int milliseconds);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::atomic<bool> active_{false};
};
