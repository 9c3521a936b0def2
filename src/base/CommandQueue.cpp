#include "base/CommandQueue.h"

#include "base/WindowThread.h"

#include <pthread.h>

CommandQueue::CommandQueue(std::string name) : name_(std::move(name)), thread_([this] { Run(); }) {}

CommandQueue::~CommandQueue() {
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        queued = !tasks_.empty();
    }
    changed_.notify_all();
    // Without queued tasks the thread returns at once, or after the task it
    // runs, whose owner decides whether that is a wait (PlayerEngine ends
    // its queues after its last operation has reported).
    if (queued) NoteBlockingWait("CommandQueue: the queued tasks before the end");
    thread_.join();
}

void CommandQueue::Push(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void CommandQueue::Run() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());  // shown by debuggers and top
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}
