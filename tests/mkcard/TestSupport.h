// Helpers of the simulator tests: scratch folders, running the FFmpeg command
// line tools and cutting a slot out of a card image.
#pragma once

#include "support/ScratchDir.h"

#include "mkcard/Card.h"

#include <filesystem>
#include <string>

namespace mkcard::test {

using orb_test::ScratchDir;

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line (arguments already quoted by the caller).
CommandResult run(const std::string& commandLine);

// Single-quotes a path or argument for the shell.
std::string quoted(const std::string& text);

// Copies bytes [0, length) of slot n into a sparse file at path.
void cutSlot(Card& card, int slot, uint64_t length, const std::string& path);

}  // namespace mkcard::test
