// The result-code messages: which code of which operation gives which
// text, caption and icon, and how a text is filled for the card it names.
#include "frontend/ResultMessages.h"

#include "app/Language.h"
#include "cardprep/CDiskSystem.h"
#include "frontend/ModelTestTables.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <set>
#include <string>

using model_test::ScopedLanguage;

namespace {

using enum MessageIcon;
using enum ResultSource;

constexpr StringId kWarningCaption = kCaptionWarning;
constexpr StringId kTitle = kCaptionProgramTitle;

}  // namespace

void PrintTo(const UserMessage& message, std::ostream* out) {
    *out << "{" << message.text << ", caption " << message.caption << ", icon " << static_cast<int>(message.icon)
         << "}";
}

TEST(ResultMessages, CodesToMessages) {
    struct Case {
        ResultSource source;
        int code;
        std::optional<UserMessage> message;
    };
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

        {kPasswordCheck, 0, silent},
        {kPasswordCheck, kNoDriveAccess, UserMessage{357, kTitle, kWarning}},
        {kPasswordCheck, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kPasswordCheck, kPasswordWrong, UserMessage{321, kTitle, kWarning}},
        {kPasswordCheck, kCardPrepFailed, UserMessage{314, kTitle, kWarning}},
        {kPasswordCheck, -2, silent},

        {kJobError, -10, UserMessage{333, kTitle, kNone}},
        {kJobError, -9, UserMessage{328, kTitle, kNone}},
        {kJobError, -1, silent},
        {kJobError, 0, silent},

        {kFormatCard, 0, UserMessage{306, kTitle, kInformation}},
        {kFormatCard, kCardTooSmall, UserMessage{332, kTitle, kError}},
        {kFormatCard, kCardPrepFailed, UserMessage{328, kTitle, kError}},

        {kRemoveFormat, 0, UserMessage{323, kTitle, kWarning}},
        {kRemoveFormat, -1, UserMessage{324, kTitle, kWarning}},

        {kDeviceSettings, 0, UserMessage{309, kTitle, kInformation}},
        {kDeviceSettings, kCardPrepFailed, UserMessage{314, kTitle, kWarning}},
        {kDeviceSettings, kCardTooSmall, UserMessage{314, kTitle, kWarning}},
        // The time zone reports the hours it wrote, 0xFFFFFFFF on failure.
        {kTimeZone, 8, UserMessage{309, kTitle, kInformation}},
        {kTimeZone, 253, UserMessage{309, kTitle, kInformation}},
        {kTimeZone, static_cast<int>(kTimeZoneWriteFailed), UserMessage{314, kTitle, kWarning}},

        {kSetPassword, 0, UserMessage{316, kTitle, kInformation}},
        {kSetPassword, kPasswordWriteFailed, UserMessage{328, kTitle, kInformation}},
        {kSetPassword, kOldPasswordWrong, UserMessage{320, kTitle, kInformation}},
        {kSetPassword, kOldPasswordMissing, UserMessage{318, kTitle, kInformation}},
        {kSetPassword, kCardPrepFailed, UserMessage{314, kTitle, kWarning}},
        {kSetPassword, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kSetPassword, -5, silent},

        {kUploadFirmware, 0, UserMessage{312, kTitle, kInformation}},
        {kUploadFirmware, kNotRecorderFormat, UserMessage{301, kTitle, kError}},
        {kUploadFirmware, kFirmwareOutOfMemory, UserMessage{315, kTitle, kError}},
        {kUploadFirmware, kNotFirmwareImage, UserMessage{313, kTitle, kWarning}},
        {kUploadFirmware, kCardPrepFailed, UserMessage{314, kTitle, kWarning}},
        {kUploadFirmware, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
        {kUploadFirmware, -2, silent},

        {kSpeedTest, 0, silent},
        {kSpeedTest, kCardPrepFailed, UserMessage{314, kTitle, kWarning}},
        {kSpeedTest, kCardTooSmall, UserMessage{332, kTitle, kWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(c.source) << ", code " << c.code);
        EXPECT_EQ(MessageForResult(c.source, c.code), c.message);
    }
}

// The engine's results choose the table by the step that gave their code.
TEST(ResultMessages, EngineResultsToMessages) {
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
    EXPECT_EQ(open(S::kOpened, P::kList, 3), std::nullopt);
    EXPECT_EQ(open(S::kPasswordNeeded, P::kPasswordCheck, kPasswordWrong), (UserMessage{321, kTitle, kWarning}));
    EXPECT_EQ(open(S::kPasswordWrong, P::kPasswordCheck, kPasswordWrong), (UserMessage{321, kTitle, kWarning}));
    EXPECT_EQ(open(S::kCardTooSmall, P::kPasswordCheck, kCardTooSmall), (UserMessage{332, kTitle, kWarning}));
    EXPECT_EQ(open(S::kNoPrivilege, P::kPasswordCheck, kNoDriveAccess), (UserMessage{357, kTitle, kWarning}));
    EXPECT_EQ(open(S::kNoPrivilege, P::kCardInit, -8), (UserMessage{357, kWarningCaption, kWarning}));
    EXPECT_EQ(open(S::kDeviceError, P::kCardInit, -2), (UserMessage{314, kTitle, kWarning}));
    EXPECT_EQ(open(S::kNotFormatted, P::kCardInit, -5), (UserMessage{301, kWarningCaption, kWarning}));
    EXPECT_EQ(open(S::kNoRecordings, P::kList, 0), user_message::kNoRecordings);
    EXPECT_EQ(open(S::kNoRecordings, P::kList, 0, SourceKind::kAviFiles), user_message::kFileNotFound);
    EXPECT_EQ(open(S::kNotFound, P::kIdentify, 0, SourceKind::kNone), user_message::kFileNotFound);

    CardToolResult tool;
    tool.code = kCardTooSmall;
    EXPECT_EQ(MessageForCardTool(EngineOp::kFormatCard, tool), (UserMessage{332, kTitle, kError}));
    tool.code = kCardPrepDone;
    EXPECT_EQ(MessageForCardTool(EngineOp::kRemoveCardFormat, tool), (UserMessage{323, kTitle, kWarning}));
    tool.code = kPasswordWrong;
    EXPECT_EQ(MessageForCardTool(EngineOp::kVerifyPassword, tool), (UserMessage{321, kTitle, kWarning}));
    EXPECT_EQ(MessageForCardTool(EngineOp::kPlay, tool), std::nullopt);
}

TEST(ResultMessages, FormattingNamesTheCard) {
    struct Case {
        const char* text;
        MessageContext context;
        const char* formatted;
    };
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
        EXPECT_EQ(FormatMessageText(c.text, c.context), c.formatted);
    }
}

TEST(ResultMessages, TextsAndCaptionsInTheCurrentLanguage) {
    const ScopedLanguage english(kLangEnglish);
    const UserMessage checkDisk = *MessageForResult(kCardOpen, -2);
    EXPECT_EQ(MessageText(checkDisk, {"/dev/sdb"}), "Please make sure your disk is /dev/sdb .");
    EXPECT_EQ(MessageCaption(checkDisk), "ORBPlayer");
    EXPECT_EQ(MessageCaption(*MessageForResult(kCardOpen, -8)), "Warning");
    EXPECT_EQ(MessageText(*MessageForResult(kPasswordCheck, kPasswordWrong)), "Wrong password !!\"");
    EXPECT_EQ(MessageText(*MessageForResult(kJobError, -10)),
              "Initialization failed.\n\nPossibly display resolution too low.");

    g_LanguageID = 0x0419;
    EXPECT_EQ(MessageText(checkDisk, {"/dev/sdb"}), "Проверьте диск /dev/sdb .");
    EXPECT_EQ(MessageCaption(checkDisk), "ORBPlayer");
}

// Every export result has a text of its own; a written export names its
// file, a failure follows its text with the cause.
TEST(ResultMessages, ExportResultsToMessages) {
    const ScopedLanguage english(kLangEnglish);
    std::set<StringId> texts;
    for (int value = 0; value <= static_cast<int>(ExportResult::kEncodeFailed); ++value) {
        const auto result = static_cast<ExportResult>(value);
        const UserMessage message = MessageForExport(result);
        texts.insert(message.text);
        EXPECT_EQ(message.caption, kTitle);
        EXPECT_EQ(message.icon, result == ExportResult::kDone ? kInformation : kWarning) << ExportResultName(result);
    }
    EXPECT_EQ(texts.size(), static_cast<size_t>(ExportResult::kEncodeFailed) + 1);
    EXPECT_EQ(MessageText(MessageForExport(ExportResult::kDone), {.argument = "/home/me/F.gpx"}),
              "The export is written:\n/home/me/F.gpx");
    EXPECT_EQ(MessageText(MessageForExport(ExportResult::kWriteFailed), {.detail = "/ro/F.mp4: Read-only file system"}),
              "The output file cannot be written.\n\n/ro/F.mp4: Read-only file system");
    g_LanguageID = 0x0407;
    EXPECT_EQ(MessageText(MessageForExport(ExportResult::kNoGpsData)),
              "Die Aufnahmen enthalten keine GPS-Daten; es wurde nichts geschrieben.");
}

// Every text the tables and the named messages can show exists in every
// language of the program, and no drive-letter placeholder survives the
// formatting.
TEST(ResultMessages, EveryMessageHasATextInEveryLanguage) {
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
    const ResultSource sources[] = {kCardOpen,    kCardOpenAtStart, kPasswordCheck,  kJobError,
                                    kFormatCard,  kRemoveFormat,    kDeviceSettings, kTimeZone,
                                    kSetPassword, kUploadFirmware,  kSpeedTest};
    for (const ResultSource source : sources) {
        for (int code = -100; code <= 300; ++code)
            if (auto message = MessageForResult(source, code)) ids.insert(message->text);
    }
    for (int result = 0; result <= static_cast<int>(ExportResult::kEncodeFailed); ++result)
        ids.insert(MessageForExport(static_cast<ExportResult>(result)).text);
    for (const LanguageEntry& language : kLanguageList) {
        const ScopedLanguage current(language.langId);
        for (const StringId id : ids) {
            SCOPED_TRACE(testing::Message() << "string " << id << " in " << language.langId);
            const std::string text = MessageText(UserMessage{id}, {"/dev/sdb"});
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("%c"), std::string::npos);
        }
    }
}
