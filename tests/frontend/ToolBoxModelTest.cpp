// The ToolBox model: where its controls lie, the time-zone label, the
// password entry's checks, the busy rules, the language list, and what the
// format question and its refusals say about the card.
#include "frontend/ToolBoxModel.h"

#include "frontend/ModelTestTables.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace model_test;
using namespace toolbox_ctl;

namespace {

// The window's rectangle with its origin at 0,0, since control rectangles are compared with it
// directly and have to share that origin.
constexpr LayoutRect kClient = LayoutRect::FromSize(0, 0, kToolBoxSize.width, kToolBoxSize.height);

// Shared edges count as inside: a control whose right edge equals the window's right edge still
// passes.
bool Inside(const LayoutRect& inner, const LayoutRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The comparisons are strict, so rectangles that merely touch do not overlap: with a.right at 100
// and b.left at 100, b.left < a.right is false. Controls may therefore be laid edge to edge.
bool Overlap(const LayoutRect& a, const LayoutRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

TEST(ToolBoxModel, ShownControlsLieInTheWindowWithoutOverlapAndInsideTheirGroups) {
    // Marked as shown in the table, yet not wholly inside the window. The check below works both
    // ways, so moving one of them into the window fails the test just as moving another control
    // out does.
    const std::vector<int> belowTheEdge{kFirmwareSlotGroup, kUpload120, kUpload125};
    std::vector<const ToolBoxControl*> shown;
    for (const ToolBoxControl& control : ToolBoxControls()) {
        // Hidden controls are held neither to the window nor to the overlap rule, so they may
        // share a place with others.
        if (!control.shown) continue;
        const bool below = std::find(belowTheEdge.begin(), belowTheEdge.end(), control.id) != belowTheEdge.end();
        EXPECT_EQ(Inside(control.rect, kClient), !below) << control.id;
        // The overlap check further down takes its controls from this list, which leaves out the
        // three below the edge.
        if (!below) shown.push_back(&control);
    }
    const std::vector<std::pair<int, std::vector<int>>> groups = {
        {kFormatGroup, {kDrives, kFormat, kRemoveFormat, kFirmwareUpload}},
        {kPasswordGroup,
         {kOldPasswordLabel, kNewPasswordLabel, kConfirmPasswordLabel, kOldPassword, kNewPassword, kConfirmPassword,
          kSetPassword}},
        {kMapGroup, {kMapList, kMapApply}},
        {kSpeedGroup, {kSpeedTest}},
        {kLanguageGroup, {kLanguages, kLanguageApply}},
    };
    for (const auto& [group, members] : groups) {
        // An id listed here has to exist in the control table, because the rectangle is read
        // straight through the pointer the lookup returns.
        for (const int member : members)
            EXPECT_TRUE(Inside(FindToolBoxControl(member)->rect, FindToolBoxControl(group)->rect)) << member;
    }
    for (const ToolBoxControl* a : shown) {
        for (const ToolBoxControl* b : shown) {
            // Group frames enclose their members, so they would overlap by design and are left
            // out. Comparing addresses keeps a control from being tested against itself.
            if (a != b && a->kind != ToolBoxControlKind::kGroup && b->kind != ToolBoxControlKind::kGroup) {
                EXPECT_FALSE(Overlap(a->rect, b->rect)) << a->id << " and " << b->id;
            }
        }
    }
    // The progress bar, hidden until a worker runs, lies in the window for both.
    for (const ToolBoxWorker worker : {ToolBoxWorker::kFormat, ToolBoxWorker::kSpeedTest})
        EXPECT_TRUE(Inside(ProgressPlace(worker), kClient));
}

TEST(ToolBoxModel, TimeZoneLabel) {
    const ScopedLanguage english(kLangEnglish);
    // Negative offsets are stored as a byte in two's complement: 251 - 256 = -5 and 244 - 256 =
    // -12. The whole 32-bit value has to be judged before it is cut to a byte, as 0xFFFFFFFF would
    // otherwise read as 255 and give GMT -1. Zero and values that are no hour offset, such as 100,
    // give an empty label.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, ""},
        {8, "The current time zone is GMT +8"},
        {12, "The current time zone is GMT +12"},
        {251, "The current time zone is GMT -5"},  // -5 stored as a byte
        {244, "The current time zone is GMT -12"},
        {100, ""},
        {0xFFFFFFFF, ""},  // WriteTimeZone failed
    };
    for (const auto& [stored, label] : cases) EXPECT_EQ(TimeZoneLabel(stored), label) << stored;
}

TEST(ToolBoxModel, PasswordEntryChecks) {
    // An empty `message` means that the entry passes the checks and may go on to the card.
    struct Case {
        bool cardWithoutPassword;
        PasswordEntry entry;
        std::optional<UserMessage> message;
    };
    // Without a password on the card, both new fields are required, and the empty check comes
    // before the comparison: "abc" with an empty confirmation asks for the new password instead of
    // reporting a difference. With a password on the card, two empty fields are equal and pass.
    // The comparison is case-sensitive, so "Abc" and "abc" differ.
    const Case cases[] = {
        {true, {"", "", ""}, user_message::kEnterNewPassword},
        {true, {"", "abc", ""}, user_message::kEnterNewPassword},
        {true, {"", "abc", "abd"}, user_message::kPasswordsDiffer},
        {true, {"", "abc", "abc"}, std::nullopt},
        {false, {"", "abc", "abc"}, std::nullopt},  // the card answers 318 itself
        {false, {"old", "", ""}, std::nullopt},     // removes the password
        {false, {"old", "Abc", "abc"}, user_message::kPasswordsDiffer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPasswordEntry(c.cardWithoutPassword, c.entry), c.message) << c.entry.newPassword;
}

TEST(ToolBoxModel, WorkersDisableTheirControlsAndKeepTheDialogOpen) {
    // The order counts as well as the content, because the test compares this list element by
    // element with what the model returns.
    const std::vector<int> formatBusy{kFormat,         kRemoveFormat, kSelectFolder,
                                      kFirmwareUpload, kSetPassword,  kSetDeviceSettings};
    for (const ToolBoxWorker worker :
         {ToolBoxWorker::kFormat, ToolBoxWorker::kRemoveFormat, ToolBoxWorker::kFirmware}) {
        // Copied into a vector so that it can be compared with the expected one whatever container
        // the model returns.
        const auto busy = ControlsBusyDuring(worker);
        EXPECT_EQ(std::vector<int>(busy.begin(), busy.end()), formatBusy);
        EXPECT_FALSE(WholeDialogBusy(worker));
        EXPECT_FALSE(ToolBoxMayClose(worker));
    }
    // The speed test blocks the dialog as a whole, where the three workers above disable a list of
    // controls. Both kinds keep the dialog from closing.
    EXPECT_TRUE(WholeDialogBusy(ToolBoxWorker::kSpeedTest));
    EXPECT_FALSE(ToolBoxMayClose(ToolBoxWorker::kSpeedTest));
    EXPECT_TRUE(ToolBoxMayClose(ToolBoxWorker::kNone));
}

TEST(ToolBoxModel, LanguageListAndSelection) {
    const std::vector<LanguageEntry> entries = ToolBoxLanguages();
    // An assertion that ends the test, because nameAt indexes the entries without a bounds check.
    ASSERT_EQ(entries.size(), kLanguageList.size());
    const auto nameAt = [&](int index) { return std::string(entries[static_cast<size_t>(index)].displayName); };
    // The first id decides when it is offered: 0x0419 selects Russian although the second argument
    // is English. An id that is not offered falls back to English and not to the second argument,
    // which is German in the last row.
    EXPECT_EQ(nameAt(LanguageSelection(0x0419, kLangEnglish)), "русский");
    EXPECT_EQ(nameAt(LanguageSelection(0, 0x0407)), "Deutsch(Deutschland)");  // 0: the user's default
    EXPECT_EQ(nameAt(LanguageSelection(0x0413, 0x0407)), "English");          // Dutch is not offered
}

TEST(ToolBoxModel, TheFormatQuestionAndItsRefusalsNameTheCard) {
    const ScopedLanguage english(kLangEnglish);
    // Sizes are given in binary units: 31914983424 / 2^30 is about 29.72 GiB, where decimal units
    // would give 31.91. The `false` makes it a card and the `true` further down an image file.
    FormatTarget target{"/dev/sdc", 31914983424ull, false, CardContents::kPcFatVolume};
    EXPECT_EQ(FormatTargetLine(target), "/dev/sdc, 29.72 GiB card, holds: PC FAT volume; everything on it is erased");
    target = {"/home/u/card.img", 4ull << 30, true, CardContents::kRecorderCard};
    EXPECT_EQ(FormatTargetText(target), "/home/u/card.img, 4.00 GiB image file, holds: recorder card");
    EXPECT_EQ(FormatQuestion(FormatKind::kRecorderCard).text, kTextAskFormat);
    EXPECT_EQ(FormatQuestion(FormatKind::kPcCard).text, kTextAskRemoveFormat);

    // The table's text for the code; the engine's cause (step, device, OS
    // error) as the detail.
    struct Case {
        // The kind of format that was asked for, because the same status code leads to different
        // texts for the two kinds.
        FormatKind kind;
        CardPrepStatus status;
        StringId text;
        std::string detail;
    };
    using enum CardPrepCode;
    // kFailed gives the unlock text for a recorder card and the failure text for a PC card. An
    // error number adds the system's wording after a colon. The device is added in brackets when
    // there is an error number and the step does not name it: "the card stopped" gets (/dev/sdc),
    // "cannot open /dev/sdc" does not. For kNotACardImage a fixed explanation replaces the step.
    const Case cases[] = {
        {FormatKind::kRecorderCard,
         CardPrepStatus::Failure(kFailed, "refusing to write to /dev/sdc: /dev/sdc1 is mounted on /media/u/SD",
                                 "/dev/sdc"),
         kTextMakeSureCardUnlocked, "refusing to write to /dev/sdc: /dev/sdc1 is mounted on /media/u/SD"},
        {FormatKind::kRecorderCard,
         CardPrepStatus::Failure(kCardTooSmall, "the card /dev/sdc holds 1907 MiB; the recorder needs more",
                                 "/dev/sdc"),
         kTextCardTooSmall, "the card /dev/sdc holds 1907 MiB; the recorder needs more"},
        {FormatKind::kRecorderCard, CardPrepStatus::Failure(kNotACardImage, "refusing to format", "/dev/sdc"),
         kTextMakeSureCardUnlocked,
         "This file is no card image: it holds neither the recorder's layout, a FAT volume nor only zeros. "
         "Nothing was changed; check that the right file was chosen."},
        {FormatKind::kRecorderCard, CardPrepStatus::Failure(kNoPrivilege, "cannot open /dev/sdc", "/dev/sdc", EACCES),
         kTextNoPrivilege, "cannot open /dev/sdc: Permission denied"},
        {FormatKind::kPcCard, CardPrepStatus::Failure(kFailed, "/dev/sda is not a removable card device", "/dev/sda"),
         kTextRemoveFormatFailed, "/dev/sda is not a removable card device"},
        {FormatKind::kPcCard, CardPrepStatus::Failure(kFailed, "the card stopped", "/dev/sdc", EIO),
         kTextRemoveFormatFailed, "the card stopped (/dev/sdc): Input/output error"},
    };
    for (const Case& c : cases) {
        // A fresh result for each case with nothing but the status filled in, so the refusal rests
        // on the status alone.
        CardToolResult checked;
        checked.status = c.status;
        const ToolBoxNotice notice = FormatRefusal(c.kind, checked, "/dev/sdc");
        EXPECT_EQ(notice.message.text, c.text) << c.detail;
        EXPECT_EQ(notice.context.detail, c.detail);
        EXPECT_EQ(notice.context.cardPath, "/dev/sdc");
    }
    CardToolResult done;
    // Success has to be set explicitly. The result called `missing` below is left as constructed
    // and counts as a failure, so a worker that delivers nothing cannot be reported as finished.
    done.status = {};
    EXPECT_EQ(FormatOutcome(FormatKind::kRecorderCard, done, "x").message.text, kTextFormatFinished);
    EXPECT_EQ(FormatOutcome(FormatKind::kPcCard, done, "x").message.text, kTextRemoveFormatFinished);
    // Success carries no detail, as there is no cause to explain.
    EXPECT_EQ(FormatOutcome(FormatKind::kPcCard, done, "x").context.detail, "");
    CardToolResult missing;  // a result that never arrived
    EXPECT_EQ(FormatOutcome(FormatKind::kRecorderCard, missing, "x").message.text, kTextMakeSureCardUnlocked);
}

TEST(ToolBoxModel, FirmwareButtonsChooseTheirSlots) {
    // The button inside the format group leaves the choice of slot open, while the two below the
    // window's edge each name a fixed one.
    EXPECT_EQ(FirmwareSlotOf(kFirmwareUpload), FirmwareSlot::kAutomatic);
    EXPECT_EQ(FirmwareSlotOf(kUpload120), FirmwareSlot::kAt120MiB);
    EXPECT_EQ(FirmwareSlotOf(kUpload125), FirmwareSlot::kAt125MiB);
}
