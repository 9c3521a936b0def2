// What the user is told about the result of a card operation: one table
// from result codes to the program's message texts, shared by the windows
// and the command-line tool.
//
// A message is a catalogue text, a caption and an icon. The caption is the
// catalogue's "Warning" (147) or the program's title; the icon says what
// kind of message it is, and the window shows the desktop's own icon for it
// (information, warning, error, or none for a plain box). The same code can
// mean different things to different operations (-8 is "no access" when a
// card is opened), so every table belongs to one operation. The card
// reader's and the job's tables (ResultSource) take their raw codes; the
// card tools' tables take CDiskSystem's CardPrepCode.
//
// The tables of raw codes:
//   kCardOpen (QDiskSystem::Init when the engine opens a card)
//      0 no message; -3 to -1 and every positive code 314 "Please make sure
//      your disk is %c:\ ." under the program's title; -8 357 "No Privilege,
//      Request Administrator Privilege!!!"; any other code 301 "Disk not
//      formatted !!". Caption "Warning" except for 314. (A refused password
//      is the password check's, below.)
//   kCardOpenAtStart (the same open when the program starts with a card)
//      only -8 gives 357 (caption "Warning"); everything else is silent.
//   kJobError (a job's refusal: MessageForJob gives the job's own messages)
//      -10 333 "Initialization failed.\n\nPossibly display resolution too
//      low.", -9 328 "Please make sure your SD Card is UNLocked !!", in a
//      plain box; other codes no message.
//
// The card tools' tables (by the EngineOp of the tool), under the program's
// title. kNoPrivilege gives 357 in every one of them (with the table's
// failure icon), since access denied on Linux is what the administrator
// privilege stood for:
//   VerifyPassword (also the password check before a card is opened)
//      kCardTooSmall 332 "The card capacity can't be less than 2G !!",
//      kPasswordWrong 321, kFailed 314; kDone and other codes no message.
//      Warning icon.
//   FormatCard, CheckFormatTarget, ReadCardContents
//      kDone 306 "Format finished and this program will close."
//      (information); kCardTooSmall 332, any other 328 (error).
//   RemoveCardFormat
//      kDone 323 "Remove format finished ...", otherwise 324 "Remove format
//      failed ..." (warning).
//   WriteDeviceSettings and WriteTimeZone
//      kDone 309 "Device setting finished !!" (information), any other 314
//      (warning).
//   SetPassword
//      kDone 316 "Password setting finished !!", kWriteFailed 328,
//      kOldPasswordWrong 320 "The old password is not correct !!",
//      kOldPasswordMissing 318 "Please enter the old password!!"
//      (information); kFailed 314 and kCardTooSmall 332 (warning); other
//      codes no message.
//   UploadFirmware
//      kDone 312 "Firmware upload finished !!" (information),
//      kNotRecorderFormat 301 and kOutOfMemory 315 "Memory alloc failed !!"
//      (error), kNotFirmwareImage 313 "This is not a valid file !!",
//      kFailed 314 and kCardTooSmall 332 (warning); other codes no message.
//   SpeedTest (the figures of a finished test are shown apart)
//      kFailed 314, kCardTooSmall 332 (warning); other codes no message.
// The cause of a failed card tool (CardToolCause) follows its text: the
// failing step, the card's device or image and the OS error.
//
// The engine object's results (EngineResults.h) carry the code of the step
// that gave them; MessageForOpen and MessageForCardTool choose the table:
// opening a source takes the password check's (VerifyPassword's) or
// kCardOpen by the step, 355 "File not found" for names that are not there
// or no AVI files (and for files without a recording), 302 "Disk data error
// or no video data!!" for a card without recordings, 314 for a name that is
// no card.
//
// The exports (export/ExportResult.h): MessageForExport gives every result
// its text, 492 "The export is written:\n%s" (the file, as the argument;
// information) for kDone and a warning for every other result, 493 to 504
// in the order of ExportResult (the outcome's detail follows as the cause).
//
// Texts are formatted for the card they name: where a Windows text shows a
// drive letter ("%c:\"), this program shows the card's device path (or the
// path of the card image). Catalogue texts are never used as printf formats.
#pragma once

#include "app/StringCatalogue.h"
#include "export/ExportResult.h"
#include "frontend/EngineResults.h"

#include <optional>
#include <string>
#include <string_view>

enum class MessageIcon { kNone, kInformation, kWarning, kError };

inline constexpr StringId kCaptionWarning = kTextWarning;
inline constexpr StringId kCaptionProgramTitle = 0;  // not a catalogue text: kProgramTitle
inline constexpr std::string_view kProgramTitle = "ORBPlayer";

struct UserMessage {
    StringId text = 0;
    StringId caption = kCaptionProgramTitle;
    MessageIcon icon = MessageIcon::kNone;

    bool operator==(const UserMessage&) const = default;
};

enum class ResultSource {
    kCardOpen,
    kCardOpenAtStart,
    kJobError,
};

// The message for `code` of `source`; nullopt when nothing is shown.
std::optional<UserMessage> MessageForResult(ResultSource source, int code);

// The message for what opening a source gave; nullopt when it opened.
std::optional<UserMessage> MessageForOpen(const OpenResult& result);
// The message for a card tool's code (op: VerifyPassword ... SpeedTest;
// nullopt for any other op).
std::optional<UserMessage> MessageForCardTool(EngineOp op, CardPrepCode code);
std::optional<UserMessage> MessageForCardTool(EngineOp op, const CardToolResult& result);
// What a failed card tool tells besides its text, in the system's words:
// the failing step, the device or image (added when the step does not name
// it) and the OS error: "cannot open /dev/sdb: Permission denied". Empty
// after a success.
std::string CardToolCause(const CardToolResult& result);

// The message for an export's result; the file written is its argument.
UserMessage MessageForExport(ExportResult result);

// The message for how a card job ended (JobOutcome.h); nullopt when nothing
// is shown (a job done or stopped; a finished repair says so). Keyed on the
// code: kDiskFull 353, kOutputFailed and kNothingChosen 305, kSourceLost
// 501 "A recording cannot be read.", kOutOfMemory 315, kCardUnreadable 314,
// kSourceChanged and kCardWriteFailed 328; warnings. JobOutcomeDetail is
// the cause to show with it.
std::optional<UserMessage> MessageForJob(const JobOutcome& outcome);
// The job's cause in words: its status (the step, the OS error) and, for a
// backup that did not finish, the output left partial ("PATH holds 120 of
// 300 frames."); empty for a job done.
std::string JobOutcomeDetail(const JobOutcome& outcome);

// Messages that answer a situation rather than a code.
namespace user_message {
inline constexpr UserMessage kNotFormatted{kTextDiskNotFormatted, kCaptionWarning, MessageIcon::kWarning};
inline constexpr UserMessage kNoRecordings{kTextNoVideoData, kCaptionWarning, MessageIcon::kWarning};
inline constexpr UserMessage kNoCurrentGroup{kTextSelectFile, kCaptionWarning, MessageIcon::kWarning};
inline constexpr UserMessage kSelectDisk{kTextSelectDisk, kCaptionProgramTitle, MessageIcon::kInformation};
inline constexpr UserMessage kSaveFileError{kTextSaveFileError, kCaptionWarning, MessageIcon::kWarning};
inline constexpr UserMessage kNotFirmwareFile{kTextNotValidFile, kCaptionProgramTitle, MessageIcon::kWarning};
inline constexpr UserMessage kEnterNewPassword{kTextEnterNewPassword, kCaptionProgramTitle, MessageIcon::kInformation};
inline constexpr UserMessage kPasswordsDiffer{kTextPasswordsDiffer, kCaptionProgramTitle, MessageIcon::kInformation};
inline constexpr UserMessage kRepairComplete{kTextRepairComplete, kCaptionProgramTitle, MessageIcon::kInformation};
inline constexpr UserMessage kFileNotFound{kTextFileNotFound, kCaptionProgramTitle, MessageIcon::kInformation};
}  // namespace user_message

// What a message text is filled with.
struct MessageContext {
    std::string cardPath{};  // shown for the drive-letter placeholder
    std::string argument{};  // shown for "%s"
    std::string detail{};    // the cause in the system's words (an OS error,
                             // CardToolCause), added as a paragraph
};

// Fills a catalogue text: "%c:\" and a bare "%c" become the card path, "%s"
// the argument, "%%" a percent sign; anything else stays as it is. A
// non-empty detail follows after an empty line.
std::string FormatMessageText(std::string_view text, const MessageContext& context);

// The message's text and caption in the current language. The "No
// Privilege" text (357) for a card is followed by how to get access to that
// card (CardAccessAdvice.h), after the detail.
std::string MessageText(const UserMessage& message, const MessageContext& context = {});
std::string MessageCaption(const UserMessage& message);
