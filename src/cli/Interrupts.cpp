#include "cli/Interrupts.h"

#include <atomic>

namespace {

std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");

extern "C" void NoteInterrupt(int) { g_requested.store(true); }

// Catches `signal` unless it is ignored (a background job's SIGINT, nohup).
// The signal may reach any of the program's threads: system calls it breaks
// into are restarted, so that no read or write of the player or the job
// fails because of it.
void Catch(int signal, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
}

}  // namespace

Interrupts::Interrupts() {
    g_requested.store(false);
    Catch(SIGINT, previousInterrupt_);
    Catch(SIGTERM, previousTerminate_);
}

Interrupts::~Interrupts() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
}

bool Interrupts::Requested() const { return g_requested.load(); }
