/*
 * Maps result codes of card opening, card tools, jobs and exports to the message the user sees,
 * then turns that message into text. The choice and the wording are separate steps: the first
 * returns string ids and an icon, or nothing when the result should stay silent, and the second
 * loads the strings and fills in the card path, argument and detail. Card opening and card tools
 * are driven by constant tables searched from the top, while jobs and exports use switches. The
 * functions keep no state between calls.
 */
#include "frontend/ResultMessages.h"

#include "frontend/CardAccessAdvice.h"

#include <climits>
#include <span>

namespace {

using enum MessageIcon;

// One line of a table: the codes low..high give `message` (none: silent).
// A table is read from the top; its last line takes every code.
struct CodeRange {
    // Both ends are inclusive; a single code has low equal to high.
    int low;
    int high;
    std::optional<UserMessage> message;
};

// Together with kAnyHigh this spans every int, which makes a line a catch-all. Lines placed after
// such a line are never reached.
constexpr int kAny = INT_MIN;
constexpr int kAnyHigh = INT_MAX;

constexpr UserMessage Titled(StringId text, MessageIcon icon) { return {text, kCaptionProgramTitle, icon}; }
constexpr UserMessage Warned(StringId text) { return {text, kCaptionWarning, kWarning}; }

// Code 0 is silent, -2 and 5 ask to check the disk, -8 reports missing privilege, and what
// remains, such as -5, falls to the last line as not formatted.
constexpr CodeRange kCardOpen[] = {
    {0, 0, std::nullopt},
    {-3, -1, Titled(kTextCheckDisk, kWarning)},
    {1, kAnyHigh, Titled(kTextCheckDisk, kWarning)},
    {-8, -8, Warned(kTextNoPrivilege)},
    {kAny, kAnyHigh, Warned(kTextDiskNotFormatted)},
};

// Stays silent for everything but missing privilege, including the codes that kCardOpen reports.
constexpr CodeRange kCardOpenAtStart[] = {
    {-8, -8, Warned(kTextNoPrivilege)},
    {kAny, kAnyHigh, std::nullopt},
};

constexpr CodeRange kJobError[] = {
    {-10, -10, Titled(kTextInitializationFailed, kNone)},
    {-9, -9, Titled(kTextMakeSureCardUnlocked, kNone)},
    {kAny, kAnyHigh, std::nullopt},
};

// A card tool's table: the message of each code it names, and the message
// of every other code.
struct CodeMessage {
    // Codes are matched one by one here, not by range, so the order of lines matters only if a
    // code is repeated.
    CardPrepCode code;
    std::optional<UserMessage> message;
};

struct CardToolTable {
    std::span<const CodeMessage> messages;
    // Empty means that codes without a line of their own are silent.
    std::optional<UserMessage> otherwise;
};

using enum CardPrepCode;

// Has no line for success; with an empty fallback, success shows nothing.
constexpr CodeMessage kPasswordCheck[] = {
    {kNoPrivilege, Titled(kTextNoPrivilege, kWarning)},
    {kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kPasswordWrong, Titled(kTextWrongPassword, kWarning)},
    {kFailed, Titled(kTextCheckDisk, kWarning)},
};

// kDone needs its own line because the fallback of this table is an error message.
constexpr CodeMessage kFormatCard[] = {
    {kDone, Titled(kTextFormatFinished, kInformation)},
    {kCardTooSmall, Titled(kTextCardTooSmall, kError)},
    {kNoPrivilege, Titled(kTextNoPrivilege, kError)},
};

constexpr CodeMessage kRemoveFormat[] = {
    {kDone, Titled(kTextRemoveFormatFinished, kWarning)},
    {kNoPrivilege, Titled(kTextNoPrivilege, kWarning)},
};

// Device settings and time zone.
constexpr CodeMessage kSettingsWrite[] = {
    {kDone, Titled(kTextDeviceSettingFinished, kInformation)},
    {kNoPrivilege, Titled(kTextNoPrivilege, kWarning)},
};

constexpr CodeMessage kSetPassword[] = {
    {kDone, Titled(kTextPasswordSettingFinished, kInformation)},
    {kWriteFailed, Titled(kTextMakeSureCardUnlocked, kInformation)},
    {kOldPasswordWrong, Titled(kTextOldPasswordWrong, kInformation)},
    {kOldPasswordMissing, Titled(kTextEnterOldPassword, kInformation)},
    {kFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kNoPrivilege, Titled(kTextNoPrivilege, kWarning)},
};

constexpr CodeMessage kUploadFirmware[] = {
    {kDone, Titled(kTextFirmwareUploadFinished, kInformation)},
    {kNotRecorderFormat, Titled(kTextDiskNotFormatted, kError)},
    {kOutOfMemory, Titled(kTextMemoryAllocFailed, kError)},
    {kNotFirmwareImage, Titled(kTextNotValidFile, kWarning)},
    {kFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kNoPrivilege, Titled(kTextNoPrivilege, kWarning)},
};

// A finished speed test has no line and so gives no message here.
constexpr CodeMessage kSpeedTest[] = {
    {kFailed, Titled(kTextCheckDisk, kWarning)},
    {kCardTooSmall, Titled(kTextCardTooSmall, kWarning)},
    {kNoPrivilege, Titled(kTextNoPrivilege, kWarning)},
};

// Returns nothing for an operation that has no table. The spans in the result point at the
// constant arrays above, which live as long as the program, so the table can be returned by value.
std::optional<CardToolTable> CardToolTableOf(EngineOp op) {
    switch (op) {
    case EngineOp::kVerifyPassword:
        return CardToolTable{kPasswordCheck, std::nullopt};
    // These three operations share one table, so a given code yields the same message from each of
    // them.
    case EngineOp::kCheckFormatTarget:
    case EngineOp::kReadCardContents:
    case EngineOp::kFormatCard:
        return CardToolTable{kFormatCard, Titled(kTextMakeSureCardUnlocked, kError)};
    case EngineOp::kRemoveCardFormat:
        return CardToolTable{kRemoveFormat, Titled(kTextRemoveFormatFailed, kWarning)};
    case EngineOp::kWriteDeviceSettings:
    case EngineOp::kWriteTimeZone:
        return CardToolTable{kSettingsWrite, Titled(kTextCheckDisk, kWarning)};
    case EngineOp::kSetPassword:
        return CardToolTable{kSetPassword, std::nullopt};
    case EngineOp::kUploadFirmware:
        return CardToolTable{kUploadFirmware, std::nullopt};
    case EngineOp::kSpeedTest:
        return CardToolTable{kSpeedTest, std::nullopt};
    default:
        return std::nullopt;
    }
}

std::span<const CodeRange> TableOf(ResultSource source) {
    switch (source) {
    case ResultSource::kCardOpen:
        return kCardOpen;
    case ResultSource::kCardOpenAtStart:
        return kCardOpenAtStart;
    case ResultSource::kJobError:
        return kJobError;
    }
    // An unlisted source gets an empty span; the search then runs over no lines and ends without a
    // message.
    return {};
}

}  // namespace

std::optional<UserMessage> MessageForResult(ResultSource source, int code) {
    // The first matching line wins, even when its message is empty: code 0 from kCardOpen stops at
    // the first line and returns silence instead of going on to the catch-all.
    for (const CodeRange& range : TableOf(source))
        if (code >= range.low && code <= range.high) return range.message;
    return std::nullopt;
}

// The status decides first; only statuses without a case of their own go on to the numeric code,
// whose meaning depends on the step that failed.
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
        // An empty card and an empty file selection share this status, so the source kind picks
        // the wording.
        return IsCardSource(result.kind) ? user_message::kNoRecordings : user_message::kFileNotFound;
    default:
        break;
    }
    // At the password step the code is a CardPrepCode, so it must go to the card tool table; read
    // as a card-open code it would match unrelated lines.
    if (result.step == OpenStep::kPasswordCheck)
        return MessageForCardTool(EngineOp::kVerifyPassword, static_cast<CardPrepCode>(result.code));
    return MessageForResult(ResultSource::kCardOpen, result.code);
}

// For kFormatCard, kCardTooSmall finds its own line, while kFailed has none and gets the fallback
// about an unlocked card. An operation without a table is silent for every code.
std::optional<UserMessage> MessageForCardTool(EngineOp op, CardPrepCode code) {
    const std::optional<CardToolTable> table = CardToolTableOf(op);
    if (!table) return std::nullopt;
    for (const CodeMessage& line : table->messages)
        if (line.code == code) return line.message;
    return table->otherwise;
}

std::optional<UserMessage> MessageForCardTool(EngineOp op, const CardToolResult& result) {
    return MessageForCardTool(op, result.status.code);
}

std::string CardToolCause(const CardToolResult& result) {
    if (result.status.Ok()) return {};
    // Works on a copy, so the caller's result keeps its original detail.
    CardPrepStatus named = result.status;
    // The path is added only if the detail does not already contain it: "Read error" with path
    // "/dev/sdb" becomes "Read error (/dev/sdb)". With no detail the text is just "(/dev/sdb)",
    // without a leading space.
    if (!named.path.empty() && named.detail.find(named.path) == std::string::npos) {
        if (!named.detail.empty()) named.detail += ' ';
        named.detail.append("(").append(named.path).append(")");
    }
    return named.Describe();
}

std::optional<UserMessage> MessageForJob(const JobOutcome& outcome) {
    const auto warning = [](StringId text) { return UserMessage{text, kCaptionWarning, MessageIcon::kWarning}; };
    switch (outcome.status.code) {
    case JobCode::kDone:
        // Success is silent except for this kind of job, which confirms its completion.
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
    // Reached only by a code outside the cases above, which is then reported as a failed save.
    return warning(kTextSaveFileError);
}

std::string JobOutcomeDetail(const JobOutcome& outcome) {
    if (outcome.Done()) return {};
    std::string detail = outcome.status.Describe();
    // A non-empty path marks a partly written output. It adds a line of its own, such as "clip.avi
    // holds 120 of 300 frames."
    const BackupStopped& partial = outcome.partial;
    if (!partial.path.empty()) {
        if (!detail.empty()) detail += "\n";
        detail += partial.path + " holds " + std::to_string(partial.framesWritten) + " of " +
                  std::to_string(partial.framesExpected) + " frames.";
    }
    return detail;
}

// Unlike MessageForJob, this returns a message for every result, success and a stop included.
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

// Scans the text once from left to right and appends replacements straight to the result. Inserted
// paths and arguments are therefore not searched again, and a "%s" inside a path stays as it is.
std::string FormatMessageText(std::string_view text, const MessageContext& context) {
    static constexpr std::string_view kDriveLetter = "%c:\\";
    std::string result;
    result.reserve(text.size() + context.cardPath.size() + context.argument.size() + context.detail.size());
    size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        // Must come before the plain "%c" test: the card path replaces the whole drive form, and
        // with the tests swapped a stray ":\" would follow the path.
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
            // A percent sign that starts no known placeholder is copied as it is, so "50% done"
            // comes through unchanged.
            result += text[at++];
        }
    }
    // The detail is appended after the scan, so percent signs in it are kept literally.
    if (!context.detail.empty()) result += "\n\n" + context.detail;
    return result;
}

std::string MessageText(const UserMessage& message, const MessageContext& context) {
    std::string text = FormatMessageText(LoadLangString(message.text), context);
    // Missing privilege is the one message that may gain advice for the card path; when the advice
    // is empty, no blank lines are added.
    if (message.text == kTextNoPrivilege) {
        if (std::string advice = CardAccessAdvice(context.cardPath); !advice.empty()) text += "\n\n" + advice;
    }
    return text;
}

std::string MessageCaption(const UserMessage& message) {
    // This caption id stands for the fixed program title, which is not looked up in the string
    // catalogue.
    if (message.caption == kCaptionProgramTitle) return std::string(kProgramTitle);
    return LoadLangString(message.caption);
}
