// The card preparation commands (the ToolBox's functions): info, format,
// unformat, password, verify-password, settings, timezone, firmware and
// speedtest. Each runs the engine object's card tool and waits for its
// result; the texts of the results come from the shared table
// (frontend/ResultMessages.h).
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Progress.h"
#include "cli/Prompts.h"
#include "cli/Session.h"
#include "cardprep/CDiskSystem.h"
#include "cardprep/Firmware.h"
#include "frontend/CardAccessAdvice.h"
#include "frontend/ResultMessages.h"
#include "frontend/ToolBoxModel.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Shared by format and unformat. RunFormatCommand hands the flag to the check and again to the
// format itself, so both judge an image file by the same rule.
const OptionSpec kForceImageOption{"--force-image", "",
                                   "format an image file whatever it holds (a file that is no card image is "
                                   "refused otherwise)"};

// The terminal is the default; the option switches each password the command asks for to standard
// input, so one run does not mix the two sources.
PasswordSource PasswordsFrom(const ParsedArgs& args) {
    return args.Has("--password-stdin") ? PasswordSource::kStandardInput : PasswordSource::kTerminal;
}

// The engine's progress messages (UM_ENGINE_PROGRESS) on the bar shown now.
class ToolProgress final : public MessageTarget {
public:
    // The pointer is loaded once, so the null test and the call use the same value even if Show
    // changes it in between. Messages of another kind, or those that come while no bar is shown,
    // are dropped; the payload is freed on return because it is taken by value.
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload>) override {
        if (Progress* shown = shown_.load(); shown != nullptr && message == UM_ENGINE_PROGRESS) shown->Update(value);
    }
    // Does not take ownership: the caller keeps the bar alive while it is set and calls
    // Show(nullptr) before the bar goes. The atomic lets Post run on a different thread from the
    // one that calls this.
    void Show(Progress* progress) { shown_.store(progress); }

private:
    std::atomic<Progress*> shown_{nullptr};
};

// A session whose card tools work on the card of the first argument.
struct CardToolSession {
    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse: options takes the address of progress and session is built from options, so the
    // message target exists before the session and outlives it. The atomic inside ToolProgress
    // also makes this struct impossible to copy, so that address never points into another object.
    ToolProgress progress;
    SessionOptions options{&progress};
    Session session{options};
    // The exit code of IdentifyCard, which a command returns as it is when the card was not
    // identified.
    int identified = kExitFailed;

    // A failure here is only recorded, not thrown. Each command therefore tests Ok() straight
    // after construction and returns `identified` before it uses the engine or the card.
    explicit CardToolSession(const std::string& card) { identified = session.IdentifyCard(card); }
    bool Ok() const { return identified == kExitOk; }
    PlayerEngine& Engine() { return session.Engine(); }
    // The key by which the engine's card tools are told which card to work on; Path() below serves
    // the texts shown to the user instead.
    const std::string& Drive() const { return session.Card().driveKey; }
    const std::string& Path() const { return session.Card().devicePath; }
    const std::string& Name() const { return session.SourceName(); }

    // Waits for a card tool's result.
    static CardToolResult ResultOf(const EngineTicket& ticket) { return ticket.Result<CardToolResult>(); }
    // The same with its progress shown as `label`.
    CardToolResult ResultWithProgress(const std::string& label, const std::function<EngineTicket()>& start) {
        // The bar lives only as long as this call. `start` is a function and not a ready ticket so
        // that the tool begins to run after the bar is in place; with a ticket as the argument,
        // the tool would already be running and its first progress messages would be dropped.
        Progress bar(label, 100);
        progress.Show(&bar);
        const CardToolResult result = ResultOf(start());
        // Taken off before the return, because `bar` is a local and ToolProgress would otherwise
        // keep a pointer to a destroyed object.
        progress.Show(nullptr);
        return result;
    }
    // The failure line of a card tool: the table's text (314 when it has
    // none), with the tool's own account of the cause (the step, the device
    // and the OS error); when the card's device refused access, how to get it.
    int Failure(EngineOp op, const CardToolResult& result, int code = kExitFailed) {
        // An empty cause is allowed for: the refused-access branch puts the blank line before the
        // advice only when there is a cause to separate it from. That branch comes first because
        // its advice needs the device path and it has one fixed text for whatever `op` failed.
        const std::string cause = CardToolCause(result);
        if (result.status.code == CardPrepCode::kNoPrivilege)
            return Fail(Name() + ": " + CatalogueText(kTextNoPrivilege),
                        cause + (cause.empty() ? "" : "\n\n") + CardAccessAdvice(Path()), code);
        // No message for this operation and result is a normal outcome, which is why the general
        // check-the-disk text stands in. `code` changes only the exit code, not the words.
        const std::optional<UserMessage> message = MessageForCardTool(op, result);
        const std::string text = message ? MessageText(*message, {Path()}) : CatalogueText(kTextCheckDisk, Path());
        return Fail(Name() + ": " + text, cause, code);
    }
};

// ---- info ---------------------------------------------------------------

// What info finds inside a card that opens.
struct CardInsides {
    // The counts start at 0 because they are added up or assigned later. Whether they are known at
    // all is told by the std::optional around the struct in RunInfo, so a real 0 and an unknown
    // count stay apart.
    size_t tableEntries = 0;
    int lockedEntries = 0;
    size_t gpsLogSegments = 0;
};

// Works in stages, each of which fills an optional that the output reads later: open without a
// password, open again with one if it is given, read the raw contents if the card did not open as
// a recorder card, and count the insides if it did. Both output forms use the same values, so a
// new stage belongs before the JSON branch.
int RunInfo(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const CardDevice& device = card.session.Card();
    const char* kind = device.kind == CardDevice::Kind::kImageFile ? "image file" : "block device";
    std::vector<std::string> mounts;
    for (const MountEntry& mount : DeviceCatalogue::Process().MountsOf(device)) mounts.push_back(mount.mountPoint);

    // The engine opens the card as the player does: the password check
    // first, then the card itself.
    OpenResult opened = card.Engine().OpenCard(device).Result<OpenResult>();
    // Both facts are fixed from the first try, before `opened` can be replaced by the second. A
    // card opened with the right password is thus still reported as having one.
    const bool passwordSet = opened.status == OpenStatus::kPasswordNeeded;
    const bool passwordRead = opened.step != OpenStep::kPasswordCheck;
    // Standard input is read only when the card asks for a password; on a card without one the
    // option has no effect.
    if (passwordSet && args.Has("--password-stdin")) {
        std::string error;
        auto given = ReadPassword("Password of the card", PasswordSource::kStandardInput, error);
        if (!given) return Fail(error, {}, kExitWrongPassword);
        // Replaces the first result, so the tests of `opened.step` below see how far the open with
        // the password came. Only a wrong password ends the command here; other failures go on to
        // those tests.
        opened = card.Engine().OpenCard(device, *given).Result<OpenResult>();
        if (opened.status == OpenStatus::kPasswordWrong)
            return Fail(CatalogueText(kTextWrongPassword), "the card was not opened", kExitWrongPassword);
    }
    // Whether the card was opened (its recorder format known).
    std::optional<bool> recorderFormat;
    // Three states: empty while the open stands at the password check, true when it reached the
    // list, false when it stopped somewhere between. For example, a card that passes the check but
    // fails at a later step gives false.
    if (opened.step != OpenStep::kPasswordCheck) recorderFormat = opened.step == OpenStep::kList;
    // A card that does not open as a recorder card: what it holds, if it
    // can be read at all.
    std::optional<CardContents> holds;
    std::string unreadable;
    // An empty optional also compares unequal to true, so this covers both "unknown" and "no". A
    // card with a password is left out, even after the password was given; for it `holds` stays
    // empty and the output explains the state without it.
    if (recorderFormat != true && !passwordSet) {
        const CardToolResult read = card.Engine().ReadCardContents(device.driveKey).Result<CardToolResult>();
        if (read.status.Ok()) {
            // A successful read settles the question: the card is readable but did not open as a
            // recorder card, so an empty recorderFormat becomes a definite false.
            holds = read.target.contents;
            recorderFormat = false;
        } else {
            // Kept for the end, so that everything already learned about the card is printed
            // before the command reports the failure. recorderFormat keeps the value the open gave
            // it.
            unreadable = CardToolCause(read);
        }
    }
    std::optional<CardInsides> contents;
    // Asks the engine for the entries only here, since recorderFormat is true just when the open
    // reached the list. The same condition makes `contents` the sign for "opened as a recorder
    // card" in both outputs.
    if (recorderFormat == true) {
        contents.emplace();
        const auto entries = card.Engine().CardEntries();
        contents->tableEntries = entries.size();
        for (const DirFileEntry& entry : entries) contents->lockedEntries += entry.IsLocked() ? 1 : 0;
        contents->gpsLogSegments = card.Engine().LoadCardGpsLog().Result<std::vector<GPSLOG_LIST>>().size();
    }

    if (args.Has("--json")) {
        Json::Array mountList(mounts.begin(), mounts.end());
        // Turns a count into JSON null when the card was not opened. The arguments are evaluated
        // before this runs, which is why each call below tests `contents` itself before reading
        // it; the 0 given in that case is thrown away here.
        auto known = [&](auto value) { return contents ? Json(value) : Json(); };
        PrintJson(Json::Object{
            {"card", card.Name()},
            {"device", device.devicePath},
            {"kind", kind},
            {"sectors", device.sectors},
            {"size_bytes", device.sectors * 512},
            {"vendor", device.vendor},
            {"model", device.model},
            {"mounted", mountList},
            {"password_set", passwordSet},
            {"recorder_format", recorderFormat ? Json(*recorderFormat) : Json()},
            {"contents", holds      ? Json(CardContentsName(*holds))
                         : contents ? Json("recorder card")
                                    : Json()},
            {"table_entries", known(contents ? contents->tableEntries : 0)},
            {"locked_entries", known(contents ? contents->lockedEntries : 0)},
            {"gps_log_segments", known(contents ? contents->gpsLogSegments : 0)},
        });
        // The object is printed even when the card could not be read, with null for what is
        // unknown. A script should therefore look at the exit code as well as at the output.
        return unreadable.empty() ? kExitOk : Fail("cannot read " + card.Name() + ": " + unreadable);
    }
    std::string mounted;
    // The separator goes in front of every point but the first: /a and /b give "/a, /b". With no
    // mounts the string stays empty and is shown as "no".
    for (const std::string& point : mounts) mounted += (mounted.empty() ? "" : ", ") + point;
    std::printf("card:             %s\n", card.Name().c_str());
    std::printf("device:           %s (%s)\n", device.devicePath.c_str(), kind);
    // A sector counts as 512 bytes: 4194304 sectors are 2147483648 bytes, shown as 2.00 GiB. The
    // casts make the count fit %llu and the division keep its fraction.
    std::printf("size:             %llu sectors (%.2f GiB)\n", static_cast<unsigned long long>(device.sectors),
                static_cast<double>(device.sectors) * 512 / (1024.0 * 1024 * 1024));
    // The space is added only when both parts have text, so a device that gives just one of them
    // gets no stray blank, and one that gives neither gets no model line.
    const std::string model = device.vendor + (device.vendor.empty() || device.model.empty() ? "" : " ") + device.model;
    if (!model.empty()) std::printf("model:            %s\n", model.c_str());
    std::printf("mounted:          %s\n", mounted.empty() ? "no" : mounted.c_str());
    // The order of the tests decides. A set password wins; then "none" needs an open that got past
    // the password check. If it did not, a card whose contents were still readable is no recorder
    // card, and only what is left is reported as unreadable.
    std::printf("password:         %s\n", passwordSet    ? "set"
                                          : passwordRead ? "none"
                                          : holds        ? "none (no recorder card)"
                                                         : "cannot be read");
    // The unknown state must be tested first, and `holds` before `contents`: a card with known
    // other contents has no `contents` either and would otherwise get the plain "not formatted"
    // line. That line is left for a card that got past the password check, did not reach the list
    // and has no raw contents to show.
    if (!recorderFormat) {
        std::printf("recorder format:  unknown (%s)\n",
                    passwordSet ? "give the password with --password-stdin to look inside" : "the card cannot be read");
    } else if (holds) {
        std::printf("recorder format:  no\n");
        std::printf("contents:         %s\n", CardContentsText(*holds).c_str());
    } else if (!contents) {
        std::printf("recorder format:  no (%s)\n", CatalogueText(kTextDiskNotFormatted).c_str());
    } else {
        std::printf("recorder format:  yes\n");
        std::printf("table entries:    %zu (%d locked)\n", contents->tableEntries, contents->lockedEntries);
        std::printf("GPS log segments: %zu\n", contents->gpsLogSegments);
    }
    return unreadable.empty() ? kExitOk : Fail("cannot read " + card.Name() + ": " + unreadable);
}

// ---- format and unformat ------------------------------------------------
//
// Every check that can refuse a format (size, rights, mounts, an image file
// that holds no card) runs before the question, and the question names what
// the format destroys: the card's path, its size and what it holds now (the
// same words as the ToolBox's question).

// The failure of a format of operation `op` (or of its checks).
int FormatFailure(CardToolSession& card, EngineOp op, const CardToolResult& result) {
    // Only this code gets its own text, because --force-image is the way on from it; the others go
    // through the common table. Used for the check before the question and for the format after
    // it.
    if (result.status.code == CardPrepCode::kNotACardImage)
        return Fail(card.Name() +
                        ": not formatted: this file is no card image (it holds neither the recorder's "
                        "layout, a FAT volume nor only zeros)",
                    "check the name; give --force-image to format the file anyway (all it holds is lost)");
    return card.Failure(op, result);
}

// Runs a format of `kind` on the card of the first argument after the
// checks and the question (`ask`, a catalogue text).
int RunFormatCommand(const ParsedArgs& args, FormatKind kind, StringId ask, StringId finished) {
    // Format and unformat differ only in the arguments given here. `kind` selects the operation
    // for the error texts, the progress label and the engine call, so it has to agree with the two
    // catalogue texts the caller passes.
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const bool force = args.Has("--force-image");
    const bool recorderCard = kind == FormatKind::kRecorderCard;
    const EngineOp op = recorderCard ? EngineOp::kFormatCard : EngineOp::kRemoveCardFormat;
    // Has to come before the question for a second reason: its result carries the target whose
    // line is put into the question.
    const CardToolResult checked =
        CardToolSession::ResultOf(card.Engine().CheckFormatTarget(card.Drive(), kind, force));
    if (!checked.status.Ok()) return FormatFailure(card, op, checked);
    // With --yes, Confirm gets the consent from the option. A refusal returns its own exit code,
    // so a script can tell it from a failed format, and no format has been started by then.
    if (!Confirm(CatalogueText(ask) + " (" + FormatTargetLine(checked.target) + ")", args.Has("--yes")))
        return Fail("not confirmed; the card was not changed", "give --yes to do it without the question",
                    kExitNotConfirmed);
    // The lambda holds references to locals of this function; that is enough because it runs
    // inside ResultWithProgress, before that call returns.
    const CardToolResult result = card.ResultWithProgress(recorderCard ? "format" : "unformat", [&] {
        return recorderCard ? card.Engine().FormatCard(card.Drive(), force)
                            : card.Engine().RemoveCardFormat(card.Drive(), force);
    });
    // A passed check does not replace this test: the format reports its own result, and it goes
    // through the same texts as the check.
    if (!result.status.Ok()) return FormatFailure(card, op, result);
    std::printf("%s\n", CatalogueText(finished).c_str());
    return kExitOk;
}

int RunFormat(const ParsedArgs& args) {
    return RunFormatCommand(args, FormatKind::kRecorderCard, kTextAskFormat, kTextFormatFinished);
}

// FormatKind::kPcCard makes RunFormatCommand call RemoveCardFormat instead of FormatCard.
int RunUnformat(const ParsedArgs& args) {
    return RunFormatCommand(args, FormatKind::kPcCard, kTextAskRemoveFormat, kTextRemoveFormatFinished);
}

// ---- passwords ----------------------------------------------------------

// One password from the chosen source; no value after the error was reported.
std::optional<std::string> AskPassword(const std::string& prompt, PasswordSource source) {
    // The failure line is printed here, so a caller only has to return kExitWrongPassword. A
    // password that cannot be read ends with the same exit code as a wrong one.
    std::string error;
    auto password = ReadPassword(prompt, source, error);
    if (!password) Fail(error, {}, kExitWrongPassword);
    return password;
}

int RunPassword(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const PasswordSource source = PasswordsFrom(args);
    // An empty password serves as the probe: accepted means the card has none, refused as wrong
    // means it has one. Any other result says nothing about the password, so the command stops
    // before it asks for anything.
    const CardToolResult check = CardToolSession::ResultOf(card.Engine().VerifyPassword(card.Drive(), ""));
    if (!check.status.Ok() && check.status.code != CardPrepCode::kPasswordWrong)
        return card.Failure(EngineOp::kVerifyPassword, check);
    const bool noPassword = check.status.Ok();

    std::string oldPassword;
    // Standard input has a fixed form of two lines, so the old password is read even when the card
    // has none. Without that, the input of an empty line and then "abc" would give an empty new
    // password instead of "abc". At the terminal the question is left out and oldPassword stays
    // empty.
    if (!noPassword || source == PasswordSource::kStandardInput) {
        auto given = AskPassword("Old password", source);
        if (!given) return kExitWrongPassword;
        oldPassword = *given;
    }
    auto newPassword = AskPassword("New password (empty: no password)", source);
    if (!newPassword) return kExitWrongPassword;
    // Starts as a copy, so from standard input, where no confirmation is read, the comparison
    // below holds by itself. At the terminal the second entry replaces it.
    std::string confirmation = *newPassword;
    if (source == PasswordSource::kTerminal) {
        auto again = AskPassword("Confirm new password", source);
        if (!again) return kExitWrongPassword;
        confirmation = *again;
    }
    // Catches a change from no password to no password. It comes before the comparison, so on such
    // a card "abc" with an empty confirmation asks for a new password instead of saying that the
    // two differ. On a card with a password an empty new one is let through, since that is how the
    // password is removed.
    if (noPassword && oldPassword.empty() && (newPassword->empty() || confirmation.empty()))
        return Fail(CatalogueText(kTextEnterNewPassword), "the card has no password; nothing was changed");
    // The last test before the card is written to, which is what makes "nothing was changed" true.
    if (*newPassword != confirmation) return Fail(CatalogueText(kTextPasswordsDiffer), "nothing was changed");

    const CardToolResult set =
        CardToolSession::ResultOf(card.Engine().SetPassword(card.Drive(), oldPassword, *newPassword));
    if (set.status.Ok()) {
        std::printf("%s\n", CatalogueText(kTextPasswordSettingFinished).c_str());
        return kExitOk;
    }
    // Only the exit code depends on this: a wrong or absent old password ends like other password
    // errors, the rest as a general failure. The text comes from Failure in both cases.
    const bool oldOne =
        set.status.code == CardPrepCode::kOldPasswordWrong || set.status.code == CardPrepCode::kOldPasswordMissing;
    return card.Failure(EngineOp::kSetPassword, set, oldOne ? kExitWrongPassword : kExitFailed);
}

int RunVerifyPassword(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    // The same probe with an empty password as in RunPassword. When it is accepted, the command
    // ends without asking and without reading standard input.
    CardToolResult check = CardToolSession::ResultOf(card.Engine().VerifyPassword(card.Drive(), ""));
    if (check.status.Ok()) {
        std::printf("%s has no password: every password is accepted\n", card.Name().c_str());
        return kExitOk;
    }
    // Asks only when the probe shows that there is a password. The second result overwrites
    // `check`, so the switch below judges either the given password or, if the probe failed for
    // another reason, that failure.
    if (check.status.code == CardPrepCode::kPasswordWrong) {
        auto password = AskPassword("Password", PasswordsFrom(args));
        if (!password) return kExitWrongPassword;
        check = CardToolSession::ResultOf(card.Engine().VerifyPassword(card.Drive(), *password));
    }
    switch (check.status.code) {
    case CardPrepCode::kDone:
        std::printf("password accepted\n");
        return kExitOk;
    case CardPrepCode::kPasswordWrong:
        return Fail(CatalogueText(kTextWrongPassword), {}, kExitWrongPassword);
    default:
        return card.Failure(EngineOp::kVerifyPassword, check);
    }
}

// ---- device settings and time zone --------------------------------------

int RunSettings(const ParsedArgs& args) {
    // Everything is parsed before the session is made, so a usage error ends the command before
    // any card is looked up.
    DeviceSettings settings;
    // Stores the position in the list, not the value: 720P gives 0 and VGA gives 1, and the
    // options below work alike. Reordering a list would change what is written to the card for the
    // same option.
    settings.resolutionIndex =
        static_cast<int>(ParseChoice(args.Required("--resolution"), {"720P", "VGA"}, "--resolution"));
    settings.frameRateIndex = static_cast<int>(ParseChoice(args.Required("--fps"), {"30", "15"}, "--fps"));
    settings.tvOutIndex = static_cast<int>(ParseChoice(args.Required("--tv"), {"NTSC", "PAL"}, "--tv"));
    settings.microphoneIndex = static_cast<int>(ParseChoice(args.Required("--mic"), {"on", "off"}, "--mic"));
    const std::string axes = args.Required("--gsensor");
    std::vector<int> gains;
    {
        // Splits at the commas. For "5,10,20" the pieces start at 0, 2 and 5; at the last one
        // `comma` is npos, so the length is far too large and substr cuts it at the end of the
        // text. Each piece must be a number from 1 to 20.
        size_t start = 0;
        for (;;) {
            const size_t comma = axes.find(',', start);
            gains.push_back(ParseInt(axes.substr(start, comma - start), 1, 20, "--gsensor"));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // Checked before the indexing below, so "5,10" or "1,2,3,4" is refused as a usage error. The
    // range of 1 to 20 also means that the casts to uint8_t lose nothing.
    if (gains.size() != 3) throw UsageError("--gsensor needs three sensitivities X,Y,Z (1 to 20 each)");
    settings.sensitivityX = static_cast<uint8_t>(gains[0]);
    settings.sensitivityY = static_cast<uint8_t>(gains[1]);
    settings.sensitivityZ = static_cast<uint8_t>(gains[2]);

    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const CardToolResult result = CardToolSession::ResultOf(card.Engine().WriteDeviceSettings(card.Drive(), settings));
    if (!result.status.Ok()) return card.Failure(EngineOp::kWriteDeviceSettings, result);
    std::printf("%s\n", CatalogueText(kTextDeviceSettingFinished).c_str());
    return kExitOk;
}

int RunTimezone(const ParsedArgs& args) {
    // Read before the card session, so an hour outside -12 to 12 is refused before the card is
    // looked up.
    const int hours = args.RequiredInt("--hours", -12, 12);
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const CardToolResult result = CardToolSession::ResultOf(card.Engine().WriteTimeZone(card.Drive(), hours));
    if (!result.status.Ok()) return card.Failure(EngineOp::kWriteTimeZone, result);
    // The plus sign is added by hand because %d prints only a minus: 9 gives "GMT +9", 0 gives
    // "GMT +0" and -5 gives "GMT -5".
    std::printf("%s\n%s GMT %s%d\n", CatalogueText(kTextDeviceSettingFinished).c_str(),
                CatalogueText(kTextCurrentTimeZone).c_str(), hours >= 0 ? "+" : "", hours);
    return kExitOk;
}

// ---- firmware -------------------------------------------------------------

int RunFirmware(const ParsedArgs& args) {
    // -1 marks an absent option and cannot clash with a choice, whose positions are 0 for "120"
    // and 1 for "125". The chain below turns these into the slot, so it depends on the order of
    // this list.
    const int slot =
        args.Has("--slot") ? static_cast<int>(ParseChoice(*args.Value("--slot"), {"120", "125"}, "--slot")) : -1;
    const FirmwareSlot where = slot < 0    ? FirmwareSlot::kAutomatic
                               : slot == 0 ? FirmwareSlot::kAt120MiB
                                           : FirmwareSlot::kAt125MiB;
    const std::string& file = args.Positionals()[1];
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail("cannot read the firmware file " + file, "check the file's name and rights");
    // The whole file is read into memory. The extra parentheses around the first iterator are
    // needed: without them the line would declare a function named `image` instead of a vector.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked before the card is touched (the engine checks it again).
    if (ComputeFirmwareSums(image).body == 0)
        return Fail(file + ": " + CatalogueText(kTextNotValidFile), "choose the recorder's firmware image (*.bin)");

    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    if (!Confirm(CatalogueText(kTextAskFirmwareUpload) + " (" + card.Name() + ")", args.Has("--yes")))
        return Fail("not confirmed; the card was not changed", "give --yes to upload without the question",
                    kExitNotConfirmed);
    // The image is moved into the call and must not be used after this line. No progress bar is
    // shown, as the plain ResultOf only waits for the end.
    const CardToolResult result =
        CardToolSession::ResultOf(card.Engine().UploadFirmware(card.Drive(), std::move(image), where));
    if (!result.status.Ok()) return card.Failure(EngineOp::kUploadFirmware, result);
    std::printf("%s\n", CatalogueText(kTextFirmwareUploadFinished).c_str());
    return kExitOk;
}

// ---- speed test -----------------------------------------------------------

int RunSpeedtestCommand(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const CardToolResult result =
        card.ResultWithProgress("speed test", [&] { return card.Engine().SpeedTest(card.Drive()); });
    if (!result.status.Ok()) return card.Failure(EngineOp::kSpeedTest, result);
    if (args.Has("--json")) {
        // Bytes per millisecond equal kB per second when a kB is 1000 bytes, so the write figure
        // needs no conversion: 10000 bytes in a millisecond are 10000000 bytes, or 10000 kB, in a
        // second. The casts make both values whole numbers.
        PrintJson(Json::Object{{"read_kB_per_s", static_cast<int64_t>(result.speed.readKBytesPerSecond)},
                               {"write_kB_per_s", static_cast<int64_t>(result.speed.writeBytesPerMillisecond)}});
    } else {
        std::printf("%s\n", SpeedTestMessage(result.speed).c_str());
    }
    return kExitOk;
}

// Adds the common help on CARD to each description, so the texts in the table leave it out.
// `positionals` must cover the highest index the handler reads, as the handlers use Positionals()
// without testing its size: 1 for most commands, 2 for firmware, which also reads the file name.
CommandSpec CardSpec(std::string name, std::string synopsis, std::string summary, std::string description,
                     std::vector<OptionSpec> options, size_t positionals = 1) {
    return CommandSpec{std::move(name), std::move(synopsis), std::move(summary), std::move(description) + kCardHelp,
                       positionals,     positionals,         std::move(options)};
}

}  // namespace

// Pairs each specification with its handler, and is the one way to reach the handlers from
// outside, as they sit in the unnamed namespace. An option a handler asks for has to be listed in
// its entry here under the same spelling, and the choices and ranges in the help texts repeat
// those the handlers parse, so both are changed together.
std::vector<Command> CardToolCommands() {
    return {
        Command{CardSpec("info", "CARD [--json] [--password-stdin]", "what a card is: size, password, recorder format",
                         "Tells what CARD is: its device and size, whether it is mounted, whether it has\n"
                         "a password, and whether it is in the recorder's format (then the number of\n"
                         "recording-table entries, locked entries and GPS log segments). A card with a\n"
                         "password is only looked into when the password is given with --password-stdin.\n"
                         "JSON keys: card, device, kind, sectors, size_bytes, vendor, model, mounted,\n"
                         "password_set, recorder_format, table_entries, locked_entries, gps_log_segments\n"
                         "(null where unknown).\n",
                         {kJsonOption, kPasswordStdinOption}),
                RunInfo},
        Command{CardSpec("format", "CARD [--yes] [--force-image]", "format a card for the recorder (erases it)",
                         "Formats CARD in the recorder's layout: the PC volume with this program, the\n"
                         "recorder volume with its recording table, empty slots and firmware slots, and\n"
                         "the PC's time zone. Everything on the card is erased. The card must be larger\n"
                         "than 2 GiB and must not be mounted. An image file is formatted only when it\n"
                         "holds a recorder card, a FAT volume or only zeros (a new image made with\n"
                         "truncate), unless --force-image. These checks come first; then the question\n"
                         "names the card, its size and what it holds now (unless --yes).\n",
                         {kYesOption, kForceImageOption}),
                RunFormat},
        Command{CardSpec("unformat", "CARD [--yes] [--force-image]",
                         "turn a recorder card back into a plain PC card (erases it)",
                         "Removes the recorder's format: CARD becomes one plain FAT32 volume, as a PC\n"
                         "formats it. Everything on the card is erased. The card must not be mounted; an\n"
                         "image file is formatted only as 'format' says. Asks first unless --yes.\n",
                         {kYesOption, kForceImageOption}),
                RunUnformat},
        Command{CardSpec("password", "CARD [--password-stdin]", "set, change or remove the card's password",
                         "Sets, changes or removes the password the player asks for before it opens\n"
                         "CARD. The terminal asks for the old password (only when the card has one), the\n"
                         "new one and its confirmation, without showing them. With --password-stdin,\n"
                         "standard input gives two lines: the old password (an empty line when the card\n"
                         "has none) and the new password (an empty line removes the password).\n"
                         "Passwords are never taken from the command line.\n",
                         {kPasswordStdinOption}),
                RunPassword},
        Command{CardSpec("verify-password", "CARD [--password-stdin]", "check a password against the card",
                         "Checks a password against CARD's password without opening the card. Exit code 0\n"
                         "when it is accepted (a card without password accepts every password), 4 when\n"
                         "it is wrong.\n",
                         {kPasswordStdinOption}),
                RunVerifyPassword},
        Command{
            CardSpec("settings", "CARD --resolution 720P|VGA --fps 30|15 --tv NTSC|PAL --mic on|off --gsensor X,Y,Z",
                     "write the recorder's device settings to the card",
                     "Writes the settings the recorder reads from the card when it starts: video\n"
                     "resolution, frame rate, TV-out standard, microphone and the G-sensor's\n"
                     "sensitivity per axis. All five are written together, so all are required.\n",
                     {{"--resolution", "720P|VGA", "video resolution"},
                      {"--fps", "30|15", "frames per second"},
                      {"--tv", "NTSC|PAL", "TV-out standard"},
                      {"--mic", "on|off", "sound recording"},
                      {"--gsensor", "X,Y,Z", "G-sensor sensitivity of each axis, 1 to 20"}}),
            RunSettings},
        Command{CardSpec("timezone", "CARD --hours H", "write the recorder's time zone to the card",
                         "Writes the time zone (hours from GMT, -12 to 12) the recorder uses for the\n"
                         "time stamps of its recordings.\n",
                         {{"--hours", "H", "hours from GMT, -12 to 12"}}),
                RunTimezone},
        Command{CardSpec("firmware", "CARD FILE [--slot 120|125] [--yes]", "upload recorder firmware to the card",
                         "Uploads the recorder firmware image FILE (*.bin) into one of the card's two\n"
                         "firmware slots; the recorder installs it when it next starts. The image is\n"
                         "checked first; without --slot the slot is chosen from the image. The card must\n"
                         "be in the recorder's format and not mounted. Asks first unless --yes.\n",
                         {{"--slot", "120|125", "the firmware slot at 120 MiB or at 125 MiB"}, kYesOption}, 2),
                RunFirmware},
        Command{CardSpec("speedtest", "CARD [--json]", "measure the card's read and write speed",
                         "Measures CARD's read and write speed in its last 128 MiB; what is stored\n"
                         "there is read and written back unchanged. The card must not be mounted.\n"
                         "JSON keys: read_kB_per_s, write_kB_per_s.\n",
                         {kJsonOption}),
                RunSpeedtestCommand},
    };
}
