// How long the program has been running, counted from the moment the
// process was created (before the dynamic loader ran), so that a start-up
// time includes loading the libraries.
//
// The start is the kernel's record of the process (/proc/self/stat, in
// clock ticks since boot: 10 ms steps on common kernels), read against
// CLOCK_BOOTTIME, the clock the kernel counts that record in.
#pragma once

#include <optional>

// Milliseconds since the process was created; nothing when /proc cannot tell.
std::optional<double> MillisecondsSinceProcessStart();
