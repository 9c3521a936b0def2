// orbplayer: the player window.
#include "gui/KVPLAYDlg.h"
#include "gui/ProgramOptions.h"

#include <QApplication>

#include <cstdio>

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

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORBPlayer"));
    CKVPLAYDlg window;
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
