/*
 * Looks up a program and runs it to its end with its output captured. RunProgram forks, and two
 * pipes lead back from the child: one tells whether execv succeeded, the other carries the output.
 * The parent reads the start result first, then drains the output, and only then waits for the
 * child; waiting earlier could hang, because a child facing a full pipe cannot finish.
 */
#include "cardprep/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kOutputLimit = 65536;
constexpr int kExecFailed = 127;

bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    // The file type is checked as well because X_OK also succeeds for a directory that may be
    // searched.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (IsExecutableFile(name)) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current folder: the middle one of "/usr/bin::/bin"
        // gives "./name".
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call. execv does not modify
    // them, hence the const_cast, and needs the closing null pointer.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // outputPipe carries the child's output; execPipe closes at a successful
    // exec and otherwise carries the errno of the failed start.
    int outputPipe[2];
    int execPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        run.output = "pipe failed: errno " + std::to_string(errno);
        return run;
    }
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        run.output = "pipe failed: errno " + std::to_string(errno);
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return run;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        run.output = "fork failed: errno " + std::to_string(errno);
        for (int end : {outputPipe[0], outputPipe[1], execPipe[0], execPipe[1]}) ::close(end);
        return run;
    }
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Copies made by dup2 do not inherit close-on-exec, so the three standard streams survive
        // execv while the original pipe ends close.
        if (input >= 0 && ::dup2(input, STDIN_FILENO) >= 0 && ::dup2(outputPipe[1], STDOUT_FILENO) >= 0 &&
            ::dup2(outputPipe[1], STDERR_FILENO) >= 0) {
            ::execv(program.c_str(), argv.data());
        }
        // Reached only when a step above failed. errno is saved before another call can change it,
        // and _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        const int error = errno;
        (void)!::write(execPipe[1], &error, sizeof error);
        ::_exit(kExecFailed);
    }
    ::close(outputPipe[1]);
    ::close(execPipe[1]);
    // The parent has closed its own write ends by now; otherwise neither pipe would ever report
    // end of file.
    int execError = 0;
    ssize_t got = 0;
    do {
        got = ::read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(execPipe[0]);
    run.started = got == 0;
    if (!run.started) run.output = program + " could not be started: errno " + std::to_string(execError) + "\n";

    char chunk[4096];
    for (;;) {
        got = ::read(outputPipe[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Output beyond the limit is still read but dropped, so that the child can go on writing.
        // With 65000 bytes kept, a chunk of 4096 adds only 536.
        if (run.output.size() < kOutputLimit) {
            run.output.append(chunk, std::min(static_cast<size_t>(got), kOutputLimit - run.output.size()));
        }
    }
    ::close(outputPipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    // A child ended by a signal has no exit status and gets -1, so Succeeded() is false even
    // though it started.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
