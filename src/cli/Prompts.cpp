#include "cli/Prompts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads one line from `stream` without its line break; no value at the end
// of input or on a read error.
std::optional<std::string> ReadLine(FILE* stream) {
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && (line.empty() || std::ferror(stream))) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The terminal settings to restore when a signal ends the program while the
// echo is off.
std::atomic<int> g_echoOffDescriptor{-1};
termios g_savedTerminal{};

extern "C" void RestoreEchoAndReraise(int signal) {
    const int fd = g_echoOffDescriptor.load();
    if (fd >= 0) ::tcsetattr(fd, TCSAFLUSH, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Switches the echo of terminal `fd` off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &g_savedTerminal) != 0) return;
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        quiet.c_lflag |= ECHONL;
        g_echoOffDescriptor = fd_;
        for (int sig : kSignals) previous_[Index(sig)] = std::signal(sig, RestoreEchoAndReraise);
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &g_savedTerminal);
        g_echoOffDescriptor = -1;
        for (int sig : kSignals) std::signal(sig, previous_[Index(sig)]);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    static size_t Index(int sig) {
        return static_cast<size_t>(std::find(std::begin(kSignals), std::end(kSignals), sig) - std::begin(kSignals));
    }

    const int fd_;
    bool active_ = false;
    void (*previous_[4])(int) = {};
};

// The terminal to ask on: standard input when it is one, otherwise the
// process's controlling terminal.
class Terminal {
public:
    Terminal() {
        if (::isatty(STDIN_FILENO) == 1) {
            stream_ = stdin;
        } else if (int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); fd >= 0) {
            stream_ = ::fdopen(fd, "r+");
            if (stream_ == nullptr) ::close(fd);
            own_ = stream_ != nullptr;
        }
    }
    ~Terminal() {
        if (own_) std::fclose(stream_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    FILE* Stream() const { return stream_; }

private:
    FILE* stream_ = nullptr;
    bool own_ = false;
};

}  // namespace

bool Confirm(const std::string& question, bool assumeYes) {
    if (assumeYes) return true;
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    auto answer = ReadLine(stdin);
    if (!answer) {
        std::fputc('\n', stderr);
        return false;
    }
    std::string word;
    for (char c : *answer)
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

std::optional<std::string> ReadPassword(const std::string& prompt, PasswordSource source, std::string& error) {
    if (source == PasswordSource::kStandardInput) {
        auto line = ReadLine(stdin);
        if (!line) error = "standard input ended before the password (" + prompt + ")";
        return line;
    }
    Terminal terminal;
    if (terminal.Stream() == nullptr) {
        error = "there is no terminal to ask for the password; give it on standard input with --password-stdin";
        return std::nullopt;
    }
    std::fprintf(stderr, "%s: ", prompt.c_str());
    std::fflush(stderr);
    std::optional<std::string> line;
    {
        EchoOff quiet(::fileno(terminal.Stream()));
        line = ReadLine(terminal.Stream());
    }
    if (!line) error = "no password was entered";
    return line;
}
