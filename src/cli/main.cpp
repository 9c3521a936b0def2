// orbplayer-cli: the player's card and file functions without a window.
//
// main finds the subcommand, answers --help and --version, parses the
// arguments by the subcommand's description and runs it; wrong arguments end
// with the usage and exit code 2.
#include "OrbVersion.h"
#include "app/Language.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The order of the groups here is the order in which the program help lists the commands. main
// takes the first command whose name matches, so of two commands with the same name the one from
// the earlier group would run.
std::vector<Command> AllCommands() {
    std::vector<Command> all;
    for (auto group : {ListCommands, CardJobCommands, SnapshotCommands, PlayCommands, CardToolCommands, ExportCommands})
        for (Command& command : group()) all.push_back(std::move(command));
    return all;
}

std::string ProgramHelp(const std::vector<Command>& commands) {
    std::string text =
        "orbplayer-cli - ORBPlayer's card and file functions on the command line\n"
        "\n"
        "Usage: orbplayer-cli COMMAND [ARGUMENTS]\n"
        "       orbplayer-cli COMMAND --help     the help of one command\n"
        "       orbplayer-cli --version          the program's version\n"
        "\n"
        "Commands:\n";
    for (const Command& command : commands) {
        std::string name = "  " + command.spec.name;
        // The size already includes the two leading blanks. "  snapshot" is 10 characters and is
        // padded to 19, so the summaries line up; a name too long for the column still gets two
        // blanks behind it.
        name.resize(std::max<size_t>(name.size() + 2, 19), ' ');
        text += name + command.spec.summary + "\n";
    }
    text += kSourceHelp;
    text +=
        "CARD is the card reader's block device or a card image file. Passwords are read\n"
        "from the terminal without echo, or from standard input with --password-stdin,\n"
        "never from the command line. Commands that erase or change recordings ask for\n"
        "confirmation unless --yes is given; progress goes to standard error (a bar on a\n"
        "terminal, plain lines otherwise), results to standard output.\n"
        "\n";
    return text + kExitCodeHelp;
}

bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Words behind "--" are not options, so a "--help" that follows it does not ask for help.
        if (argument == "--") return false;
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

int RunCommand(const Command& command, const std::vector<std::string>& arguments) {
    SetCommandName(command.spec.name);
    // Help is looked for before ParsedArgs sees the arguments, so 'snapshot --help' works without
    // the options that snapshot requires.
    if (AsksForHelp(arguments)) {
        std::fputs(HelpText(command.spec).c_str(), stdout);
        return kExitOk;
    }
    // The block covers the command's run as well as the parsing, because a command can find a
    // wrong argument late: snapshot throws UsageError for a frame number only after it has opened
    // the source and knows the frame count.
    try {
        return command.run(ParsedArgs(command.spec, arguments));
    } catch (const UsageError& error) {
        Fail(error.what());
        std::fprintf(stderr, "%sTry 'orbplayer-cli %s --help' for more.\n", UsageLine(command.spec).c_str(),
                     command.spec.name.c_str());
        return kExitUsage;
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_LanguageID = UserDefaultLanguage();
    const std::vector<Command> commands = AllCommands();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // A call without arguments is a usage error, so the help goes to standard error with
    // kExitUsage. Help that was asked for goes to standard output with kExitOk.
    if (arguments.empty()) {
        std::fputs(ProgramHelp(commands).c_str(), stderr);
        return kExitUsage;
    }
    const std::string& name = arguments[0];
    // Only a lone "--version" is answered here; with more arguments it goes on to the lookup below
    // like a command name.
    if (name == "--version" && arguments.size() == 1) {
        std::printf("orbplayer-cli (ORBPlayer) %s\n", kOrbVersion);
        return kExitOk;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        // 'help snapshot' is run as 'snapshot --help'. A name that no command has falls through to
        // the general help and still ends with kExitOk.
        if (name == "help" && arguments.size() == 2) {
            for (const Command& command : commands)
                if (command.spec.name == arguments[1]) return RunCommand(command, {"--help"});
        }
        std::fputs(ProgramHelp(commands).c_str(), stdout);
        return kExitOk;
    }
    for (const Command& command : commands)
        if (command.spec.name == name) return RunCommand(command, {arguments.begin() + 1, arguments.end()});
    std::fprintf(stderr, "orbplayer-cli: unknown command '%s'\nTry 'orbplayer-cli --help' for the list of commands.\n",
                 name.c_str());
    return kExitUsage;
}
