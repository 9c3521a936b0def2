#include "frontend/ResultMessages.h"

#include "cardprep/CDiskSystem.h"
#include "frontend/CardAccessAdvice.h"
#include "frontend/FacadeApi.h"

#include <climits>
#include <span>

namespace {

using enum MessageIcon;

// One line of a table: the codes low..high give `message` (none: silent).
// A table is read from the top; its last line takes every code.
struct CodeRange {
    int low;
    int high;
    std::optional<UserMessage> message;
};

constexpr int kAny = INT_MIN;
constexpr int kAnyHigh = INT_MAX;

constexpr StringId kTextNotFormatted = 301;
constexpr StringId kTextFormatFinished = 306;
constexpr StringId kTextDeviceSettingFinished = 309;
constexpr StringId kTextFirmwareFinished = 312;
constexpr StringId kTextNotValidFile = 313;
constexpr StringId kTextCheckDisk = 314;
constexpr StringId kTextMemoryAlloc = 315;
constexpr StringId kTextPasswordFinished = 316;
constexpr StringId kTextEnterOldPassword = 318;
constexpr StringId kTextOldPasswordWrong = 320;
constexpr StringId kTextWrongPassword = 321;
constexpr StringId kTextRemoveFormatFinished = 323;
constexpr StringId kTextRemoveFormatFailed = 324;
constexpr StringId kTextUnlockCard = 328;
constexpr StringId kTextCardTooSmall = 332;
constexpr StringId kTextInitFailed = 333;
constexpr StringId kTextNoPrivilege = 357;

constexpr UserMessage Titled(StringId text, MessageIcon icon) { return {text, kCaptionProgramTitle, icon}; }
constexpr UserMessage Warned(StringId text) { return {text, kCaptionWarning, kWarning}; }

constexpr CodeRange kCardOpen[] = {
    {0, 0, std::nullopt},
    {-3, -1, Titled(kTextCheckDisk, kWarning)},
    {1, kAnyHigh, Titled(kTextCheckDisk, kWarning)},
    {-8, -8, Warned(kTextNoPrivilege)},
    {facade::kCardPasswordRefused, facade::kCardPasswordRefused, Titled(kTextWrongPassword, kWarning)},
    {kAny, kAnyHigh, Warned(kTextNotFormatted)},
};

constexpr CodeRange kCardOpenAtStart[] = {
    {-8, -8, Warned(kTextNoPrivilege)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kPasswordCheck[] = {
    {kNoDriveAccess, kNoDriveAccess, Titled(kTextNoPrivilege, kWarning)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kPasswordWrong, kPasswordWrong, Titled(kTextWrongPassword, kWarning)},
    {kCardPrepFailed, kCardPrepFailed, Titled(kTextCheckDisk, kWarning)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kJobError[] = {
    {-10, -10, Titled(kTextInitFailed, kNone)},
    {-9, -9, Titled(kTextUnlockCard, kNone)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kFormatCard[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextFormatFinished, kInformation)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kError)},
    {kAny, kAnyHigh, Titled(kTextUnlockCard, kError)},
};

constexpr CodeRange kRemoveFormat[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextRemoveFormatFinished, kWarning)},
    {kAny, kAnyHigh, Titled(kTextRemoveFormatFailed, kWarning)},
};

// Device settings and time zone: the time zone reports the hours it wrote
// (0 to 255) and 0xFFFFFFFF, -1 as an int, when it failed.
constexpr CodeRange kSettingsWrite[] = {
    {0, kAnyHigh, Titled(kTextDeviceSettingFinished, kInformation)},
    {kAny, kAnyHigh, Titled(kTextCheckDisk, kWarning)},
};

constexpr CodeRange kSetPassword[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextPasswordFinished, kInformation)},
    {kPasswordWriteFailed, kPasswordWriteFailed, Titled(kTextUnlockCard, kInformation)},
    {kOldPasswordWrong, kOldPasswordWrong, Titled(kTextOldPasswordWrong, kInformation)},
    {kOldPasswordMissing, kOldPasswordMissing, Titled(kTextEnterOldPassword, kInformation)},
    {kCardPrepFailed, kCardPrepFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kUploadFirmware[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextFirmwareFinished, kInformation)},
    {kNotRecorderFormat, kNotRecorderFormat, Titled(kTextNotFormatted, kError)},
    {kFirmwareOutOfMemory, kFirmwareOutOfMemory, Titled(kTextMemoryAlloc, kError)},
    {kNotFirmwareImage, kNotFirmwareImage, Titled(kTextNotValidFile, kWarning)},
    {kCardPrepFailed, kCardPrepFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kSpeedTest[] = {
    {kCardPrepFailed, kCardPrepFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kAny, kAnyHigh, std::nullopt},
};

std::span<const CodeRange> TableOf(ResultSource source) {
    switch (source) {
    case ResultSource::kCardOpen:
        return kCardOpen;
    case ResultSource::kCardOpenAtStart:
        return kCardOpenAtStart;
    case ResultSource::kPasswordCheck:
        return kPasswordCheck;
    case ResultSource::kJobError:
        return kJobError;
    case ResultSource::kFormatCard:
        return kFormatCard;
    case ResultSource::kRemoveFormat:
        return kRemoveFormat;
    case ResultSource::kDeviceSettings:
    case ResultSource::kTimeZone:
        return kSettingsWrite;
    case ResultSource::kSetPassword:
        return kSetPassword;
    case ResultSource::kUploadFirmware:
        return kUploadFirmware;
    case ResultSource::kSpeedTest:
        return kSpeedTest;
    }
    return {};
}

}  // namespace

std::optional<UserMessage> MessageForResult(ResultSource source, int code) {
    for (const CodeRange& range : TableOf(source))
        if (code >= range.low && code <= range.high) return range.message;
    return std::nullopt;
}

std::string FormatMessageText(std::string_view text, const MessageContext& context) {
    static constexpr std::string_view kDriveLetter = "%c:\\";
    std::string result;
    result.reserve(text.size() + context.cardPath.size() + context.argument.size() + context.detail.size());
    size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kDriveLetter)) {
            result += context.cardPath;
            at += kDriveLetter.size();
        } else if (rest.starts_with("%c")) {
            result += context.cardPath;
            at += 2;
        } else if (rest.starts_with("%s")) {
            result += context.argument;
            at += 2;
        } else if (rest.starts_with("%%")) {
            result += '%';
            at += 2;
        } else {
            result += text[at++];
        }
    }
    if (!context.detail.empty()) result += "\n\n" + context.detail;
    return result;
}

std::string MessageText(const UserMessage& message, const MessageContext& context) {
    std::string text = FormatMessageText(LoadLangString(message.text), context);
    if (message.text == kTextNoPrivilege) {
        if (std::string advice = CardAccessAdvice(context.cardPath); !advice.empty()) text += "\n\n" + advice;
    }
    return text;
}

std::string MessageCaption(const UserMessage& message) {
    if (message.caption == kCaptionProgramTitle) return std::string(kProgramTitle);
    return LoadLangString(message.caption);
}
