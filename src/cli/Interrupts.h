// Interrupts: Ctrl-C (SIGINT) and SIGTERM while a card job or a playback
// runs.
//
// For its lifetime an Interrupts object catches both signals instead of
// letting them end the program, so that the work can be stopped the way the
// player's Stop stops it (a job finishes its current step and closes its
// output, a playback stops and reports what it showed) rather than cut off
// in the middle of a write. The owner polls Requested(): a signal handler
// can only set a flag. A signal that is
// ignored (SIGINT of a background job, nohup) stays ignored. The previous
// handling comes back at destruction.
#pragma once

#include <csignal>

class Interrupts {
public:
    Interrupts();
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // True once a signal arrived.
    bool Requested() const;

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};
