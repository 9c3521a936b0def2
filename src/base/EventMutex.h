// EventMutex: the playback controller's lock. It behaves like an auto-reset
// event created signalled: Lock waits until the event is signalled and takes
// it, Unlock signals it again. Unlike std::mutex it may be released by
// another thread than the one that took it. It keeps a name for its traces
// and the number of current holders (0 or 1).
//
// A failing wait prints "mutex lock error \n", a failing signal
// "mutex unlock error \n"; the caller goes on either way. lock()/unlock()
// make it usable with std::lock_guard.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class EventMutex {
public:
    explicit EventMutex(std::string name);
    EventMutex(const EventMutex&) = delete;
    EventMutex& operator=(const EventMutex&) = delete;

    void Lock();
    void Unlock();
    void lock() { Lock(); }
    void unlock() { Unlock(); }

    int Holders() const { return holders_.load(); }
    const std::string& Name() const { return name_; }

private:
    const std::string name_;
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool free_ = true;
    std::atomic<int> holders_{0};
};
