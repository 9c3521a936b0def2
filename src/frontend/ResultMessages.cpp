#include "frontend/ResultMessages.h"

#include "cardprep/CDiskSystem.h"
#include "frontend/CardAccessAdvice.h"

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

constexpr UserMessage Titled(StringId text, MessageIcon icon) { return {text, kCaptionProgramTitle, icon}; }
constexpr UserMessage Warned(StringId text) { return {text, kCaptionWarning, kWarning}; }

constexpr CodeRange kCardOpen[] = {
    {0, 0, std::nullopt},
    {-3, -1, Titled(kTextCheckDisk, kWarning)},
    {1, kAnyHigh, Titled(kTextCheckDisk, kWarning)},
    {-8, -8, Warned(kTextNoPrivilege)},
    {kAny, kAnyHigh, Warned(kTextDiskNotFormatted)},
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
    {-10, -10, Titled(kTextInitializationFailed, kNone)},
    {-9, -9, Titled(kTextMakeSureCardUnlocked, kNone)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kFormatCard[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextFormatFinished, kInformation)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kError)},
    {kNoDriveAccess, kNoDriveAccess, Titled(kTextNoPrivilege, kError)},
    {kAny, kAnyHigh, Titled(kTextMakeSureCardUnlocked, kError)},
};

constexpr CodeRange kRemoveFormat[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextRemoveFormatFinished, kWarning)},
    {kNoDriveAccess, kNoDriveAccess, Titled(kTextNoPrivilege, kWarning)},
    {kAny, kAnyHigh, Titled(kTextRemoveFormatFailed, kWarning)},
};

// Device settings and time zone: the time zone reports the hours it wrote
// (0 to 255) and 0xFFFFFFFF, -1 as an int, when it failed.
constexpr CodeRange kSettingsWrite[] = {
    {0, kAnyHigh, Titled(kTextDeviceSettingFinished, kInformation)},
    {kAny, kAnyHigh, Titled(kTextCheckDisk, kWarning)},
};

constexpr CodeRange kSetPassword[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextPasswordSettingFinished, kInformation)},
    {kPasswordWriteFailed, kPasswordWriteFailed, Titled(kTextMakeSureCardUnlocked, kInformation)},
    {kOldPasswordWrong, kOldPasswordWrong, Titled(kTextOldPasswordWrong, kInformation)},
    {kOldPasswordMissing, kOldPasswordMissing, Titled(kTextEnterOldPassword, kInformation)},
    {kCardPrepFailed, kCardPrepFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kUploadFirmware[] = {
    {kCardPrepDone, kCardPrepDone, Titled(kTextFirmwareUploadFinished, kInformation)},
    {kNotRecorderFormat, kNotRecorderFormat, Titled(kTextDiskNotFormatted, kError)},
    {kFirmwareOutOfMemory, kFirmwareOutOfMemory, Titled(kTextMemoryAllocFailed, kError)},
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

std::optional<UserMessage> MessageForOpen(const OpenResult& result) {
    switch (result.status) {
    case OpenStatus::kOpened:
        return std::nullopt;
    case OpenStatus::kNotFound:
    case OpenStatus::kNotAvi:
    case OpenStatus::kFolderAmongFiles:
        return user_message::kFileNotFound;
    case OpenStatus::kNotACard:
        return Titled(kTextCheckDisk, kWarning);
    case OpenStatus::kNoRecordings:
        return IsCardSource(result.kind) ? user_message::kNoRecordings : user_message::kFileNotFound;
    default:
        break;
    }
    if (result.step == OpenStep::kPasswordCheck) return MessageForResult(ResultSource::kPasswordCheck, result.code);
    return MessageForResult(ResultSource::kCardOpen, result.code);
}

std::optional<UserMessage> MessageForCardTool(EngineOp op, const CardToolResult& result) {
    switch (op) {
    case EngineOp::kVerifyPassword:
        return MessageForResult(ResultSource::kPasswordCheck, result.code);
    case EngineOp::kCheckFormatTarget:
    case EngineOp::kReadCardContents:
    case EngineOp::kFormatCard:
        return MessageForResult(ResultSource::kFormatCard, result.code);
    case EngineOp::kRemoveCardFormat:
        return MessageForResult(ResultSource::kRemoveFormat, result.code);
    case EngineOp::kWriteDeviceSettings:
        return MessageForResult(ResultSource::kDeviceSettings, result.code);
    case EngineOp::kWriteTimeZone:
        return MessageForResult(ResultSource::kTimeZone, result.code);
    case EngineOp::kSetPassword:
        return MessageForResult(ResultSource::kSetPassword, result.code);
    case EngineOp::kUploadFirmware:
        return MessageForResult(ResultSource::kUploadFirmware, result.code);
    case EngineOp::kSpeedTest:
        return MessageForResult(ResultSource::kSpeedTest, result.code);
    default:
        return std::nullopt;
    }
}

std::optional<UserMessage> MessageForJob(const JobOutcome& outcome) {
    const auto warning = [](StringId text) { return UserMessage{text, kCaptionWarning, MessageIcon::kWarning}; };
    switch (outcome.status.code) {
    case JobCode::kDone:
        if (outcome.kind == AVI_EVENT_REPAIR_BY_GROUP) return user_message::kRepairComplete;
        return std::nullopt;
    case JobCode::kStopped:
        return std::nullopt;
    case JobCode::kDiskFull:
        return warning(kTextDiskCapacity);
    case JobCode::kOutputFailed:
    case JobCode::kNothingChosen:
        return warning(kTextSaveFileError);
    case JobCode::kSourceLost:
        return warning(kTextExportReadFailed);
    case JobCode::kOutOfMemory:
        return warning(kTextMemoryAllocFailed);
    case JobCode::kCardUnreadable:
        return warning(kTextCheckDisk);
    case JobCode::kSourceChanged:
    case JobCode::kCardWriteFailed:
        return warning(kTextMakeSureCardUnlocked);
    }
    return warning(kTextSaveFileError);
}

std::string JobOutcomeDetail(const JobOutcome& outcome) {
    if (outcome.Done()) return {};
    std::string detail = outcome.status.Describe();
    const BackupStopped& partial = outcome.partial;
    if (!partial.path.empty()) {
        if (!detail.empty()) detail += "\n";
        detail += partial.path + " holds " + std::to_string(partial.framesWritten) + " of " +
                  std::to_string(partial.framesExpected) + " frames.";
    }
    return detail;
}

UserMessage MessageForExport(ExportResult result) {
    switch (result) {
    case ExportResult::kDone:
        return Titled(kTextExportWritten, kInformation);
    case ExportResult::kStopped:
        return Titled(kTextExportStopped, kWarning);
    case ExportResult::kNothingChosen:
        return Titled(kTextExportNothingChosen, kWarning);
    case ExportResult::kNoGpsData:
        return Titled(kTextExportNoGpsData, kWarning);
    case ExportResult::kNoGpsFix:
        return Titled(kTextExportNoGpsFix, kWarning);
    case ExportResult::kNoGSensorData:
        return Titled(kTextExportNoGSensorData, kWarning);
    case ExportResult::kNoGpsLog:
        return Titled(kTextExportNoGpsLog, kWarning);
    case ExportResult::kNothingInRange:
        return Titled(kTextExportNothingInRange, kWarning);
    case ExportResult::kNoSuchChannel:
        return Titled(kTextExportNoSuchChannel, kWarning);
    case ExportResult::kReadFailed:
        return Titled(kTextExportReadFailed, kWarning);
    case ExportResult::kWriteFailed:
        return Titled(kTextExportWriteFailed, kWarning);
    case ExportResult::kEncoderMissing:
        return Titled(kTextExportEncoderMissing, kWarning);
    case ExportResult::kEncodeFailed:
        return Titled(kTextExportEncodeFailed, kWarning);
    }
    return Titled(kTextExportWriteFailed, kWarning);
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
