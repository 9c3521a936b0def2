// The advice that follows the "No Privilege" message: which ways to get
// access to a card are offered for which facts, the commands with them, the
// language, and the message texts that carry it.
#include "frontend/CardAccessAdvice.h"

#include "app/Language.h"
#include "frontend/ModelTestTables.h"
#include "frontend/ResultMessages.h"

#include <gtest/gtest.h>

using model_test::ScopedLanguage;

namespace {

// Every expected advice for a card reader starts with this sentence. The paragraphs below each
// begin with a blank line of their own, so a case builds its full text by plain concatenation, in
// the order the advice must print them.
constexpr const char* kDenied = "Your user account has no right to read and write /dev/sdb.";
constexpr const char* kRule =
    "\n\nTo give the user signed in at this computer access to SD card readers, install the card reader rule that "
    "comes with ORBPlayer (once, as administrator):\n"
    "    sudo cp /usr/share/orbplayer/70-orbplayer-card-readers.rules /etc/udev/rules.d/ && sudo udevadm control "
    "--reload && sudo udevadm trigger --subsystem-match=block";
constexpr const char* kGroup =
    "\n\nTo give your account access to every disk of this computer, add it to the group \"disk\", then log out and "
    "log in again:\n"
    "    sudo usermod -aG disk anna";
constexpr const char* kLoginAgain =
    "\n\nYour account was added to the group \"disk\" after this session began: log out and log in again.";
constexpr const char* kReinsert =
    "\n\nThe card reader rule is installed: take the card or the card reader out and put it back in.";

// A Debian card reader (root:disk, 0660) for the user anna, who is not in
// the group, with the rule shipped in /usr/share/orbplayer.
CardAccessFacts Reader() {
    // The membership flags and ruleInstalled stay at their defaults, which stand for a user
    // outside the group and a rule not yet installed. Each case copies these facts and changes
    // just what it is about.
    CardAccessFacts facts;
    facts.blockDevice = true;
    facts.group = "disk";
    facts.groupMayWrite = true;
    facts.user = "anna";
    facts.rule = "/usr/share/orbplayer/70-orbplayer-card-readers.rules";
    return facts;
}

}  // namespace

TEST(CardAccessAdvice, OffersWhatHelpsThisUserWithThisDevice) {
    // The expected texts are English literals, so the language has to be set before the first
    // advice is built.
    const ScopedLanguage english(kLangEnglish);
    struct Case {
        const char* what;
        CardAccessFacts facts;
        std::string advice;
    };
    std::vector<Case> cases;
    cases.push_back({"a reader the user may not use", Reader(), std::string(kDenied) + kRule + kGroup});
    CardAccessFacts noRule = Reader();
    // Without a rule file there is nothing to copy, so the whole rule paragraph goes and the group
    // is the one way left.
    noRule.rule.clear();
    cases.push_back({"the program runs from its build folder", noRule, std::string(kDenied) + kGroup});
    CardAccessFacts installed = Reader();
    // The path of the rule is still set here: ruleInstalled takes precedence and turns the copy
    // command into the hint to reinsert the card, while the group is still offered.
    installed.ruleInstalled = true;
    cases.push_back({"the rule is installed", installed, std::string(kDenied) + kReinsert + kGroup});
    CardAccessFacts joined = Reader();
    // Joining again would change nothing, so the login hint replaces the usermod command. It also
    // moves ahead of the rule, whereas the group paragraph comes after it.
    joined.inGroupAtLogin = true;
    cases.push_back({"joined the group, not yet logged in again", joined, std::string(kDenied) + kLoginAgain + kRule});
    // Copied from joined, so both membership flags are true. Membership in the running session
    // silences the login hint as well as the group command, and the rule alone remains.
    CardAccessFacts member = joined;
    member.inGroupNow = true;
    cases.push_back({"already in the group", member, std::string(kDenied) + kRule});
    CardAccessFacts rootOnly = Reader();
    rootOnly.group = "root";
    rootOnly.groupMayWrite = false;
    cases.push_back({"a device of root alone", rootOnly, std::string(kDenied) + kRule});
    CardAccessFacts closedGroup = Reader();
    // The group is still "disk", unlike in the case before, which shows that missing write rights
    // alone are enough to drop the group advice: joining would not open the device.
    closedGroup.groupMayWrite = false;
    cases.push_back({"a group without write rights", closedGroup, std::string(kDenied) + kRule});
    // Default facts choose the wording for an image file. The loop passes /dev/sdb here too, so
    // the choice comes from the facts and not from the look of the path.
    CardAccessFacts image;
    cases.push_back({"a card image file", image,
                     "Your user account has no right to read and write the card image /dev/sdb: check the file's "
                     "permissions, or open a copy of your own."});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole string is compared, so an extra paragraph, a changed order or a missing blank
        // line fails the case.
        EXPECT_EQ(CardAccessAdvice("/dev/sdb", c.facts), c.advice);
    }
    // With no device to name there is no advice at all, however complete the facts are.
    EXPECT_EQ(CardAccessAdvice("", Reader()), "");
}

TEST(CardAccessAdvice, CommandsQuoteWhatTheShellWouldSplit) {
    const ScopedLanguage english(kLangEnglish);
    CardAccessFacts facts = Reader();
    // The space would make cp see two source files, so the path must come out in single quotes.
    // The plain path in the first test stays unquoted.
    facts.rule = "/home/anna/ORB Player/share/orbplayer/70-orbplayer-card-readers.rules";
    facts.user = "o'neil";
    const std::string advice = CardAccessAdvice("/dev/sdb", facts);
    EXPECT_NE(advice.find("sudo cp '/home/anna/ORB Player/share/orbplayer/70-orbplayer-card-readers.rules' "
                          "/etc/udev/rules.d/"),
              std::string::npos)
        << advice;
    // A single quote cannot be escaped inside single quotes, so the quoting closes, adds an
    // escaped quote and opens again: o'neil becomes 'o'\''neil'.
    EXPECT_NE(advice.find("sudo usermod -aG disk 'o'\\''neil'"), std::string::npos) << advice;
}

TEST(CardAccessAdvice, SpeaksTheCurrentLanguage) {
    const ScopedLanguage german(0x0407);
    const std::string advice = CardAccessAdvice("/dev/sdb", Reader());
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check.
    EXPECT_EQ(advice.rfind("Ihr Benutzerkonto hat kein Recht, /dev/sdb zu lesen und zu beschreiben.", 0), 0u) << advice;
    EXPECT_NE(advice.find("Gruppe „disk“"), std::string::npos) << advice;
    // The command must stay the same in every language, on an indented line of its own, because it
    // is meant to be typed as it stands.
    EXPECT_NE(advice.find("\n    sudo usermod -aG disk anna"), std::string::npos) << advice;
}

// The "No Privilege" message says how to get access to the card it names;
// other messages carry no advice.
TEST(CardAccessAdvice, FollowsTheNoPrivilegeMessage) {
    const ScopedLanguage english(kLangEnglish);
    const UserMessage noPrivilege = *MessageForResult(ResultSource::kCardOpen, -8);
    const std::string image = "/nonexistent/card.img";
    // The parts come in the order message, cause, advice, with a blank line between them. The
    // image does not exist, and the advice for it equals the one for default facts.
    EXPECT_EQ(MessageText(noPrivilege, {image, {}, "cannot open " + image + ": Permission denied"}),
              "No Privilege, Request Administrator Privilege!!!\n\ncannot open " + image + ": Permission denied\n\n" +
                  CardAccessAdvice(image, CardAccessFacts{}));
    // Without a path the advice is empty, and no blank lines may trail the message.
    EXPECT_EQ(MessageText(noPrivilege), "No Privilege, Request Administrator Privilege!!!");
    EXPECT_EQ(MessageText(*MessageForResult(ResultSource::kCardOpen, -2), {image}),
              "Please make sure your disk is " + image + " .");
}
