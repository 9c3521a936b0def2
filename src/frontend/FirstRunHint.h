// What the empty window says while no card and no recordings are open: how
// to open a card or recordings, and how to try the player on a demo card
// image made by the recorder simulator.
#pragma once

#include <filesystem>
#include <string>

// The command that makes a demo card image, for the simulator as this
// program finds it: "orbplayer-mkcard" installed beside the program, else
// the simulator of the build folder the program runs from
// (<build>/tools/mkcard/mkcard), else the installed name (the package
// orbplayer-simulator provides it).
std::string DemoCardCommand(const std::filesystem::path& programFolder);

// The hint in the current language, with the demo card command.
std::string FirstRunHint(const std::filesystem::path& programFolder);
