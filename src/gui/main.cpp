// orbplayer: the player window.
#include "gui/KVPLAYDlg.h"
#include "gui/ProgramOptions.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Ctrl+C and a termination request close the window the ordinary way, so
// that playback and card jobs stop and the settings are saved: the signal
// handler only writes a byte that the window's thread reads.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// Before anything else starts: libraries that install handlers of their
// own (the sound library does) leave the program's alone.
bool CatchSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

void CloseOnSignals(CKVPLAYDlg& window) {
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        window.close();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const ProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "orbplayer: %s\n\n%s", options.error.c_str(), ProgramUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("orbplayer %s\n", ORB_VERSION);
        return 0;
    }

    const bool signalsCaught = CatchSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORBPlayer"));
    CKVPLAYDlg window;
    if (signalsCaught) CloseOnSignals(window);
    window.show();
    if (options.play) window.PlayWhenOpened();
    if (!options.files.empty())
        window.DropFiles(options.files);
    else if (options.card)
        window.OpenCardNamed(*options.card);
    else
        window.SearchCardAtStartup();
    return QApplication::exec();
}
