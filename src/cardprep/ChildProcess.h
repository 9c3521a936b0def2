// ChildProcess: runs a helper program (mtools) with an argument vector,
// never through a shell, and collects what it writes.
//
// The child is started with fork and execv; everything it needs is prepared
// before the fork, so that the child calls only async-signal-safe functions.
// Its standard input is /dev/null (a question can never block it); its
// standard output and error are collected together (at most 64 KiB kept).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The executable file that `name` names: a path containing '/' as it is,
// otherwise the first match in the folders of $PATH. nullopt when there is
// no executable file of that name.
std::optional<std::string> FindProgram(const std::string& name);

struct ProgramRun {
    bool started = false;  // the child was created and the program executed
    int exitCode = -1;     // its exit status; -1 when it did not exit normally
    std::string output;    // its standard output and error

    bool Succeeded() const { return started && exitCode == 0; }
};

// Runs `program` (a path) with `arguments` (argument 0 included) and waits
// for it to end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);
