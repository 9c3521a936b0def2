/*
 * Puts together one text from catalogue strings, with paragraphs parted by blank lines and
 * commands indented beneath them. The overload that takes only a path looks up the facts first;
 * the other decides from its arguments alone. An image file gets a single paragraph, while a
 * device gets the general one followed by whichever remedies apply.
 */
#include "frontend/CardAccessAdvice.h"

#include "app/StringCatalogue.h"
#include "frontend/ResultMessages.h"

namespace {

// A word for the shell: as it is when it holds nothing the shell would read
// differently, else in single quotes.
std::string ShellWord(const std::string& word) {
    // An empty word counts as not plain: unquoted it would vanish from the command and shift the
    // arguments after it.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-./+:@%,") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds \' and
    // opens them again: a'b becomes 'a'\''b'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Text(StringId id, const std::string& cardPath, const std::string& argument = {}) {
    return FormatMessageText(LoadLangString(id), {cardPath, argument});
}

// A command line set off under the text it belongs to.
std::string Command(const std::string& line) { return "\n    " + line; }

}  // namespace

std::string CardAccessAdvice(const std::string& cardPath, const CardAccessFacts& access) {
    if (cardPath.empty()) return {};
    if (!access.blockDevice) return Text(kTextNoImageAccess, cardPath);

    std::string advice = Text(kTextNoCardAccess, cardPath);
    // Both group paragraphs need this; inGroupAtLogin then picks at most one of them.
    const bool groupHelps = access.groupMayWrite && !access.group.empty() && access.group != "root";
    if (groupHelps && access.inGroupAtLogin && !access.inGroupNow)
        advice += "\n\n" + Text(kTextLoginAgain, cardPath, access.group);
    // An installed rule wins even when a rule file is also found; with neither, no paragraph is
    // added.
    if (access.ruleInstalled) {
        advice += "\n\n" + Text(kTextReinsertCard, cardPath);
    } else if (!access.rule.empty()) {
        advice += "\n\n" + Text(kTextInstallReaderRule, cardPath) +
                  Command("sudo cp " + ShellWord(access.rule.string()) +
                          " /etc/udev/rules.d/ && sudo udevadm control --reload && "
                          "sudo udevadm trigger --subsystem-match=block");
    }
    if (groupHelps && !access.inGroupAtLogin && !access.user.empty())
        advice += "\n\n" + Text(kTextJoinDiskGroup, cardPath, access.group) +
                  Command("sudo usermod -aG " + ShellWord(access.group) + " " + ShellWord(access.user));
    return advice;
}

std::string CardAccessAdvice(const std::string& cardPath) {
    if (cardPath.empty()) return {};
    return CardAccessAdvice(cardPath, InspectCardAccess(cardPath));
}
