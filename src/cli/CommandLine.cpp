/*
 * Turns the raw arguments of one subcommand into checked values, and prints help from the same
 * specification. The ParsedArgs constructor sorts arguments into positionals and a map of option
 * texts, and checks only the syntax and the number of positionals. Numbers and ranges are read
 * later, when a command asks for them through IntOr, RequiredInt or the Parse functions. Wrong
 * input at either stage surfaces as a UsageError, so a bad number shows up only once the command
 * reads that option.
 */
#include "cli/CommandLine.h"

#include "cli/ExitCodes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace {

// The result points into spec.options, so it is valid only as long as the specification is;
// nullptr means the name is not listed.
const OptionSpec* FindOption(const CommandSpec& spec, const std::string& name) {
    for (const OptionSpec& option : spec.options)
        if (option.name == name) return &option;
    return nullptr;
}

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Indents every line of `text` by `indent` blanks after the first one.
std::string IndentFollowingLines(const std::string& text, size_t indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

}  // namespace

// Only a reference to the specification is kept, because Required looks up the value name for its
// message later; the CommandSpec must outlive this object.
ParsedArgs::ParsedArgs(const CommandSpec& spec, std::span<const std::string> arguments) : spec_(spec) {
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is shorter than two characters and so counts as positional, as does
        // everything after "--".
        if (optionsEnded || argument.size() < 2 || argument.compare(0, 1, "-") != 0) {
            positionals_.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The first equals sign splits name and value, so "--out=a=b" gives "--out" and "a=b".
        // Without one, substr(0, npos) yields the whole argument.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionSpec* option = FindOption(spec, name);
        if (option == nullptr) throw UsageError("unknown option " + name);
        if (values_.count(name) != 0) throw UsageError(name + " is given twice");
        if (option->valueName.empty()) {
            if (equals != std::string::npos) throw UsageError(name + " takes no value");
            values_[name] = "";
        } else if (equals != std::string::npos) {
            values_[name] = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as it stands, even when it begins with a dash, and the
            // increment keeps the loop from reading it again.
            values_[name] = arguments[++i];
        } else {
            throw UsageError(name + " needs a value (" + option->valueName + ")");
        }
    }
    if (positionals_.size() < spec.minPositionals) throw UsageError("missing arguments");
    if (positionals_.size() > spec.maxPositionals)
        throw UsageError("unexpected argument " + positionals_[spec.maxPositionals]);
}

bool ParsedArgs::Has(const std::string& option) const { return values_.count(option) != 0; }

std::optional<std::string> ParsedArgs::Value(const std::string& option) const {
    auto found = values_.find(option);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::string ParsedArgs::Required(const std::string& option) const {
    auto value = Value(option);
    if (!value) {
        const OptionSpec* spec = FindOption(spec_, option);
        throw UsageError(option + " " + (spec ? spec->valueName : std::string()) + " is required");
    }
    // "--out=" passes the constructor with an empty value, so emptiness is refused here.
    if (value->empty()) throw UsageError(option + " needs a value");
    return *value;
}

int ParsedArgs::IntOr(const std::string& option, int min, int max, int fallback) const {
    auto value = Value(option);
    // The fallback is not checked against the range, so a caller can pass one outside it to mean
    // "not given".
    return value ? ParseInt(*value, min, max, option) : fallback;
}

int ParsedArgs::RequiredInt(const std::string& option, int min, int max) const {
    return ParseInt(Required(option), min, max, option);
}

int ParseInt(const std::string& text, int min, int max, const std::string& what) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks and takes no plus sign. "12x" stops before the end, and a number
    // too large for int sets an error, so both get this message.
    if (text.empty() || error != std::errc() || stop != end)
        throw UsageError(what + ": '" + text + "' is not a whole number");
    if (value < min || value > max)
        throw UsageError(what + ": " + text + " is outside " + std::to_string(min) + " to " + std::to_string(max));
    return value;
}

std::vector<int> ParseIntList(const std::string& text, int min, int max, const std::string& what) {
    std::vector<int> values;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const int value = ParseInt(item, min, max, what);
        if (std::find(values.begin(), values.end(), value) != values.end())
            throw UsageError(what + ": " + item + " is given twice");
        values.push_back(value);
    }
    // getline delivers no empty item after a final comma, so "1,2," has to be caught here, whereas
    // "1,,2" already fails in ParseInt. Testing values first keeps back() away from an empty text.
    if (values.empty() || text.back() == ',') throw UsageError(what + ": '" + text + "' is not a list of numbers");
    return values;
}

std::pair<int, int> ParseIntRange(const std::string& text, int min, int max, const std::string& what) {
    // The first dash is the separator, so a negative lower bound cannot be written: "-5" leaves an
    // empty first half, which ParseInt refuses.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        const int only = ParseInt(text, min, max, what);
        return {only, only};
    }
    const int first = ParseInt(text.substr(0, dash), min, max, what);
    const int last = ParseInt(text.substr(dash + 1), min, max, what);
    if (first > last) throw UsageError(what + ": the range " + text + " runs backwards");
    return {first, last};
}

size_t ParseChoice(const std::string& text, const std::vector<std::string>& choices, const std::string& what) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (Lower(text) == Lower(choices[i])) return i;
    std::string list;
    for (const std::string& choice : choices) list += (list.empty() ? "" : ", ") + choice;
    throw UsageError(what + ": '" + text + "' is not one of " + list);
}

std::string UsageLine(const CommandSpec& spec) {
    return "Usage: orbplayer-cli " + spec.name + (spec.synopsis.empty() ? "" : " " + spec.synopsis) + "\n";
}

std::string HelpText(const CommandSpec& spec) {
    std::string text = UsageLine(spec) + "\n" + spec.description;
    text += "\nOptions:\n";
    constexpr size_t kColumn = 26;
    auto addOption = [&](const std::string& left, const std::string& help) {
        std::string line = "  " + left;
        // "  --group N[,M...]" is 18 characters long and gets 8 blanks; a left part of 26 or more
        // puts its help on the next line.
        line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : "\n" + std::string(kColumn, ' ');
        text += line + IndentFollowingLines(help, kColumn) + "\n";
    };
    for (const OptionSpec& option : spec.options)
        addOption(option.name + (option.valueName.empty() ? "" : " " + option.valueName), option.help);
    addOption("--help", "show this text");
    return text + "\n" + kExitCodeHelp;
}
