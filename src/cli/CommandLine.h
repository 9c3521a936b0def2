// Arguments of one orbplayer-cli subcommand: what a subcommand accepts
// (CommandSpec), the parsed result (ParsedArgs) and the help text made from
// the same description, so that --help and the parser never disagree.
//
// Syntax: options are "--name VALUE" or "--name=VALUE" (flags take no value),
// anything else is a positional argument, and "--" ends the options. An
// unknown option, a missing or an unexpected value, an option given twice or
// the wrong number of positional arguments is a UsageError; so is a value
// that the typed accessors below cannot read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Wrong arguments: the message says which argument and why. The dispatcher
// prints it with the subcommand's usage and exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string name;       // "--group"
    std::string valueName;  // "N[,M...]"; empty for a flag
    std::string help;       // one or more lines, without the leading indent
};

struct CommandSpec {
    std::string name;         // "backup"
    std::string synopsis;     // arguments after the name: "SOURCE --group N[,M...] --out DIR"
    std::string summary;      // one line for the command list
    std::string description;  // the help text's body (ends with a line break)
    size_t minPositionals = 0;
    size_t maxPositionals = 0;
    std::vector<OptionSpec> options;
};

class ParsedArgs {
public:
    ParsedArgs(const CommandSpec& spec, std::span<const std::string> arguments);

    const std::vector<std::string>& Positionals() const { return positionals_; }
    // True when the option (flag or valued) was given.
    bool Has(const std::string& option) const;
    std::optional<std::string> Value(const std::string& option) const;
    // The value of an option that must be given.
    std::string Required(const std::string& option) const;
    // An integer option in [min, max]; `fallback` when it is not given.
    int IntOr(const std::string& option, int min, int max, int fallback) const;
    int RequiredInt(const std::string& option, int min, int max) const;

private:
    const CommandSpec& spec_;
    std::vector<std::string> positionals_;
    std::map<std::string, std::string> values_;  // flags map to ""
};

// Readers of option values; `what` names the option in the UsageError.
int ParseInt(const std::string& text, int min, int max, const std::string& what);
// "3" or "1,4,5": distinct numbers in [min, max], in the order given.
std::vector<int> ParseIntList(const std::string& text, int min, int max, const std::string& what);
// "4-9" (or a single "4"): first <= last, both in [min, max].
std::pair<int, int> ParseIntRange(const std::string& text, int min, int max, const std::string& what);
// One of the given words, compared without regard to letter case; its index.
size_t ParseChoice(const std::string& text, const std::vector<std::string>& choices, const std::string& what);

// "Usage: orbplayer-cli NAME SYNOPSIS\n".
std::string UsageLine(const CommandSpec& spec);
// The full --help text of a subcommand: usage, description, options, exit codes.
std::string HelpText(const CommandSpec& spec);
