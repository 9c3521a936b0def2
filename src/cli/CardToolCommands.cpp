// The card preparation commands (the ToolBox's functions): info, format,
// unformat, password, verify-password, settings, timezone, firmware and
// speedtest. Each reaches the card tools through the facade.
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Progress.h"
#include "cli/Prompts.h"
#include "cli/Session.h"
#include "cardprep/CDiskSystem.h"
#include "cardprep/Firmware.h"
#include "cardprep/PcVolumeTemplate.h"
#include "frontend/CardAccessAdvice.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

constexpr StringId kTextNotFormatted = 301;
constexpr StringId kTextFormatFinished = 306;
constexpr StringId kTextAskFormat = 308;
constexpr StringId kTextDeviceSettingFinished = 309;
constexpr StringId kTextAskFirmware = 311;
constexpr StringId kTextFirmwareFinished = 312;
constexpr StringId kTextNotValidFile = 313;
constexpr StringId kTextCheckDisk = 314;
constexpr StringId kTextMemoryAlloc = 315;
constexpr StringId kTextPasswordFinished = 316;
constexpr StringId kTextEnterNewPassword = 317;
constexpr StringId kTextEnterOldPassword = 318;
constexpr StringId kTextPasswordsDiffer = 319;
constexpr StringId kTextOldPasswordWrong = 320;
constexpr StringId kTextWrongPassword = 321;
constexpr StringId kTextRemoveFormatFinished = 323;
constexpr StringId kTextRemoveFormatFailed = 324;
constexpr StringId kTextAskRemoveFormat = 325;
constexpr StringId kTextUnlockCard = 328;
constexpr StringId kTextCardTooSmall = 332;
constexpr StringId kTextNoPrivilege = 357;
constexpr StringId kTextCurrentTimeZone = 134;

PasswordSource PasswordsFrom(const ParsedArgs& args) {
    return args.Has("--password-stdin") ? PasswordSource::kStandardInput : PasswordSource::kTerminal;
}

// A session whose card tools work on the card of the first argument.
struct CardToolSession {
    SessionOptions options;
    Session session{options};
    int identified = kExitFailed;

    explicit CardToolSession(const std::string& card) { identified = session.IdentifyCard(card); }
    bool Ok() const { return identified == kExitOk; }
    CDiskSystem& Tools() { return *facade::CardTools(); }
    const std::string& Drive() const { return session.Card().driveKey; }
    const std::string& Path() const { return session.Card().devicePath; }
    const std::string& Name() const { return session.SourceName(); }
    // The failure line of a card tool, with its own account of the cause
    // and, when the card's device refused access, how to get it.
    int ToolFailure(const std::string& text, int code = kExitFailed) {
        std::string why = Tools().LastMessage();
        if (Tools().AccessDenied()) why += "\n\n" + CardAccessAdvice(Path());
        return Fail(Name() + ": " + text, why, code);
    }
};

// The hint of the catalogue text 314 ("Please make sure your disk is ...").
int CheckDiskFailure(CardToolSession& card) { return card.ToolFailure(CatalogueText(kTextCheckDisk, card.Path())); }

// ---- info ---------------------------------------------------------------

// What info finds inside a card that opens.
struct CardContents {
    size_t tableEntries = 0;
    int lockedEntries = 0;
    size_t gpsLogSegments = 0;
};

int RunInfo(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const CardDevice& device = card.session.Card();
    const char* kind = device.kind == CardDevice::Kind::kImageFile ? "image file" : "block device";
    std::vector<std::string> mounts;
    for (const MountEntry& mount : DeviceCatalogue::Process().MountsOf(device)) mounts.push_back(mount.mountPoint);

    const int check = card.Tools().VerifyPassword(card.Drive(), "");
    const bool passwordSet = check == kPasswordWrong;
    std::optional<int> openCode;  // the card was opened with this result
    if (check == kCardPrepDone) {
        openCode = facade::OpenCard(card.Drive(), "");
    } else if (passwordSet && args.Has("--password-stdin")) {
        std::string error;
        auto given = ReadPassword("Password of the card", PasswordSource::kStandardInput, error);
        if (!given) return Fail(error, {}, kExitWrongPassword);
        openCode = facade::OpenCard(card.Drive(), *given);
        if (openCode == facade::kCardPasswordRefused)
            return Fail(CatalogueText(kTextWrongPassword), "the card was not opened", kExitWrongPassword);
    }
    std::optional<CardContents> contents;
    if (openCode == 0) {
        contents.emplace();
        const auto entries = card.session.Facade().CardReader().FileEntries();
        contents->tableEntries = entries.size();
        for (const DirFileEntry& entry : entries) contents->lockedEntries += entry.IsLocked() ? 1 : 0;
        contents->gpsLogSegments = facade::CardGpsLogList().size();
    }

    if (args.Has("--json")) {
        Json::Array mountList(mounts.begin(), mounts.end());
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
            {"recorder_format", openCode ? Json(*openCode == 0) : Json()},
            {"table_entries", known(contents ? contents->tableEntries : 0)},
            {"locked_entries", known(contents ? contents->lockedEntries : 0)},
            {"gps_log_segments", known(contents ? contents->gpsLogSegments : 0)},
        });
        return kExitOk;
    }
    std::string mounted;
    for (const std::string& point : mounts) mounted += (mounted.empty() ? "" : ", ") + point;
    std::printf("card:             %s\n", card.Name().c_str());
    std::printf("device:           %s (%s)\n", device.devicePath.c_str(), kind);
    std::printf("size:             %llu sectors (%.2f GiB)\n", static_cast<unsigned long long>(device.sectors),
                static_cast<double>(device.sectors) * 512 / (1024.0 * 1024 * 1024));
    const std::string model = device.vendor + (device.vendor.empty() || device.model.empty() ? "" : " ") + device.model;
    if (!model.empty()) std::printf("model:            %s\n", model.c_str());
    std::printf("mounted:          %s\n", mounted.empty() ? "no" : mounted.c_str());
    std::printf("password:         %s\n", passwordSet ? "set" : check == kCardPrepDone ? "none" : "cannot be read");
    if (!openCode) {
        std::printf("recorder format:  unknown (%s)\n",
                    passwordSet ? "give the password with --password-stdin to look inside" : "the card cannot be read");
    } else if (!contents) {
        std::printf("recorder format:  no (%s)\n", CatalogueText(kTextNotFormatted).c_str());
    } else {
        std::printf("recorder format:  yes\n");
        std::printf("table entries:    %zu (%d locked)\n", contents->tableEntries, contents->lockedEntries);
        std::printf("GPS log segments: %zu\n", contents->gpsLogSegments);
    }
    return kExitOk;
}

// ---- format and unformat ------------------------------------------------

int RunFormat(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    if (!Confirm(CatalogueText(kTextAskFormat) + " (" + card.Name() + ", all recordings are erased)",
                 args.Has("--yes")))
        return Fail("not confirmed; the card was not changed", "give --yes to format without the question",
                    kExitNotConfirmed);
    int code = 0;
    bool done = false;
    {
        Progress progress("format", 100);
        done = card.Tools().FormatCard(
            card.Drive(), BuildPcVolumeTemplate(), [&](int percent) { progress.Update(percent); }, &code);
    }
    if (!done) return card.ToolFailure(CatalogueText(code == kCardTooSmall ? kTextCardTooSmall : kTextUnlockCard));
    std::printf("%s\n", CatalogueText(kTextFormatFinished).c_str());
    return kExitOk;
}

int RunUnformat(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    if (!Confirm(CatalogueText(kTextAskRemoveFormat) + " (" + card.Name() + ")", args.Has("--yes")))
        return Fail("not confirmed; the card was not changed", "give --yes to remove the format without the question",
                    kExitNotConfirmed);
    bool done = false;
    {
        Progress progress("unformat", 100);
        done = card.Tools().RemoveCardFormat(card.Drive(), [&](int percent) { progress.Update(percent); });
    }
    if (!done) return card.ToolFailure(CatalogueText(kTextRemoveFormatFailed));
    std::printf("%s\n", CatalogueText(kTextRemoveFormatFinished).c_str());
    return kExitOk;
}

// ---- passwords ----------------------------------------------------------

// One password from the chosen source; no value after the error was reported.
std::optional<std::string> AskPassword(const std::string& prompt, PasswordSource source) {
    std::string error;
    auto password = ReadPassword(prompt, source, error);
    if (!password) Fail(error, {}, kExitWrongPassword);
    return password;
}

int RunPassword(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const PasswordSource source = PasswordsFrom(args);
    const int check = card.Tools().VerifyPassword(card.Drive(), "");
    if (check != kCardPrepDone && check != kPasswordWrong) {
        if (check == kCardTooSmall) return card.ToolFailure(CatalogueText(kTextCardTooSmall));
        if (check == kNoDriveAccess) return card.ToolFailure(CatalogueText(kTextNoPrivilege));
        return CheckDiskFailure(card);
    }
    const bool noPassword = check == kCardPrepDone;

    std::string oldPassword;
    if (!noPassword || source == PasswordSource::kStandardInput) {
        auto given = AskPassword("Old password", source);
        if (!given) return kExitWrongPassword;
        oldPassword = *given;
    }
    auto newPassword = AskPassword("New password (empty: no password)", source);
    if (!newPassword) return kExitWrongPassword;
    std::string confirmation = *newPassword;
    if (source == PasswordSource::kTerminal) {
        auto again = AskPassword("Confirm new password", source);
        if (!again) return kExitWrongPassword;
        confirmation = *again;
    }
    if (noPassword && oldPassword.empty() && (newPassword->empty() || confirmation.empty()))
        return Fail(CatalogueText(kTextEnterNewPassword), "the card has no password; nothing was changed");
    if (*newPassword != confirmation) return Fail(CatalogueText(kTextPasswordsDiffer), "nothing was changed");

    switch (card.Tools().SetPassword(card.Drive(), oldPassword, *newPassword)) {
    case kCardPrepDone:
        std::printf("%s\n", CatalogueText(kTextPasswordFinished).c_str());
        return kExitOk;
    case kPasswordWriteFailed:
        return card.ToolFailure(CatalogueText(kTextUnlockCard));
    case kOldPasswordWrong:
        return card.ToolFailure(CatalogueText(kTextOldPasswordWrong), kExitWrongPassword);
    case kOldPasswordMissing:
        return card.ToolFailure(CatalogueText(kTextEnterOldPassword), kExitWrongPassword);
    case kCardTooSmall:
        return card.ToolFailure(CatalogueText(kTextCardTooSmall));
    default:
        return CheckDiskFailure(card);
    }
}

int RunVerifyPassword(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    int code = card.Tools().VerifyPassword(card.Drive(), "");
    if (code == kCardPrepDone) {
        std::printf("%s has no password: every password is accepted\n", card.Name().c_str());
        return kExitOk;
    }
    if (code == kPasswordWrong) {
        auto password = AskPassword("Password", PasswordsFrom(args));
        if (!password) return kExitWrongPassword;
        code = card.Tools().VerifyPassword(card.Drive(), *password);
    }
    switch (code) {
    case kCardPrepDone:
        std::printf("password accepted\n");
        return kExitOk;
    case kPasswordWrong:
        return Fail(CatalogueText(kTextWrongPassword), {}, kExitWrongPassword);
    case kNoDriveAccess:
        return card.ToolFailure(CatalogueText(kTextNoPrivilege));
    case kCardTooSmall:
        return card.ToolFailure(CatalogueText(kTextCardTooSmall));
    default:
        return CheckDiskFailure(card);
    }
}

// ---- device settings and time zone --------------------------------------

int RunSettings(const ParsedArgs& args) {
    DeviceSettings settings;
    settings.resolutionIndex =
        static_cast<int>(ParseChoice(args.Required("--resolution"), {"720P", "VGA"}, "--resolution"));
    settings.frameRateIndex = static_cast<int>(ParseChoice(args.Required("--fps"), {"30", "15"}, "--fps"));
    settings.tvOutIndex = static_cast<int>(ParseChoice(args.Required("--tv"), {"NTSC", "PAL"}, "--tv"));
    settings.microphoneIndex = static_cast<int>(ParseChoice(args.Required("--mic"), {"on", "off"}, "--mic"));
    const std::string axes = args.Required("--gsensor");
    std::vector<int> gains;
    {
        size_t start = 0;
        for (;;) {
            const size_t comma = axes.find(',', start);
            gains.push_back(ParseInt(axes.substr(start, comma - start), 1, 20, "--gsensor"));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    if (gains.size() != 3) throw UsageError("--gsensor needs three sensitivities X,Y,Z (1 to 20 each)");
    settings.sensitivityX = static_cast<uint8_t>(gains[0]);
    settings.sensitivityY = static_cast<uint8_t>(gains[1]);
    settings.sensitivityZ = static_cast<uint8_t>(gains[2]);

    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const int code = card.Tools().WriteDeviceSettings(card.Drive(), settings);
    if (code == kCardTooSmall) return card.ToolFailure(CatalogueText(kTextCardTooSmall));
    if (code != kCardPrepDone) return CheckDiskFailure(card);
    std::printf("%s\n", CatalogueText(kTextDeviceSettingFinished).c_str());
    return kExitOk;
}

int RunTimezone(const ParsedArgs& args) {
    const int hours = args.RequiredInt("--hours", -12, 12);
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    const uint32_t written = card.Tools().WriteTimeZone(card.Drive(), hours);
    if (written == kTimeZoneWriteFailed) return CheckDiskFailure(card);
    std::printf("%s\n%s GMT %s%d\n", CatalogueText(kTextDeviceSettingFinished).c_str(),
                CatalogueText(kTextCurrentTimeZone).c_str(), hours >= 0 ? "+" : "", hours);
    return kExitOk;
}

// ---- firmware -------------------------------------------------------------

int RunFirmware(const ParsedArgs& args) {
    const int slot =
        args.Has("--slot") ? static_cast<int>(ParseChoice(*args.Value("--slot"), {"120", "125"}, "--slot")) : -1;
    const int slotMiB = slot < 0 ? 0 : slot == 0 ? 120 : 125;
    const std::string& file = args.Positionals()[1];
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail("cannot read the firmware file " + file, "check the file's name and rights");
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const FirmwareSums sums = ComputeFirmwareSums(image);
    if (sums.body == 0)
        return Fail(file + ": " + CatalogueText(kTextNotValidFile), "choose the recorder's firmware image (*.bin)");
    image.resize((image.size() + 511) / 512 * 512, 0);

    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    if (!Confirm(CatalogueText(kTextAskFirmware) + " (" + card.Name() + ")", args.Has("--yes")))
        return Fail("not confirmed; the card was not changed", "give --yes to upload without the question",
                    kExitNotConfirmed);
    switch (card.Tools().UploadFirmware(card.Drive(), image, sums.whole, sums.body, slotMiB)) {
    case kCardPrepDone:
        std::printf("%s\n", CatalogueText(kTextFirmwareFinished).c_str());
        return kExitOk;
    case kNotRecorderFormat:
        return card.ToolFailure(CatalogueText(kTextNotFormatted));
    case kFirmwareOutOfMemory:
        return card.ToolFailure(CatalogueText(kTextMemoryAlloc));
    case kNotFirmwareImage:
        return card.ToolFailure(CatalogueText(kTextNotValidFile));
    default:
        return CheckDiskFailure(card);
    }
}

// ---- speed test -----------------------------------------------------------

int RunSpeedtestCommand(const ParsedArgs& args) {
    CardToolSession card(args.Positionals()[0]);
    if (!card.Ok()) return card.identified;
    SpeedTestResult result;
    int code = 0;
    {
        Progress progress("speed test", 100);
        code = card.Tools().SpeedTest(
            card.Drive(), [&](int percent) { progress.Update(percent); }, &result);
    }
    if (code == kCardTooSmall) return card.ToolFailure(CatalogueText(kTextCardTooSmall));
    if (code != kCardPrepDone) return CheckDiskFailure(card);
    if (args.Has("--json")) {
        PrintJson(Json::Object{{"read_kB_per_s", static_cast<int64_t>(result.readKBytesPerSecond)},
                               {"write_kB_per_s", static_cast<int64_t>(result.writeBytesPerMillisecond)}});
    } else {
        std::printf("%s\n", SpeedTestMessage(result).c_str());
    }
    return kExitOk;
}

CommandSpec CardSpec(std::string name, std::string synopsis, std::string summary, std::string description,
                     std::vector<OptionSpec> options, size_t positionals = 1) {
    return CommandSpec{std::move(name), std::move(synopsis), std::move(summary), std::move(description) + kCardHelp,
                       positionals,     positionals,         std::move(options)};
}

}  // namespace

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
        Command{CardSpec("format", "CARD [--yes]", "format a card for the recorder (erases it)",
                         "Formats CARD in the recorder's layout: the PC volume with this program, the\n"
                         "recorder volume with its recording table, empty slots and firmware slots, and\n"
                         "the PC's time zone. Everything on the card is erased. Asks first unless --yes.\n"
                         "The card must be larger than 2 GiB and must not be mounted.\n",
                         {kYesOption}),
                RunFormat},
        Command{CardSpec("unformat", "CARD [--yes]", "turn a recorder card back into a plain PC card (erases it)",
                         "Removes the recorder's format: CARD becomes one plain FAT32 volume, as a PC\n"
                         "formats it. Everything on the card is erased. Asks first unless --yes. The card\n"
                         "must not be mounted.\n",
                         {kYesOption}),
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
