/*
 * Holds the fixed data and the decisions of the ToolBox dialog, with no window code. One static
 * table gives each control's place, text and first visibility, and lookups hand out views into it.
 * Other functions turn a running worker into the controls to disable, a stored time zone into
 * label text, and password entries into a message or a go-ahead. For a format, the target text and
 * question come first, then FormatRefusal or FormatOutcome turns the card tool's result into a
 * notice. Nothing here keeps state between calls.
 */
#include "frontend/ToolBoxModel.h"

#include <algorithm>
#include <cstdio>

namespace {

using Kind = ToolBoxControlKind;
using namespace toolbox_ctl;

constexpr LayoutRect Pixels(int x, int y, int width, int height) { return LayoutRect::FromSize(x, y, width, height); }

const std::vector<ToolBoxControl>& Controls() {
    // Built on the first call and never changed, so spans and pointers into it stay valid while
    // the program runs. Rows in dialog units scale by 1.5 across and 1.625 down: x 234 becomes 351
    // pixels and a height of 16 becomes 26. The firmware-slot group at y 277 therefore lands near
    // pixel 450, well under the 290-pixel window.
    static const std::vector<ToolBoxControl> controls = {
        // The card's format and firmware.
        {kFormatGroup, Kind::kGroup, kTextFormatAndFirmwareGroup, DialogUnitRect(6, 3, 224, 92), true},
        {kDrives, Kind::kDropDown, 0, DialogUnitRect(10, 17, 215, 13), true},
        {kFormat, Kind::kButton, kTextFormatCard, DialogUnitRect(9, 35, 215, 16), true},
        {kRemoveFormat, Kind::kButton, kTextRemoveCardFormat, DialogUnitRect(9, 55, 215, 16), true},
        {kFirmwareUpload, Kind::kButton, kTextFirmwareUpload, DialogUnitRect(9, 75, 215, 16), true},
        // The password.
        {kPasswordGroup, Kind::kGroup, kTextPasswordSetting, DialogUnitRect(234, 3, 225, 92), true},
        {kOldPasswordLabel, Kind::kLabel, kTextOldPasswordLabel, DialogUnitRect(240, 16, 126, 10), true},
        {kNewPasswordLabel, Kind::kLabel, kTextNewPasswordLabel, DialogUnitRect(240, 36, 126, 10), true},
        {kConfirmPasswordLabel, Kind::kLabel, kTextConfirmPasswordLabel, DialogUnitRect(240, 57, 126, 10), true},
        {kOldPassword, Kind::kPassword, 0, DialogUnitRect(370, 14, 83, 13), true},
        {kNewPassword, Kind::kPassword, 0, DialogUnitRect(370, 34, 83, 13), true},
        {kConfirmPassword, Kind::kPassword, 0, DialogUnitRect(370, 55, 83, 13), true},
        {kSetPassword, Kind::kButton, kTextSettingToCard, DialogUnitRect(305, 73, 83, 16), true},
        // The row below, in pixels.
        {kMapGroup, Kind::kGroup, kTextMapOptions, Pixels(10, 160, 150, 90), true},
        {kMapList, Kind::kDropDown, 0, Pixels(15, 180, 140, 24), true},
        {kMapApply, Kind::kButton, kTextApply, Pixels(45, 210, 80, 26), true},
        {kSpeedGroup, Kind::kGroup, kTextSpeedTestGroup, Pixels(170, 160, 170, 90), true},
        {kSpeedTest, Kind::kButton, kTextTest, Pixels(225, 195, 80, 26), true},
        {kLanguageGroup, Kind::kGroup, kTextLanguage, Pixels(350, 160, 130, 90), true},
        {kLanguages, Kind::kDropDown, 0, Pixels(355, 180, 120, 24), true},
        {kLanguageApply, Kind::kButton, kTextApply, Pixels(380, 210, 80, 26), true},
        {kTimeZoneLabel, Kind::kCentredLabel, 0, Pixels(490, 180, 200, 20), true},
        {kAbout, Kind::kButton, kTextAbout, Pixels(540, 210, 120, 26), true},
        {kProgress, Kind::kProgress, 0, Pixels(195, 242, 200, 20), false},
        // Below the window's edge, reached with the keyboard.
        {kFirmwareSlotGroup, Kind::kGroup, 0, DialogUnitRect(6, 277, 224, 60), true},
        {kUpload120, Kind::kButton, 0, DialogUnitRect(13, 290, 90, 16), true},
        {kUpload125, Kind::kButton, 0, DialogUnitRect(12, 311, 90, 16), true},
        // The hidden device settings and time zone.
        {kDeviceGroup, Kind::kGroup, kTextDeviceSetting, DialogUnitRect(6, 100, 224, 110), false},
        {kResolution, Kind::kDropDown, 0, DialogUnitRect(70, 112, 60, 13), false},
        {kFrameRate, Kind::kDropDown, 0, DialogUnitRect(70, 128, 60, 13), false},
        {kTvOut, Kind::kDropDown, 0, DialogUnitRect(70, 144, 60, 13), false},
        {kMicrophone, Kind::kDropDown, 0, DialogUnitRect(160, 112, 60, 13), false},
        {kSensitivityX, Kind::kSlider, 0, DialogUnitRect(20, 160, 150, 12), false},
        {kSensitivityY, Kind::kSlider, 0, DialogUnitRect(20, 174, 150, 12), false},
        {kSensitivityZ, Kind::kSlider, 0, DialogUnitRect(20, 188, 150, 12), false},
        {kSensitivityXValue, Kind::kLabel, 0, DialogUnitRect(175, 160, 20, 10), false},
        {kSensitivityYValue, Kind::kLabel, 0, DialogUnitRect(175, 174, 20, 10), false},
        {kSensitivityZValue, Kind::kLabel, 0, DialogUnitRect(175, 188, 20, 10), false},
        {kSetDeviceSettings, Kind::kButton, kTextSettingToCard, DialogUnitRect(140, 195, 83, 14), false},
        {kTimeZoneGroup, Kind::kGroup, kTextTimezoneSetting, DialogUnitRect(234, 100, 225, 40), false},
        {kTimeZoneList, Kind::kDropDown, 0, DialogUnitRect(240, 112, 210, 13), false},
        {kSetTimeZone, Kind::kButton, kTextSettingToCard, DialogUnitRect(305, 126, 83, 14), false},
    };
    return controls;
}

// kSelectFolder has no row in the control table, so FindToolBoxControl returns nullptr for it;
// code walking this list has to allow for that.
constexpr std::array<int, 6> kFormatBusy{kFormat,         kRemoveFormat, kSelectFolder,
                                         kFirmwareUpload, kSetPassword,  kSetDeviceSettings};

}  // namespace

// The order carries the meaning, because TimeZoneHours computes the offset from the index: entry 0
// is -12, entry 12 is 0 and entry 24 is +12. Inserting or sorting entries would shift the zones.
const std::array<std::string_view, 25> kTimeZoneNames{
    "(GMT-12) International Date Line West",
    "(GMT-11) American Samoa Time",
    "(GMT-10) Hawaii Standard Time",
    "(GMT-9) Yukon Standard Time",
    "(GMT-8) Pacific Standard Time",
    "(GMT-7) Mountain Standard Time",
    "(GMT-6) Central Standard Time",
    "(GMT-5) Eastern Standard Time ",
    "(GMT-4) Atlantic Standard Time",
    "(GMT-3) Newfoundland Time",
    "(GMT-2) Azores Time",
    "(GMT-1) West Africa Time",
    "(GMT+0) Greenwich Mean Time",
    "(GMT+1) Central European Time",
    "(GMT+2) Eastern European Time",
    "(GMT+3) Baghdad Time",
    "(GMT+4) Caucasus Standard Time",
    "(GMT+5) Islamabad Standard Time",
    "(GMT+6) Novosibirsk Standard Time",
    "(GMT+7) Christmas Island Time",
    "(GMT+8) China Coast Time",
    "(GMT+9) Japan Standard Time",
    "(GMT+10) East Australian Standard Time",
    "(GMT+11) Solomon Islands Time",
    "(GMT+12) Wellington Standard Time",
};

std::span<const ToolBoxControl> ToolBoxControls() { return Controls(); }

// Returns nullptr for an unknown id. The pointer refers to the static table, so the caller must
// not free it.
const ToolBoxControl* FindToolBoxControl(int id) {
    const auto& controls = Controls();
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [id](const ToolBoxControl& control) { return control.id == id; });
    return found != controls.end() ? &*found : nullptr;
}

// Disabled languages are left out, so an index into this result is not an index into
// kLanguageList.
std::vector<LanguageEntry> ToolBoxLanguages() {
    std::vector<LanguageEntry> entries;
    for (const LanguageEntry& entry : kLanguageList)
        if (entry.enabled) entries.push_back(entry);
    return entries;
}

int LanguageSelection(LangId current, LangId userDefault) {
    const LangId chosen = ToolBoxLanguage(current, userDefault);
    // Searches the same filtered list that fills the drop-down, so the position found can be used
    // directly as its entry. If nothing matches, entry 0 is returned.
    const std::vector<LanguageEntry> entries = ToolBoxLanguages();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [chosen](const LanguageEntry& entry) { return entry.langId == chosen; });
    return found != entries.end() ? static_cast<int>(found - entries.begin()) : 0;
}

std::string TimeZoneLabel(uint32_t storedZone) {
    int hours = 0;
    if (storedZone >= 1 && storedZone <= 12)
        hours = static_cast<int>(storedZone);
    else if (storedZone >= 244 && storedZone <= 255)
        hours = static_cast<int>(storedZone) - 256;
    // Zero here means either a stored 0 or a value outside both ranges, such as 13, 243 or 256.
    if (hours == 0) return {};
    char text[16];
    // %d writes its own minus sign, so just the positive form needs a sign in the format. The
    // longest result, " GMT +12" or " GMT -12", takes 9 bytes with its terminator.
    std::snprintf(text, sizeof text, hours > 0 ? " GMT +%d" : " GMT %d", hours);
    return LoadLangString(kTextCurrentTimeZone) + text;
}

std::span<const int> ControlsBusyDuring(ToolBoxWorker worker) {
    // A speed test gives an empty list because WholeDialogBusy covers it; callers must check both
    // functions.
    if (worker == ToolBoxWorker::kNone || worker == ToolBoxWorker::kSpeedTest) return {};
    // The span stays valid after the return because the array has static storage.
    return kFormatBusy;
}

LayoutRect ProgressPlace(ToolBoxWorker worker) {
    // The second place repeats the kProgress row of the control table; change the two together.
    return worker == ToolBoxWorker::kSpeedTest ? Pixels(135, 244, 200, 20) : Pixels(195, 242, 200, 20);
}

std::optional<UserMessage> CheckPasswordEntry(bool cardWithoutPassword, const PasswordEntry& entry) {
    // This test comes first, so on a card without password a new password with an empty
    // confirmation asks for a new password instead of reporting a difference. If an old password
    // was typed, the test is skipped and two empty new fields pass as equal.
    if (cardWithoutPassword && entry.oldPassword.empty() && (entry.newPassword.empty() || entry.confirmation.empty()))
        return user_message::kEnterNewPassword;
    // The comparison is exact, including letter case and spaces.
    if (entry.newPassword != entry.confirmation) return user_message::kPasswordsDiffer;
    return std::nullopt;
}

std::optional<UserMessage> PasswordResultMessage(const CardToolResult& result) {
    return MessageForCardTool(EngineOp::kSetPassword, result);
}

UserMessage FormatQuestion(FormatKind kind) {
    return {kind == FormatKind::kRecorderCard ? kTextAskFormat : kTextAskRemoveFormat, kCaptionProgramTitle,
            MessageIcon::kWarning};
}

// The unit is chosen before rounding: 1610612736 bytes give "1.50 GiB", while one byte less than 1
// GiB gives "1024.0 MiB".
std::string ByteSizeText(uint64_t bytes) {
    char text[32];
    if (bytes >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1ull << 30));
    else if (bytes >= (1ull << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1ull << 20));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

std::string FormatTargetText(const FormatTarget& target) {
    // A 2 GiB card at /dev/sdb starts "/dev/sdb, 2.00 GiB card, holds: ".
    return target.devicePath + ", " + ByteSizeText(target.bytes) + (target.imageFile ? " image file" : " card") +
           ", holds: " + CardContentsName(target.contents);
}

std::string FormatTargetLine(const FormatTarget& target) {
    return FormatTargetText(target) + "; everything on it is erased";
}

namespace {

constexpr std::string_view kNotACardImageText =
    "This file is no card image: it holds neither the recorder's layout, a FAT volume nor only zeros. "
    "Nothing was changed; check that the right file was chosen.";

// Shared by a refused check and a failed run, so the same cause reads the same before and after
// the format starts.
ToolBoxNotice FormatFailure(FormatKind kind, const CardToolResult& result, const std::string& cardPath) {
    const EngineOp op = kind == FormatKind::kRecorderCard ? EngineOp::kFormatCard : EngineOp::kRemoveCardFormat;
    ToolBoxNotice notice;
    // The fallback makes sure a failure has a message even when the table has none for it.
    notice.message = MessageForCardTool(op, result)
                         .value_or(UserMessage{kTextMakeSureCardUnlocked, kCaptionProgramTitle, MessageIcon::kError});
    notice.context.cardPath = cardPath;
    notice.context.detail =
        result.status.code == CardPrepCode::kNotACardImage ? std::string(kNotACardImageText) : CardToolCause(result);
    return notice;
}

}  // namespace

// Does not test the status itself; call it just for a check that failed, or a success would be
// worded as a failure.
ToolBoxNotice FormatRefusal(FormatKind kind, const CardToolResult& checked, const std::string& cardPath) {
    return FormatFailure(kind, checked, cardPath);
}

ToolBoxNotice FormatOutcome(FormatKind kind, const CardToolResult& result, const std::string& cardPath) {
    if (!result.status.Ok()) return FormatFailure(kind, result, cardPath);
    const EngineOp op = kind == FormatKind::kRecorderCard ? EngineOp::kFormatCard : EngineOp::kRemoveCardFormat;
    // On success the context carries the card path alone. A result without a table entry gives a
    // default UserMessage.
    return {MessageForCardTool(op, result).value_or(UserMessage{}), {cardPath, {}, {}}};
}

FirmwareSlot FirmwareSlotOf(int buttonId) {
    switch (buttonId) {
    case kUpload120:
        return FirmwareSlot::kAt120MiB;
    case kUpload125:
        return FirmwareSlot::kAt125MiB;
    default:
        // Reached by the ordinary kFirmwareUpload button, and by any other id.
        return FirmwareSlot::kAutomatic;
    }
}
