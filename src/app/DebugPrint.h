// Trace log of the whole program.
//
// DebugPrint writes one printf-style line (at most 511 bytes; longer texts are
// cut) to the debugger channel and, once the log file is open, appends it to
// the log file unchanged with a single write, so lines from several threads
// never interleave. Callers put the line end ("\n") into their format.
//
// The log file is "debug.txt" in $XDG_STATE_HOME/orbplayer/ (by default
// ~/.local/state/orbplayer/), created with mode 0600 and truncated when it is
// opened. When it cannot be created, lines go to the debugger channel only.
//
// The debugger channel is standard error when the environment variable
// ORBPLAYER_TRACE is "1", and nowhere otherwise. DebugTrace writes to that
// channel only, prefixed with the source file and line; it never reaches the
// log file.
#pragma once

#include <string>

constexpr int kDebugLineLimit = 512;

void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

void DebugTraceAt(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
#define DebugTrace(...) DebugTraceAt(__FILE__, __LINE__, __VA_ARGS__)

// Where the log file goes: $XDG_STATE_HOME/orbplayer/debug.txt, or
// $HOME/.local/state/orbplayer/debug.txt.
std::string DefaultLogFilePath();

// Opens (truncating) the log file at `path` unless a log file is already
// open. Returns true when the log file is open afterwards.
bool OpenLogFile(const std::string& path = DefaultLogFilePath());

// Closes the log file; later lines go to the debugger channel only.
void CloseLogFile();

// True when debugger traces are shown (ORBPLAYER_TRACE=1).
bool DebuggerChannelEnabled();
