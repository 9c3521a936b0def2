/*
 * Runs the command line program and its helper tools as child processes and collects what they
 * print and how they end. The constructor of StartedProgram starts the child with its output on
 * two pipes, ReadSome moves data from the pipes into the stored result, and Finish drains them,
 * reaps the child and returns that result. A process id of -1 marks that there is no child to
 * signal or wait for. RunProgram does all this in one call, and the helpers for cards, AVI files
 * and JSON checks are built on it.
 */
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace cli_test {

namespace {

// Builds the child's environment from that of the test, but with fixed message locale variables,
// so that expected texts do not depend on the machine's language. Entries in extra win over both,
// and an empty value there removes a variable.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> variables{{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = text.substr(0, equals);
        if (name != "LANG" && name != "LC_ALL" && name != "LC_MESSAGES") variables[name] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra) variables[name] = value;
    std::vector<std::string> list;
    // An empty value means "not set", so LC_ALL and LC_MESSAGES are left out unless extra gives
    // them a value.
    for (const auto& [name, value] : variables)
        if (!value.empty()) list.push_back(name + "=" + value);
    return list;
}

}  // namespace

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const Input& input, const std::map<std::string, std::string>& environment) {
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    // With O_CLOEXEC the original pipe ends close at exec. The copies made by dup2 do not carry
    // the flag, so the program keeps just its standard streams.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
    if (input.kind == Input::kText && ::pipe2(inPipe, O_CLOEXEC) != 0) return;

    std::vector<std::string> env = ChildEnvironment(environment);
    // The pointers refer into the strings of env, which must not change any more from here to the
    // exec; the same holds for args and argv. Both arrays are built before the fork, so the child
    // has nothing to allocate.
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // For closed input descriptor 0 is closed outright, so a read fails instead of reporting
        // an end of file.
        if (input.kind == Input::kText) {
            ::dup2(inPipe[0], 0);
        } else {
            ::close(0);
        }
        ::setsid();  // no controlling terminal: prompts cannot reach one
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    pid_ = child;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has just closed its write ends. If it kept them, the pipes would never report
    // their end and Finish would wait forever.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    // Closing the write end after the text lets the child see the end of its input.
    if (input.kind == Input::kText) {
        ::close(inPipe[0]);
        const ssize_t written = ::write(inPipe[1], input.text.data(), input.text.size());
        (void)written;
        ::close(inPipe[1]);
    }
}

StartedProgram::~StartedProgram() {
    // Reached with a child only if Finish did not run. The test on pid_ matters because kill with
    // -1 would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

// Waits once for output and reads at most one block per stream. Returns true while a stream is
// open, also after a timeout or an interrupted wait, so callers need their own end condition.
bool StartedProgram::ReadSome(int timeoutMs) {
    // poll skips negative descriptors, so a stream that is already closed can stay in the array.
    std::array<pollfd, 2> fds{{{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}}};
    std::array<int*, 2> owned{&outFd_, &errFd_};
    std::array<std::string*, 2> into{&result_.out, &result_.err};
    if (outFd_ < 0 && errFd_ < 0) return false;
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0) return errno == EINTR;
    std::array<char, 8192> buffer;
    for (size_t i = 0; i < fds.size(); ++i) {
        // The end of a pipe may be reported as POLLHUP without POLLIN; it has to lead to a read
        // too, or the stream would never be closed.
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (n > 0) {
            into[i]->append(buffer.data(), static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fds[i].fd);
            *owned[i] = -1;
        }
    }
    return outFd_ >= 0 || errFd_ >= 0;
}

// Searches all error output gathered so far, so text that arrived in pieces or before the call is
// found. Standard output is read meanwhile, which keeps the child from blocking on a full pipe.
bool StartedProgram::WaitForError(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (result_.err.find(text) == std::string::npos) {
        // Worked out anew in each round, so steady output cannot extend the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
}

void StartedProgram::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

RunResult StartedProgram::Finish() {
    if (pid_ < 0) return result_;  // it did not start: exit code -1
    // Reads until both streams are closed before waiting; the other way round, a child with more
    // output than a pipe holds would never exit.
    while (ReadSome(-1)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The id may be reused once the child is reaped, so the destructor and Signal must no longer
    // use it.
    pid_ = -1;
    // A child ended by a signal gives -1. An exit code of 127 can come from the failed exec in the
    // constructor.
    result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const Input& input,
                     const std::map<std::string, std::string>& environment) {
    return StartedProgram(program, arguments, input, environment).Finish();
}

std::string CliProgram() { return std::string(ORB_BINARY_DIR) + "/src/cli/orbplayer-cli"; }
std::string MkcardProgram() { return std::string(ORB_BINARY_DIR) + "/tools/mkcard/mkcard"; }

RunResult Cli(const std::vector<std::string>& arguments, const Input& input,
              const std::map<std::string, std::string>& environment) {
    return RunProgram(CliProgram(), arguments, input, environment);
}

uint64_t MakeCard(const std::string& path, const std::vector<std::string>& recordings,
                  const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"card", path};
    arguments.insert(arguments.end(), options.begin(), options.end());
    for (const std::string& recording : recordings) {
        arguments.push_back("--recording");
        arguments.push_back(recording);
    }
    const RunResult made = RunProgram(MkcardProgram(), arguments);
    // EXPECT is used because gtest's ASSERT macros only work in functions that return void.
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string text = made.out + made.err;
    const std::string marker = "table at 0x";
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "mkcard did not tell the table address: " << text;
        return 0;
    }
    // Reads hexadecimal digits up to the first other character: "table at 0x8000" gives 32768.
    return std::stoull(text.substr(at + marker.size()), nullptr, 16);
}

void MakeAvi(const std::string& path, const std::string& recording) {
    const RunResult made = RunProgram(MkcardProgram(), {"avi", path, "--recording", recording});
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
}

// Feeds the JSON to Python as d and returns the repr of each expression, in order. An expression
// has to print as a single line, since the output is split at newlines.
std::vector<std::string> JsonQuery(const std::string& json, const std::vector<std::string>& expressions) {
    static const char* kScript =
        "import json, sys\n"
        "d = json.loads(sys.stdin.read())\n"
        "for e in sys.argv[1:]:\n"
        "    print(repr(eval(e)))\n";
    std::vector<std::string> arguments{"-c", kScript};
    arguments.insert(arguments.end(), expressions.begin(), expressions.end());
    const RunResult result = RunProgram("/usr/bin/python3", arguments, Input::Text(json));
    EXPECT_EQ(result.exitCode, 0) << "JSON check failed: " << result.err << "\non:\n" << json;
    std::vector<std::string> values;
    size_t start = 0;
    while (start < result.out.size()) {
        const size_t end = result.out.find('\n', start);
        values.push_back(result.out.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (values.size() != expressions.size()) {
        ADD_FAILURE() << "JSON check gave " << values.size() << " values for " << expressions.size() << " expressions";
        // Callers index the result directly, so missing values are filled with empty strings.
        values.resize(expressions.size());
    }
    return values;
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> data(bytes);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes));
    // Cuts the buffer to what was read: fewer bytes at the end of the file, none if it could not
    // be opened.
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

}  // namespace cli_test
