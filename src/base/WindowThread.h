// The window thread and the waits it must never make.
//
// The window (the GUI's main thread) never waits for the engine: every
// engine operation it calls returns at once and reports its completion as
// a message. To keep that promise checkable, the thread that runs the
// window marks itself (WindowThreadMark), and every waiting primitive of the
// engine — a condition wait, a thread join, a sleep, the event lock —
// calls NoteBlockingWait just before it would wait. On the marked thread the
// call is recorded (BlockingWaitsOnWindowThread) and traced; on any other
// thread it costs one thread-local read. Tests mark their "window" thread
// and expect no record; a record names the primitive that waited.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Marks the constructing thread as the window thread until destruction.
class WindowThreadMark {
public:
    WindowThreadMark();
    ~WindowThreadMark();
    WindowThreadMark(const WindowThreadMark&) = delete;
    WindowThreadMark& operator=(const WindowThreadMark&) = delete;

private:
    bool previous_;
};

// True on a thread that holds a WindowThreadMark.
bool OnWindowThread();

// Called by a waiting primitive right before it waits; `what` names it
// ("GinThread::Stop" ...). Records a violation on the window thread.
void NoteBlockingWait(const char* what);

struct BlockingWaitRecord {
    uint64_t count = 0;              // waits made on a window thread so far
    std::vector<std::string> names;  // what waited, in order (the first 64)
};
BlockingWaitRecord BlockingWaitsOnWindowThread();

// A plain sleep that counts as a wait (NoteBlockingWait(what) first).
void SleepFor(std::chrono::milliseconds duration, const char* what);
