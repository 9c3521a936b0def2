// Helpers of the orbplayer-cli tests: they run the built program as a user
// would (arguments, standard input, environment) on cards and files made by
// the recorder simulator, and check its outputs with independent readers.
#pragma once

#include "support/ScratchDir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

using orb_test::ScratchDir;

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// What the program gets on standard input.
struct Input {
    enum Kind { kClosed, kText } kind = kClosed;
    std::string text;
    static Input Closed() { return {}; }
    static Input Text(std::string text) { return {kText, std::move(text)}; }
};

// Runs `program` with `arguments`; `environment` adds to (or replaces in) the
// test's own environment. LANG is C unless given.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const Input& input = Input::Closed(), const std::map<std::string, std::string>& environment = {});

// A program started as RunProgram starts it, that the test can watch and
// signal while it runs. The destructor kills a program not yet finished.
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const Input& input = Input::Closed(), const std::map<std::string, std::string>& environment = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Reads the program's output until its standard error holds `text`
    // (false when the program closed its outputs, or `limit` passed, first).
    bool WaitForError(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));
    // Sends `signal` to the program.
    void Signal(int signal);
    // Reads the rest of the output and waits for the end; exit code -1 when
    // a signal ended the program.
    RunResult Finish();

private:
    // Reads what is ready within `timeoutMs` (-1: wait); false once both
    // outputs are closed.
    bool ReadSome(int timeoutMs);

    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    RunResult result_;
};

// orbplayer-cli and mkcard of this build.
std::string CliProgram();
std::string MkcardProgram();
RunResult Cli(const std::vector<std::string>& arguments, const Input& input = Input::Closed(),
              const std::map<std::string, std::string>& environment = {});

// A simulator card at `path` with `recordings` (mkcard --recording specs)
// and further mkcard options; the byte offset of its recording table.
uint64_t MakeCard(const std::string& path, const std::vector<std::string>& recordings,
                  const std::vector<std::string>& options = {});
// A PC-side AVI file made by the simulator.
void MakeAvi(const std::string& path, const std::string& recording);

// Evaluates Python expressions over the JSON document `json` (bound to d)
// and returns their values as Python prints them (repr); fails the test when
// the document does not parse.
std::vector<std::string> JsonQuery(const std::string& json, const std::vector<std::string>& expressions);

// `bytes` bytes of `path` from `offset`.
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t bytes);

}  // namespace cli_test
