// How the tool talks to its user: error lines and notes on standard error,
// the program's own message texts, and JSON on standard output.
//
// Every error line names the tool and the subcommand ("orbplayer-cli
// backup: ..."), says what failed and, on a second indented line, what to
// do about it. Results go to standard output; everything else (progress,
// notes, questions) goes to standard error, so --json output stays clean.
#pragma once

#include "app/StringCatalogue.h"
#include "cli/ExitCodes.h"
#include "cli/Json.h"

#include <string>

// The subcommand named in error lines.
void SetCommandName(const std::string& name);

// Writes the error (and the hint, when given, every line of it indented)
// and returns `code`.
int Fail(const std::string& what, const std::string& hint = {}, int code = kExitFailed);
// A line on standard error.
void Note(const std::string& text);

// A text of the program's string catalogue in the user's language. A card
// named by a drive letter in the text ("%c:\") is named by `cardPath`.
std::string CatalogueText(StringId id, const std::string& cardPath = {});

// The value as JSON on standard output.
void PrintJson(const Json& value);
