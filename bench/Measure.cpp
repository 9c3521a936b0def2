// orb-bench-measure: runs one command and writes what it cost — wall time,
// CPU time and peak resident memory — as one key=value line to a file, so
// that the command's own output stays untouched. /usr/bin/time does the
// same but is not always installed.
#include "BenchSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: orb-bench-measure RESULT_FILE COMMAND [ARGUMENTS...]\n"
    "\n"
    "Runs COMMAND and, when it has ended, writes one line to RESULT_FILE:\n"
    "  wall_s=W user_s=U sys_s=S maxrss_kib=M exit=E\n"
    "CPU times and the peak resident set come from getrusage(RUSAGE_CHILDREN):\n"
    "COMMAND's own, or the largest of the processes it waited for.\n"
    "Exits with COMMAND's exit code (128 + the signal when it was killed).\n";

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bench::Stopwatch wall;
    const pid_t child = fork();
    if (child < 0) bench::Fail(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) bench::Fail(std::string("waitpid: ") + std::strerror(errno));
    }
    const double seconds = wall.Seconds();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    FILE* out = std::fopen(argv[1], "w");
    if (!out) bench::Fail(std::string("cannot write ") + argv[1] + ": " + std::strerror(errno));
    std::fprintf(out, "wall_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kib=%ld exit=%d\n", seconds, Seconds(usage.ru_utime),
                 Seconds(usage.ru_stime), usage.ru_maxrss, exitCode);
    std::fclose(out);
    return exitCode;
}
