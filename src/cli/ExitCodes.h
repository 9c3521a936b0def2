// The exit codes of orbplayer-cli, as `orbplayer-cli --help` documents them.
#pragma once

enum ExitCode : int {
    kExitOk = 0,             // the command did what it says
    kExitFailed = 1,         // the source could not be opened, or the work failed
    kExitUsage = 2,          // wrong arguments: usage on standard error
    kExitNotConfirmed = 3,   // a destructive command was not confirmed: nothing changed
    kExitWrongPassword = 4,  // the card's password was not given or not accepted
};

// The exit-code paragraph of every help text.
inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the source could not be opened or the work failed (the message says why)\n"
    "  2  wrong arguments (the usage is shown)\n"
    "  3  a destructive command was not confirmed; nothing was changed\n"
    "  4  the card's password was missing or wrong\n";
