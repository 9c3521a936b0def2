// The command line of the player program:
//   orbplayer [--card IMAGE_OR_DEVICE] [--play] [FILE.avi|FOLDER ...]
// --card names a card (a card image file, registered as a card, or a card
// reader's device) to open at start; files and folders open as a drop of
// them does; --play starts playing once the source is open. Without a
// source the program looks for a card that needs no password, as it does
// every time it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
    std::optional<std::string> card;
    std::vector<std::string> files;
    bool play = false;
    bool help = false;
    bool version = false;
    std::string error;  // a wrong command line: what is wrong
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);

// The --help text.
std::string ProgramUsage();
