/*
 * Turns the program's arguments into a ProgramOptions in one pass from left to right, and supplies
 * the help text. The first mistake fills the error field and ends the pass, leaving what was read
 * before it in place, so a caller has to look at error before using the rest. Asking for help or
 * the version only sets a flag, and the pass goes on.
 */
#include "gui/ProgramOptions.h"

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    bool namesOnly = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // The test for empty guards argument[0]; an empty argument counts as a file name. After
        // "--" everything does, so "-- -a.avi" opens "-a.avi". A lone "-" is no file name and ends
        // as an unknown option.
        if (namesOnly || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
        } else if (argument == "--") {
            namesOnly = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--play") {
            options.play = true;
        } else if (argument == "--card" || argument.starts_with("--card=")) {
            // "--card" has 6 characters, so anything longer is the joined form: "--card=a.img"
            // gives "a.img" from position 7.
            const bool joined = argument.size() > 6;
            if (!joined && at + 1 >= arguments.size()) {
                options.error = "--card needs a card image or a card reader's device";
                return options;
            }
            if (options.card) {
                options.error = "--card is given twice";
                return options;
            }
            // The separate form takes the next argument whatever it looks like, and ++at keeps it
            // from being read again as a file. The test above made sure that it exists.
            options.card = joined ? argument.substr(7) : arguments[++at];
        } else {
            options.error = "unknown option " + argument;
            return options;
        }
    }
    return options;
}

std::string ProgramUsage() {
    return "Usage: orbplayer [--card IMAGE_OR_DEVICE] [--play] [FILE.avi|FOLDER ...]\n"
           "\n"
           "Plays the recordings of a car video recorder's SD card, of a card image or of\n"
           "AVI files copied from the card.\n"
           "\n"
           "  --card IMAGE_OR_DEVICE  open this card: a card image file (such as one made by\n"
           "                          mkcard) or a card reader's device (/dev/mmcblk0)\n"
           "  FILE.avi ... | FOLDER   open these recordings, as when they are dropped on the\n"
           "                          window; one name that is neither (a card image opened\n"
           "                          from the file manager) opens as a card, as --card does\n"
           "  --play                  start playing once the recordings are open\n"
           "  --help                  show this text\n"
           "  --version               show the program's version\n"
           "\n"
           "Without a source, the player opens the first card present that has no\n"
           "password. Keys: Space play/pause, Left/Right 5 s back/forward, F full screen,\n"
           "Esc leave full screen, Up/Down volume.\n";
}
