// The result-code messages: which code of which operation gives which
// text, caption and icon, and how a text is filled for the card it names.
#include "frontend/ResultMessages.h"

#include "app/Language.h"
#include "cardprep/CDiskSystem.h"
#include "frontend/ModelTestTables.h"
#include "support/CardPrepPrinting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <set>
#include <string>

using model_test::ScopedLanguage;

namespace {

using enum MessageIcon;
using enum ResultSource;

// Short names for the two captions used in the tables. Several rows differ in nothing but the
// caption, so it is part of what is compared.
constexpr StringId kWarningCaption = kCaptionWarning;
constexpr StringId kTitle = kCaptionProgramTitle;

}  // namespace

// GoogleTest calls this to print a message when a comparison fails. It finds the function through
// argument-dependent lookup, which does not look into unnamed namespaces, so it must stay outside
// the one above.
void PrintTo(const UserMessage& message, std::ostream* out) {
    *out << "{" << message.text << ", caption " << message.caption << ", icon " << static_cast<int>(message.icon)
         << "}";
}

// The rows probe both ends of the code range. For kCardOpen, -8 has a message of its own, positive
// codes and -1 and -3 give text 314, and -4, -6 and INT_MIN give 301. For kCardOpenAtStart, codes
// such as -1 and -5 stay silent, while -8 still gives its message.
TEST(ResultMessages, CodesToMessages) {
    struct Case {
        ResultSource source;
        int code;
        std::optional<UserMessage> message;
    };
    // An empty optional means that no message is shown, which is different from a message with an
    // empty text.
    const std::optional<UserMessage> silent;
    const Case cases[] = {
        {kCardOpen, 0, silent},
        {kCardOpen, -1, UserMessage{314, kTitle, kWarning}},
        {kCardOpen, -3, UserMessage{314, kTitle, kWarning}},
        {kCardOpen, 1, UserMessage{314, kTitle, kWarning}},
        {kCardOpen, INT_MAX, UserMessage{314, kTitle, kWarning}},
        {kCardOpen, -8, UserMessage{357, kWarningCaption, kWarning}},
        {kCardOpen, -4, UserMessage{301, kWarningCaption, kWarning}},
        {kCardOpen, -6, UserMessage{301, kWarningCaption, kWarning}},
        {kCardOpen, INT_MIN, UserMessage{301, kWarningCaption, kWarning}},

        {kCardOpenAtStart, -8, UserMessage{357, kWarningCaption, kWarning}},
        {kCardOpenAtStart, -1, silent},
        {kCardOpenAtStart, -5, silent},
        {kCardOpenAtStart, 0, silent},

        {kJobError, -10, UserMessage{333, kTitle, kNone}},
        {kJobError, -9, UserMessage{328, kTitle, kNone}},
        {kJobError, -1, silent},
        {kJobError, 0, silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(c.source) << ", code " << c.code);
        EXPECT_EQ(MessageForResult(c.source, c.code), c.message);
    }
}

// The same code can give a different text or icon depending on the operation. kCardTooSmall is
// text 332 with an error icon for kFormatCard, the same text with a warning icon for
// kVerifyPassword, and the general text 314 for kWriteDeviceSettings.
TEST(ResultMessages, CardToolCodesToMessages) {
    struct Case {
        EngineOp op;
        CardPrepCode code;
        std::optional<UserMessage> message;
    };
    using enum CardPrepCode;
    using enum EngineOp;
    const std::optional<UserMessage> silent;
    const Case cases[] = {
        {kVerifyPassword, kDone, silent},
        {kVerifyPassword, kNoPrivilege, UserMessage{357, kTitle, kWarning}},
        {kVerifyPassword, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kVerifyPassword, kPasswordWrong, UserMessage{321, kTitle, kWarning}},
        {kVerifyPassword, kFailed, UserMessage{314, kTitle, kWarning}},
        {kVerifyPassword, kOldPasswordMissing, silent},

        {kFormatCard, kDone, UserMessage{306, kTitle, kInformation}},
        {kFormatCard, kCardTooSmall, UserMessage{332, kTitle, kError}},
        {kFormatCard, kFailed, UserMessage{328, kTitle, kError}},
        {kFormatCard, kNoPrivilege, UserMessage{357, kTitle, kError}},
        {kFormatCard, kNotACardImage, UserMessage{328, kTitle, kError}},
        {kCheckFormatTarget, kCardTooSmall, UserMessage{332, kTitle, kError}},
        {kReadCardContents, kFailed, UserMessage{328, kTitle, kError}},

        {kRemoveCardFormat, kDone, UserMessage{323, kTitle, kWarning}},
        {kRemoveCardFormat, kFailed, UserMessage{324, kTitle, kWarning}},
        {kRemoveCardFormat, kNotACardImage, UserMessage{324, kTitle, kWarning}},
        {kRemoveCardFormat, kNoPrivilege, UserMessage{357, kTitle, kWarning}},

        {kWriteDeviceSettings, kDone, UserMessage{309, kTitle, kInformation}},
        {kWriteDeviceSettings, kFailed, UserMessage{314, kTitle, kWarning}},
        {kWriteDeviceSettings, kCardTooSmall, UserMessage{314, kTitle, kWarning}},
        {kWriteDeviceSettings, kNoPrivilege, UserMessage{357, kTitle, kWarning}},
        {kWriteTimeZone, kDone, UserMessage{309, kTitle, kInformation}},
        {kWriteTimeZone, kFailed, UserMessage{314, kTitle, kWarning}},

        {kSetPassword, kDone, UserMessage{316, kTitle, kInformation}},
        {kSetPassword, kWriteFailed, UserMessage{328, kTitle, kInformation}},
        {kSetPassword, kOldPasswordWrong, UserMessage{320, kTitle, kInformation}},
        {kSetPassword, kOldPasswordMissing, UserMessage{318, kTitle, kInformation}},
        {kSetPassword, kFailed, UserMessage{314, kTitle, kWarning}},
        {kSetPassword, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kSetPassword, kNoPrivilege, UserMessage{357, kTitle, kWarning}},
        {kSetPassword, kNotFirmwareImage, silent},

        {kUploadFirmware, kDone, UserMessage{312, kTitle, kInformation}},
        {kUploadFirmware, kNotRecorderFormat, UserMessage{301, kTitle, kError}},
        {kUploadFirmware, kOutOfMemory, UserMessage{315, kTitle, kError}},
        {kUploadFirmware, kNotFirmwareImage, UserMessage{313, kTitle, kWarning}},
        {kUploadFirmware, kFailed, UserMessage{314, kTitle, kWarning}},
        {kUploadFirmware, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kUploadFirmware, kNoPrivilege, UserMessage{357, kTitle, kWarning}},
        {kUploadFirmware, kOldPasswordMissing, silent},

        {kSpeedTest, kDone, silent},
        {kSpeedTest, kFailed, UserMessage{314, kTitle, kWarning}},
        {kSpeedTest, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kSpeedTest, kNoPrivilege, UserMessage{357, kTitle, kWarning}},

        {kPlay, kFailed, silent},
    };
    for (const Case& c : cases) {
        // Names the operation and the code in a failure report, as the rows share one loop and
        // would otherwise look alike.
        SCOPED_TRACE(testing::Message() << EngineOpName(c.op) << ", code " << static_cast<int>(c.code));
        EXPECT_EQ(MessageForCardTool(c.op, c.code), c.message);
        // Each row is also checked through the overload that takes a whole result. Just the status
        // code is filled in, so the two overloads must agree on the code alone.
        CardToolResult result;
        result.status.code = c.code;
        EXPECT_EQ(MessageForCardTool(c.op, result), c.message);
    }
}

// What a failed card tool adds to its message: the step, the device or
// image and the OS error.
TEST(ResultMessages, CardToolCauseNamesTheStepTheDeviceAndTheOsError) {
    // A cause is built as step, device in brackets, then a colon and the OS error text, and each
    // part is left out when it is absent. The device is also left out when the step already names
    // it: "cannot open /dev/sdb" gets no second "(/dev/sdb)".
    struct Case {
        CardPrepStatus status;
        std::string cause;
    };
    using enum CardPrepCode;
    const Case cases[] = {
        {{}, ""},
        {CardPrepStatus::Failure(kNoPrivilege, "cannot open /dev/sdb", "/dev/sdb", EACCES),
         "cannot open /dev/sdb: Permission denied"},
        {CardPrepStatus::Failure(kFailed, "the speed test stopped", "/dev/sdb", EIO),
         "the speed test stopped (/dev/sdb): Input/output error"},
        {CardPrepStatus::Failure(kPasswordWrong, "the password does not match the card's password"),
         "the password does not match the card's password"},
        {CardPrepStatus::Failure(kFailed, "", "/tmp/card.img", ENOENT), "(/tmp/card.img): No such file or directory"},
    };
    for (const Case& c : cases) {
        CardToolResult result;
        result.status = c.status;
        EXPECT_EQ(CardToolCause(result), c.cause);
    }
    // MessageText looks its string up in the current language, so English is set before the text
    // is compared. The causes above were compared without it.
    const ScopedLanguage english(kLangEnglish);
    CardToolResult refused;
    // Picks the EACCES row by position, so a row inserted before it would change what is tested
    // here.
    refused.status = cases[1].status;
    // The optional can be dereferenced because kSpeedTest has a message for kNoPrivilege. The
    // cause is passed as the third context field, the detail, which follows the message after an
    // empty line.
    const std::string text =
        MessageText(*MessageForCardTool(EngineOp::kSpeedTest, refused), {"/dev/sdb", {}, CardToolCause(refused)});
    EXPECT_TRUE(
        text.starts_with("No Privilege, Request Administrator Privilege!!!\n\ncannot open /dev/sdb: Permission denied"))
        << text;
}

// The engine's results choose the table by the step that gave their code.
TEST(ResultMessages, EngineResultsToMessages) {
    // Builds a result from the four values that the cases vary and leaves its other fields at
    // their defaults. The source kind defaults to a card image.
    const auto open = [](OpenStatus status, OpenStep step, int code, SourceKind kind = SourceKind::kCardImage) {
        OpenResult result;
        result.status = status;
        result.step = step;
        result.code = code;
        result.kind = kind;
        return MessageForOpen(result);
    };
    using S = OpenStatus;
    using P = OpenStep;
    // A successful open stays silent even though its code is 3, not 0: the status is what counts
    // here.
    EXPECT_EQ(open(S::kOpened, P::kList, 3), std::nullopt);
    // The password check's code is a CardPrepCode.
    const auto code = [](CardPrepCode c) { return static_cast<int>(c); };
    using enum CardPrepCode;
    // The extra brackets around UserMessage{...} are needed, because the preprocessor would
    // otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(open(S::kPasswordNeeded, P::kPasswordCheck, code(kPasswordWrong)), (UserMessage{321, kTitle, kWarning}));
    EXPECT_EQ(open(S::kPasswordWrong, P::kPasswordCheck, code(kPasswordWrong)), (UserMessage{321, kTitle, kWarning}));
    EXPECT_EQ(open(S::kCardTooSmall, P::kPasswordCheck, code(kCardTooSmall)), (UserMessage{332, kTitle, kWarning}));
    EXPECT_EQ(open(S::kNoPrivilege, P::kPasswordCheck, code(kNoPrivilege)), (UserMessage{357, kTitle, kWarning}));
    EXPECT_EQ(open(S::kDeviceError, P::kPasswordCheck, code(kFailed)), (UserMessage{314, kTitle, kWarning}));
    // The step selects the table, and the caption shows it. Here -8 is read as a kCardOpen code
    // and gets the warning caption, while the kNoPrivilege of the password check above gives the
    // same text 357 under the program title.
    EXPECT_EQ(open(S::kNoPrivilege, P::kCardInit, -8), (UserMessage{357, kWarningCaption, kWarning}));
    EXPECT_EQ(open(S::kDeviceError, P::kCardInit, -2), (UserMessage{314, kTitle, kWarning}));
    EXPECT_EQ(open(S::kNotFormatted, P::kCardInit, -5), (UserMessage{301, kWarningCaption, kWarning}));
    EXPECT_EQ(open(S::kNoRecordings, P::kList, 0), user_message::kNoRecordings);
    // Status, step and code equal those of the line before; the kind of source alone changes the
    // message.
    EXPECT_EQ(open(S::kNoRecordings, P::kList, 0, SourceKind::kAviFiles), user_message::kFileNotFound);
    EXPECT_EQ(open(S::kNotFound, P::kIdentify, 0, SourceKind::kNone), user_message::kFileNotFound);

    CardToolResult missing;  // a result that never arrived is a failure
    // A default-constructed result must not pass for kDone, which would report a finished format.
    // It gives the same message as kFailed does for this operation.
    EXPECT_EQ(MessageForCardTool(EngineOp::kFormatCard, missing), (UserMessage{328, kTitle, kError}));
}

TEST(ResultMessages, FormattingNamesTheCard) {
    struct Case {
        const char* text;
        // The fields are filled by position: the device, the argument for %s, and the detail that
        // is added after an empty line.
        MessageContext context;
        const char* formatted;
    };
    // The colon and backslash of "%c:\\" are replaced together with the %c, since a device path
    // has no use for them; a bare %c is filled as well. "%%" becomes one percent sign, while an
    // unknown "%d" and a percent sign at the very end stay as they are.
    const Case cases[] = {
        {"Please make sure your disk is %c:\\ .", {"/dev/sdb"}, "Please make sure your disk is /dev/sdb ."},
        {"%c:\\ 디스크를 확인하십시오.", {"/dev/mmcblk0"}, "/dev/mmcblk0 디스크를 확인하십시오."},
        {"disk %c", {"/tmp/card.img"}, "disk /tmp/card.img"},
        {"%s of %c:\\", {"/dev/sdc", "Backup"}, "Backup of /dev/sdc"},
        // Only the program's own placeholders are filled; what a path or an
        // argument holds is never read as one.
        {"%c:\\ %s", {"/media/%s%c", "50%%"}, "/media/%s%c 50%%"},
        {"100%% done, %d left, a trailing %", {}, "100% done, %d left, a trailing %"},
        {"Save file error!!", {{}, {}, "No space left on device"}, "Save file error!!\n\nNo space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The template is passed in directly, so the result doesn't depend on the current language
        // and none is set.
        EXPECT_EQ(FormatMessageText(c.text, c.context), c.formatted);
    }
}

TEST(ResultMessages, TextsAndCaptionsInTheCurrentLanguage) {
    const ScopedLanguage english(kLangEnglish);
    // A UserMessage holds string numbers, not text. It can therefore be fetched once and turned
    // into text again after the language changes, as happens below.
    const UserMessage checkDisk = *MessageForResult(kCardOpen, -2);
    EXPECT_EQ(MessageText(checkDisk, {"/dev/sdb"}), "Please make sure your disk is /dev/sdb .");
    EXPECT_EQ(MessageCaption(checkDisk), "ORBPlayer");
    EXPECT_EQ(MessageCaption(*MessageForResult(kCardOpen, -8)), "Warning");
    EXPECT_EQ(MessageText(*MessageForCardTool(EngineOp::kVerifyPassword, CardPrepCode::kPasswordWrong)),
              "Wrong password !!\"");
    EXPECT_EQ(MessageText(*MessageForResult(kJobError, -10)),
              "Initialization failed.\n\nPossibly display resolution too low.");

    // 0x0419 is the Windows language identifier for Russian. The same message object now gives the
    // Russian text, while the program's title stays the same.
    g_LanguageID = 0x0419;
    EXPECT_EQ(MessageText(checkDisk, {"/dev/sdb"}), "Проверьте диск /dev/sdb .");
    EXPECT_EQ(MessageCaption(checkDisk), "ORBPlayer");
}

// Every export result has a text of its own; a written export names its
// file, a failure follows its text with the cause.
TEST(ResultMessages, ExportResultsToMessages) {
    const ScopedLanguage english(kLangEnglish);
    std::set<StringId> texts;
    // Walks the enum by number, which relies on its values having no gaps and on kEncodeFailed
    // being the last. A result added after kEncodeFailed would not be tested until this bound and
    // the two others like it are moved.
    for (int value = 0; value <= static_cast<int>(ExportResult::kEncodeFailed); ++value) {
        const auto result = static_cast<ExportResult>(value);
        const UserMessage message = MessageForExport(result);
        texts.insert(message.text);
        EXPECT_EQ(message.caption, kTitle);
        EXPECT_EQ(message.icon, result == ExportResult::kDone ? kInformation : kWarning) << ExportResultName(result);
    }
    // The set drops duplicates, so two results that share a text make it smaller than the number
    // of results. The + 1 is there because the values start at 0.
    EXPECT_EQ(texts.size(), static_cast<size_t>(ExportResult::kEncodeFailed) + 1);
    EXPECT_EQ(MessageText(MessageForExport(ExportResult::kDone), {.argument = "/home/me/F.gpx"}),
              "The export is written:\n/home/me/F.gpx");
    // A failure's detail is added after an empty line, whereas the file name of a finished export
    // fills a placeholder inside the text itself.
    EXPECT_EQ(MessageText(MessageForExport(ExportResult::kWriteFailed), {.detail = "/ro/F.mp4: Read-only file system"}),
              "The output file cannot be written.\n\n/ro/F.mp4: Read-only file system");
    // 0x0407 is the Windows language identifier for German.
    g_LanguageID = 0x0407;
    EXPECT_EQ(MessageText(MessageForExport(ExportResult::kNoGpsData)),
              "Die Aufnahmen enthalten keine GPS-Daten; es wurde nichts geschrieben.");
}

// Every text the tables and the named messages can show exists in every
// language of the program, and no drive-letter placeholder survives the
// formatting.
TEST(ResultMessages, EveryMessageHasATextInEveryLanguage) {
    // The named messages are listed by hand, so a new one is covered here once its text is added.
    // The caption goes in as well because it is looked up as a string in the same way.
    std::set<StringId> ids = {user_message::kNotFormatted.text,
                              user_message::kNoRecordings.text,
                              user_message::kNoCurrentGroup.text,
                              user_message::kSelectDisk.text,
                              user_message::kSaveFileError.text,
                              user_message::kNotFirmwareFile.text,
                              user_message::kEnterNewPassword.text,
                              user_message::kPasswordsDiffer.text,
                              user_message::kRepairComplete.text,
                              user_message::kFileNotFound.text,
                              kCaptionWarning};
    for (const ResultSource source : {kCardOpen, kCardOpenAtStart, kJobError}) {
        // The range reaches well beyond the codes that the tables name, so a text that falls out
        // of a general case is collected too. Silent codes are skipped, and the set keeps each
        // text once however many codes lead to it.
        for (int code = -100; code <= 300; ++code)
            if (auto message = MessageForResult(source, code)) ids.insert(message->text);
    }
    // Relies on kOpenSource and kExportGSensorCsv being the first and last operations, and on
    // kNotACardImage being the last code. Values outside these bounds would go unchecked.
    for (int op = static_cast<int>(EngineOp::kOpenSource); op <= static_cast<int>(EngineOp::kExportGSensorCsv); ++op) {
        for (int code = 0; code <= static_cast<int>(CardPrepCode::kNotACardImage); ++code)
            if (auto message = MessageForCardTool(static_cast<EngineOp>(op), static_cast<CardPrepCode>(code)))
                ids.insert(message->text);
    }
    for (int result = 0; result <= static_cast<int>(ExportResult::kEncodeFailed); ++result)
        ids.insert(MessageForExport(static_cast<ExportResult>(result)).text);
    for (const LanguageEntry& language : kLanguageList) {
        const ScopedLanguage current(language.langId);
        for (const StringId id : ids) {
            SCOPED_TRACE(testing::Message() << "string " << id << " in " << language.langId);
            // Only the text matters here, so the caption and icon keep their defaults. A device is
            // passed because a template that contains %c needs something to put there.
            const std::string text = MessageText(UserMessage{id}, {"/dev/sdb"});
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("%c"), std::string::npos);
        }
    }
}
