// The tool's arguments as a user meets them: help texts, usage errors and
// their exit codes.
#include "OrbVersion.h"
#include "cli/CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace {

// Checks what the two programs print for help, version and wrong arguments, and on which stream.
// Texts asked for go to standard output with exit code 0; complaints go to the error output with
// exit code 2 and leave standard output empty. The help tests walk through this list, so a command
// added to the tool is covered by them once its name stands here.
const std::vector<std::string> kCommands = {
    "list", "backup", "kml",      "gpslog-kml", "repair",          "delete",   "unlock",   "snapshot", "play",
    "info", "format", "unformat", "password",   "verify-password", "settings", "timezone", "firmware", "speedtest"};

TEST(CliUsage, ProgramHelpListsEveryCommandAndTheExitCodes) {
    const RunResult help = Cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The line break and blanks around the name tie it to its own entry. Without them "password"
    // would be found inside "verify-password", and "kml" inside "gpslog-kml".
    for (const std::string& command : kCommands)
        EXPECT_NE(help.out.find("\n  " + command + " "), std::string::npos) << command;
    for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  "})
        EXPECT_NE(help.out.find(code), std::string::npos);

    // Calling the tool without arguments is an error, unlike --help, so the usage goes to the
    // error output.
    const RunResult bare = Cli({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_NE(bare.err.find("Usage: orbplayer-cli COMMAND"), std::string::npos);
}

TEST(CliUsage, BothProgramsTellTheProjectVersion) {
    // With an empty version string the exact comparisons below could pass although no version was
    // printed.
    ASSERT_STRNE(kOrbVersion, "");
    const RunResult cli = Cli({"--version"});
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(cli.out, std::string("orbplayer-cli (ORBPlayer) ") + kOrbVersion + "\n");
    const RunResult mkcard = RunProgram(MkcardProgram(), {"--version"});
    EXPECT_EQ(mkcard.exitCode, 0) << mkcard.err;
    EXPECT_EQ(mkcard.out, std::string("mkcard (ORBPlayer) ") + kOrbVersion + "\n");
    EXPECT_NE(Cli({"--help"}).out.find("--version"), std::string::npos);
    EXPECT_NE(RunProgram(MkcardProgram(), {"--help"}).out.find("--version"), std::string::npos);
}

TEST(CliUsage, EveryCommandHasItsOwnHelp) {
    for (const std::string& command : kCommands) {
        const RunResult help = Cli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        // Searching backwards from position 0 can match only at the very start, so the usage must
        // be the first thing printed.
        EXPECT_EQ(help.out.rfind("Usage: orbplayer-cli " + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("Exit codes:"), std::string::npos) << command;
        EXPECT_NE(help.out.find("--help"), std::string::npos) << command;
    }
    // The same text however it is asked for, and before any other check.
    const std::string backup = Cli({"backup", "--help"}).out;
    EXPECT_EQ(Cli({"help", "backup"}).out, backup);
    // The help option wins even after a file that does not exist and an unknown option.
    EXPECT_EQ(Cli({"backup", "missing.img", "--bogus", "-h"}).out, backup);
}

TEST(CliUsage, WrongArgumentsGiveExitCodeTwoAndTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // The test creates none of the files named here, so these messages have to come from checking
    // the arguments before a file is opened. Several values lie just outside their range: speed 9,
    // 13 hours, slot 121. The last entry shows that a password on the command line is refused as a
    // surplus argument.
    const std::vector<Case> cases = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"list"}, "missing arguments"},
        {{"list", "a.img", "--colour"}, "unknown option --colour"},
        {{"info", "a.img", "b.img"}, "unexpected argument b.img"},
        {{"play", "a.img"}, "--headless"},
        {{"play", "a.img", "--headless", "--speed", "9"}, "--speed: 9 is outside 0 to 8"},
        {{"play", "a.img", "--headless", "--speed"}, "--speed needs a value"},
        {{"play", "a.img", "--headless", "--seconds", "two"}, "not a whole number"},
        {{"timezone", "a.img"}, "--hours H is required"},
        {{"timezone", "a.img", "--hours", "13"}, "outside -12 to 12"},
        {{"timezone", "a.img", "--hours=1", "--hours=2"}, "given twice"},
        {{"format", "a.img", "--yes=no"}, "--yes takes no value"},
        {{"settings", "a.img", "--resolution", "XGA", "--fps", "30", "--tv", "PAL", "--mic", "on", "--gsensor",
          "1,1,1"},
         "'XGA' is not one of 720P, VGA"},
        {{"settings", "a.img", "--resolution", "VGA", "--fps", "30", "--tv", "PAL", "--mic", "on", "--gsensor", "1,1"},
         "three sensitivities"},
        {{"firmware", "a.img", "fw.bin", "--slot", "121"}, "not one of 120, 125"},
        {{"password", "a.img", "secret"}, "unexpected argument secret"},
    };
    for (const Case& c : cases) {
        const RunResult run = Cli(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments[0] << " " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // An unknown command has no usage of its own to show; the known ones must show theirs, not
        // the general one.
        if (c.arguments[0] != "frobnicate") {
            EXPECT_NE(run.err.find("Usage: orbplayer-cli " + c.arguments[0]), std::string::npos) << run.err;
        }
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

}  // namespace
