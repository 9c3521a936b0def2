// ToolBoxModel: the ToolBox, the card-preparation dialog (format, remove
// format, firmware upload, card password), the speed test, the map page,
// the language, the card's time zone and About. Window-free: the dialog
// places and texts the controls this model names, forwards the clicks, and
// runs the card tools on the engine's card-tool queue.
//
// Controls (object names "ctl_<id>"; texts by catalogue ID, set again at
// every language change): the format group 1037 with the drive box 1049
// and the buttons Format Card 1029, Remove Card Format 1030 and FW Upload
// 1103; the password group 1040 (old 1024, new 1025, confirmation 1033,
// "Setting to card" 1000); the map options 1128 (list 1126, Apply 1127);
// the speed test 1132 (Test 1133); the language 1137 (list 1138, Apply
// 1139); the time-zone label 1134; About 1013; the progress bar 1061,
// shown while a format or a speed test runs. The device-setting group (1039:
// resolution 1097, frame rate 1098, TV out 1026, microphone 1107, G-sensor
// sliders 1109-1111 with their values 1115, 1036, 1116, "Setting to card"
// 1001) and the time-zone group (list 1117, "Setting to card" 1118) exist
// but stay hidden; the firmware-slot buttons 1124 and 1125 lie below the
// window's edge and are reached with the keyboard only.
//
// Busy: while a format, remove-format or firmware upload runs, 1029, 1030,
// 1104, 1103, 1000 and 1001 are disabled; while a speed test runs the whole dialog is; and
// while either runs the dialog cannot be closed.
//
// Every destructive action first runs the engine's CheckFormatTarget: a
// card that may not be formatted (too small, no access, mounted, a file that
// is no card image) is refused with the engine's own reason before anything
// is asked; the question then names the card — its path, its size, whether
// it is a card or an image file and what it holds now.
#pragma once

#include "app/Language.h"
#include "app/StringCatalogue.h"
#include "cardprep/CDiskSystem.h"
#include "frontend/EngineResults.h"
#include "frontend/LayoutGeometry.h"
#include "frontend/PlayerEngine.h"
#include "frontend/ResultMessages.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolbox_ctl {
inline constexpr int kFormatGroup = 1037;
inline constexpr int kDrives = 1049;
inline constexpr int kFormat = 1029;
inline constexpr int kRemoveFormat = 1030;
inline constexpr int kFirmwareUpload = 1103;
inline constexpr int kPasswordGroup = 1040;
inline constexpr int kOldPasswordLabel = 1045;
inline constexpr int kNewPasswordLabel = 1046;
inline constexpr int kConfirmPasswordLabel = 1047;
inline constexpr int kOldPassword = 1024;
inline constexpr int kNewPassword = 1025;
inline constexpr int kConfirmPassword = 1033;
inline constexpr int kSetPassword = 1000;
inline constexpr int kMapGroup = 1128;
inline constexpr int kMapList = 1126;
inline constexpr int kMapApply = 1127;
inline constexpr int kSpeedGroup = 1132;
inline constexpr int kSpeedTest = 1133;
inline constexpr int kLanguageGroup = 1137;
inline constexpr int kLanguages = 1138;
inline constexpr int kLanguageApply = 1139;
inline constexpr int kTimeZoneLabel = 1134;
inline constexpr int kAbout = 1013;
inline constexpr int kProgress = 1061;
inline constexpr int kFirmwareSlotGroup = 1123;
inline constexpr int kUpload120 = 1124;
inline constexpr int kUpload125 = 1125;
inline constexpr int kSelectFolder = 1104;
// The hidden device-setting and time-zone groups.
inline constexpr int kDeviceGroup = 1039;
inline constexpr int kResolution = 1097;
inline constexpr int kFrameRate = 1098;
inline constexpr int kTvOut = 1026;
inline constexpr int kMicrophone = 1107;
inline constexpr int kSensitivityX = 1109;
inline constexpr int kSensitivityY = 1110;
inline constexpr int kSensitivityZ = 1111;
inline constexpr int kSensitivityXValue = 1115;
inline constexpr int kSensitivityYValue = 1036;
inline constexpr int kSensitivityZValue = 1116;
inline constexpr int kSetDeviceSettings = 1001;
inline constexpr int kTimeZoneGroup = 1120;
inline constexpr int kTimeZoneList = 1117;
inline constexpr int kSetTimeZone = 1118;
}  // namespace toolbox_ctl

enum class ToolBoxControlKind { kGroup, kButton, kDropDown, kLabel, kCentredLabel, kPassword, kProgress, kSlider };

struct ToolBoxControl {
    int id;
    ToolBoxControlKind kind;
    StringId text;  // 0: no catalogue text (the lists, the boxes, the label filled apart)
    LayoutRect rect;
    bool shown;
};

// The window's size (inside its frame) and its controls, in pixels at 1x: the template's
// places (dialog units of "MS Shell Dlg" 8 at 96 dots per inch: 1.5 pixels
// across, 1.625 down) and those the dialog moves to pixel places.
inline constexpr LayoutSize kToolBoxSize{705, 290};
std::span<const ToolBoxControl> ToolBoxControls();
const ToolBoxControl* FindToolBoxControl(int id);

// The lists of the hidden groups (the entries are the recorder's names).
inline constexpr std::array<std::string_view, 2> kResolutionNames{"720P", "VGA"};
inline constexpr std::array<std::string_view, 2> kFrameRateNames{"30", "15"};
inline constexpr std::array<std::string_view, 2> kTvOutNames{"NTSC", "PAL"};
inline constexpr std::array<std::string_view, 2> kMicrophoneNames{"On", "Off"};
inline constexpr int kSensitivityMin = 1;
inline constexpr int kSensitivityMax = 20;
// Entry i stands for i - 12 hours; entry 20 ("(GMT+8) China Coast Time") is
// selected at first.
extern const std::array<std::string_view, 25> kTimeZoneNames;
inline constexpr int kTimeZoneDefaultEntry = 20;
inline constexpr int TimeZoneHours(int entry) { return entry - 12; }

// The map list: "Google Map", "China Map"; entry = map page.
inline constexpr std::array<StringId, 2> kMapPageTexts{kTextGoogleMap, kTextChinaMap};

// The language list: the enabled languages, in list order, and the entry
// selected for `current` (0 becomes `userDefault`; an unlisted language
// selects English).
std::vector<LanguageEntry> ToolBoxLanguages();
int LanguageSelection(LangId current, LangId userDefault);

// The label 1134: empty for 0, "<134> GMT +v" for 1 to 12 and "<134> GMT -h"
// for a western zone. The card stores the hours as a byte, so 244 to 255
// are the zones -12 to -1; anything else (the failure value among them)
// shows nothing.
std::string TimeZoneLabel(uint32_t storedZone);

// The work that runs on the engine's card-tool queue while the dialog waits
// (a format's checks and question count as the format).
enum class ToolBoxWorker { kNone, kFormat, kRemoveFormat, kFirmware, kSpeedTest };

// The controls a running worker disables (a speed test disables the whole
// dialog: WholeDialogBusy).
std::span<const int> ControlsBusyDuring(ToolBoxWorker worker);
inline bool WholeDialogBusy(ToolBoxWorker worker) { return worker == ToolBoxWorker::kSpeedTest; }
// Where the progress bar shows for a worker.
LayoutRect ProgressPlace(ToolBoxWorker worker);
// The dialog closes (Closing) only while no worker runs.
inline bool ToolBoxMayClose(ToolBoxWorker worker) { return worker == ToolBoxWorker::kNone; }

// "Setting to card" of the password group: nullopt when SetPassword may
// run; otherwise the message that stops it (317 nothing to set on a card
// without password, 319 new and confirmation differ).
struct PasswordEntry {
    std::string oldPassword;
    std::string newPassword;
    std::string confirmation;
};
std::optional<UserMessage> CheckPasswordEntry(bool cardWithoutPassword, const PasswordEntry& entry);
// SetPassword's message: the shared table, every box with the information
// icon except 314, 332 and 357.
std::optional<UserMessage> PasswordResultMessage(const CardToolResult& result);

// The question before a format of `kind` (308 "Do you want to format this
// card?" or 325 "Remove all the data and restore the PC card format?") and
// the line that names what it destroys:
// "PATH, SIZE card|image file, holds: CONTENTS; everything on it is erased".
UserMessage FormatQuestion(FormatKind kind);
std::string FormatTargetText(const FormatTarget& target);
std::string FormatTargetLine(const FormatTarget& target);
// "2.00 GiB", "120.0 MiB" or "512 bytes".
std::string ByteSizeText(uint64_t bytes);

// Why CheckFormatTarget refused: the table's message for the operation
// (332 too small, 357 no access, 328 otherwise) with the engine's cause
// (CardToolCause); a file that is no card image says so and what to check.
struct ToolBoxNotice {
    UserMessage message;
    MessageContext context;
};
ToolBoxNotice FormatRefusal(FormatKind kind, const CardToolResult& checked, const std::string& cardPath);
// The end of a format: 306 / 332 / 328, or 323 / 324 for a remove-format,
// with the engine's reason after a failure.
ToolBoxNotice FormatOutcome(FormatKind kind, const CardToolResult& result, const std::string& cardPath);

// The firmware slot of the three upload buttons.
FirmwareSlot FirmwareSlotOf(int buttonId);
