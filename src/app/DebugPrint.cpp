/*
 * Formats trace lines into a fixed stack buffer and writes them straight to file descriptors.
 * DebugPrint serves standard error and the log file, DebugTraceAt standard error alone. The shared
 * state is the log descriptor, where -1 means closed: printing threads read it atomically without
 * a lock, while the mutex keeps opening and closing apart.
 */
#include "app/DebugPrint.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> g_logFd{-1};
std::mutex g_openMutex;

void WriteAll(int fd, const char* text, size_t length) {
    // One write call per line: O_APPEND makes each line land whole.
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        // An error drops the rest of the line silently; a short write continues after the bytes
        // already out.
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

size_t FormatLine(char (&line)[kDebugLineLimit], const char* format, va_list args) {
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) return 0;
    // vsnprintf returns the length the full text would need: 600 for a 600-byte text, although the
    // buffer holds 511 bytes and the terminator.
    return std::min(static_cast<size_t>(n), sizeof line - 1);
}

}  // namespace

bool DebuggerChannelEnabled() {
    // The environment is read once, at the first call; later changes to it have no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("ORBPLAYER_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void DebugPrint(const char* format, ...) {
    char line[kDebugLineLimit];
    va_list args;
    va_start(args, format);
    size_t length = FormatLine(line, format, args);
    va_end(args);

    if (DebuggerChannelEnabled()) WriteAll(STDERR_FILENO, line, length);
    int fd = g_logFd.load(std::memory_order_acquire);
    if (fd >= 0) WriteAll(fd, line, length);
}

void DebugTraceAt(const char* file, int line, const char* format, ...) {
    if (!DebuggerChannelEnabled()) return;
    char text[kDebugLineLimit];
    int prefix = std::snprintf(text, sizeof text, "%s(%d): ", file, line);
    if (prefix < 0 || prefix >= static_cast<int>(sizeof text)) prefix = 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text + prefix, sizeof text - prefix, format, args);
    va_end(args);
    // The room left after the prefix is the limit: with a prefix of 20 and n = 600, min(600, 491)
    // gives a length of 511.
    size_t length = prefix + std::min(n < 0 ? 0 : n, static_cast<int>(sizeof text) - 1 - prefix);
    WriteAll(STDERR_FILENO, text, length);
}

std::string DefaultLogFilePath() {
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return (base / "orbplayer" / "debug.txt").string();
}

bool OpenLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_openMutex);
    // An open log stays in use: `path` is ignored and nothing is truncated.
    if (g_logFd.load() >= 0) return true;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // An older log file keeps its mode through O_CREAT: the log is the user's only.
    ::fchmod(fd, 0600);
    g_logFd.store(fd, std::memory_order_release);
    return true;
}

void CloseLogFile() {
    std::lock_guard<std::mutex> lock(g_openMutex);
    // Swapped out before closing, so later loads no longer see the old number; a second call finds
    // -1 and does nothing.
    int fd = g_logFd.exchange(-1);
    if (fd >= 0) ::close(fd);
}
