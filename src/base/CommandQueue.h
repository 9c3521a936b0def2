// CommandQueue: one worker thread that runs queued tasks one after the
// other, in the order they were pushed.
//
// Push returns at once, so a thread that must not wait (the window's) hands
// its work here; the order of its requests is kept (a Stop pushed before a
// Play runs before it). The thread starts with the queue and ends with it:
// the destructor lets the queued tasks run, then joins the thread (a wait,
// noted as such on the window thread when tasks were still queued). A task
// must not throw.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CommandQueue {
public:
    explicit CommandQueue(std::string name);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    void Push(std::function<void()> task);

    // True on the queue's own thread.
    bool OnQueueThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Run();

    const std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::thread thread_;
};
