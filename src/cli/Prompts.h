// Questions to the user: confirmations of destructive commands and
// passwords.
//
// Questions go to standard error, answers come from standard input. A
// confirmation is given only by the answer "y" or "yes" (any letter case);
// an empty answer, any other answer, an end of input or a closed standard
// input refuse, so a script without --yes never changes a card by accident.
//
// Passwords are never taken from the command line (where other users and the
// shell history would see them): either the terminal asks for them with its
// echo switched off, or with --password-stdin each password is one line of
// standard input. The echo comes back when the line has been read, also
// when the program is interrupted while it waits.
#pragma once

#include <optional>
#include <string>

// True when the user answered yes, or at once when `assumeYes` (--yes).
bool Confirm(const std::string& question, bool assumeYes);

enum class PasswordSource { kTerminal, kStandardInput };

// One password. From the terminal: `prompt` is shown and the line is read
// without echo. From standard input: the next line, without its line break.
// No value when there is no terminal to ask on, or the input has ended;
// `error` then says what to do.
std::optional<std::string> ReadPassword(const std::string& prompt, PasswordSource source, std::string& error);
