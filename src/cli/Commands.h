// The subcommands of orbplayer-cli, grouped by module. Each group's file
// describes its subcommands (CommandSpec: synopsis, help, options) next to
// the code that runs them; main.cpp dispatches.
#pragma once

#include "cli/CommandLine.h"

#include <functional>
#include <vector>

struct Command {
    CommandSpec spec;
    // Runs the subcommand with its parsed arguments; the exit code. May throw
    // UsageError for values it reads itself.
    std::function<int(const ParsedArgs&)> run;
};

std::vector<Command> ListCommands();      // list (ListCommand.cpp)
std::vector<Command> CardJobCommands();   // backup, kml, gpslog-kml, repair, delete, unlock (CardJobCommands.cpp)
std::vector<Command> SnapshotCommands();  // snapshot (SnapshotCommand.cpp)
std::vector<Command> PlayCommands();      // play (PlayCommand.cpp)
std::vector<Command> CardToolCommands();  // info, format, unformat, password, verify-password,
                                          // settings, timezone, firmware, speedtest (CardToolCommands.cpp)
std::vector<Command> ExportCommands();    // cards, export, gpx, gpslog-gpx, gsensor (ExportCommands.cpp)

// Options shared by several subcommands.
inline const OptionSpec kJsonOption{"--json", "", "write the result as JSON on standard output"};
inline const OptionSpec kYesOption{"--yes", "", "do not ask for confirmation"};
inline const OptionSpec kPasswordStdinOption{"--password-stdin", "",
                                             "read the card's password from standard input\n"
                                             "(else the terminal asks, when the card has one)"};

// The help paragraphs that say what SOURCE and CARD may be (each starts
// with an empty line, to follow a description).
inline constexpr const char* kSourceHelp =
    "\nSOURCE is a card (the card reader's block device, e.g. /dev/mmcblk0, or a\n"
    "card image file), a folder of AVI files, or one or more AVI files.\n";
inline constexpr const char* kCardHelp =
    "\nCARD is the card reader's block device (e.g. /dev/mmcblk0) or a card image file.\n";
