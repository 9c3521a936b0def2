/*
 * Checks how a language is chosen and how a text is then found for it. Locale names and stored
 * settings are turned into Windows language ids, the tool box rule narrows an id to the languages
 * on offer, and a catalogue looks up a text by string id and language id. The parser and the
 * lookup are tried first on small texts written in the tests, then on the catalogues built into
 * the program. Those last tests guard the data as well as the code, so a missing translation fails
 * here.
 */
#include "app/EmbeddedCatalogues.h"
#include "app/Language.h"
#include "app/StringCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/TestSupport.h"

namespace {

TEST(LanguageListTest, FourteenEnabledLanguagesInToolBoxOrder) {
    const LangId expected[] = {0x3801, 0x0804, 0x0404, 0x0405, 0x0409, 0x040C, 0x0407,
                               0x0411, 0x0412, 0x0416, 0x0419, 0x040A, 0x041F, 0x0415};
    // Stops the test on a different length, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(kLanguageList.size(), std::size(expected));
    for (size_t i = 0; i < kLanguageList.size(); ++i) {
        EXPECT_EQ(kLanguageList[i].langId, expected[i]) << i;
        EXPECT_TRUE(kLanguageList[i].enabled) << i;
    }
    EXPECT_EQ(kLanguageList[4].displayName, "English");
    EXPECT_EQ(kLanguageList[0].displayName, "العربية");
}

TEST(LanguageTest, LocaleNamesGiveWindowsLanguageIds) {
    // The encoding after "." and the modifier after "@" do not matter. A known language with an
    // unknown territory, as in "de_XX", gives the same id as the bare language, and an unknown
    // language gives English. The low ten bits of an id are the primary language, so de_DE
    // (0x0407) and de_AT (0x0C07) share the value 7.
    const std::pair<const char*, LangId> cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"pt_BR", 0x0416},
        {"zh_CN", 0x0804},
        {"zh_TW", 0x0404},
        {"zh_HK.Big5", 0x0404},
        {"zh_SG", 0x0804},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"it_IT", 0x0410},
        {"en_US", 0x0409},
        {"en_GB.UTF-8", 0x0809},
        {"ar_AE", 0x3801},
        {"ar_EG.UTF-8", 0x0C01},
        {"es_ES", 0x040A},
        {"es_MX", 0x080A},
        {"fr_FR@euro", 0x040C},
        {"fr_CA", 0x0C0C},
        {"cs_CZ", 0x0405},
        {"ja_JP.eucJP", 0x0411},
        {"ko_KR", 0x0412},
        {"ru_RU.KOI8-R", 0x0419},
        {"tr_TR", 0x041F},
        {"pl_PL", 0x0415},
        {"pt_PT", 0x0816},
        {"nl_NL", 0x0413},
        {"de_AT", 0x0C07},
        {"de", 0x0407},
        {"de_XX", 0x0407},
        {"sv_SE", 0x041D},
        {"xx_YY", 0x0409},
        {"en-US", 0x0409},
        {"DE_de", 0x0407},
    };
    for (const auto& [locale, id] : cases) EXPECT_EQ(LangIdFromLocale(locale), id) << locale;
}

TEST(LanguageTest, EveryListedLanguageHasItsLocale) {
    const std::pair<const char*, LangId> cases[] = {
        {"ar_AE", 0x3801}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"cs_CZ", 0x0405}, {"en_US", 0x0409},
        {"fr_FR", 0x040C}, {"de_DE", 0x0407}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"pt_BR", 0x0416},
        {"ru_RU", 0x0419}, {"es_ES", 0x040A}, {"tr_TR", 0x041F}, {"pl_PL", 0x0415},
    };
    for (const auto& [locale, id] : cases) {
        EXPECT_EQ(LangIdFromLocale(locale), id) << locale;
        // An id can be valid without being on offer, so the list is searched as well.
        EXPECT_NE(FindLanguage(id), nullptr) << locale;
    }
}

// The order is LC_ALL, LC_MESSAGES, LANG. A variable that is set but empty is passed over like an
// unset one, and English is the result when none is left.
TEST(LanguageTest, UserDefaultTakesTheFirstNonEmptyVariable) {
    using testsupport::ScopedEnv;
    struct Case {
        std::optional<std::string> all, messages, lang;
        LangId expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR", "ja_JP", 0x0407},          {"", "fr_FR", "ja_JP", 0x040C},
        {std::nullopt, std::nullopt, "ja_JP", 0x0411},      {std::nullopt, "", "", 0x0409},
        {std::nullopt, std::nullopt, std::nullopt, 0x0409},
    };
    for (const Case& c : cases) {
        // All three are set or cleared in each round, so the environment the tests are started
        // from cannot decide a case.
        ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(UserDefaultLanguage(), c.expected) << c.all.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST(LanguageTest, ToolBoxRule) {
    EXPECT_EQ(ToolBoxLanguage(0, 0x0407), 0x0407);       // not chosen: the user's language
    EXPECT_EQ(ToolBoxLanguage(0, 0x0410), 0x0409);       // the user's language is not offered
    EXPECT_EQ(ToolBoxLanguage(0x0410, 0x0407), 0x0409);  // Italian from the settings file
    EXPECT_EQ(ToolBoxLanguage(0x3801, 0x0409), 0x3801);
    EXPECT_EQ(ToolBoxLanguage(0x0001, 0x0409), 0x0409);  // a primary-only id is not in the list
    EXPECT_EQ(ToolBoxLanguage(0x0419, 0x0407), 0x0419);
}

TEST(LanguageTest, StoredLanguageTexts) {
    // "NULL" and an empty text mean that nothing was chosen and give the second argument, but
    // "null" is read as a number and gives 0. Leading blanks and trailing letters are tolerated.
    // Only the low 16 bits are kept, so -1 becomes 0xFFFF and 70000 becomes 70000 - 65536 = 4464.
    const std::pair<const char*, LangId> cases[] = {
        {"NULL", 0x0412}, {"", 0x0412}, {"1049", 0x0419}, {" 1033", 0x0409},         {"1055x", 0x041F},
        {"abc", 0},       {"null", 0},  {"-1", 0xFFFF},   {"70000", 70000 & 0xFFFF},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(LanguageFromSetting(text, 0x0412), id) << text;
}

TEST(StringCatalogueTest, ParsesEntriesAndEscapes) {
    // The input mixes the accepted variations: a byte-order mark, a comment, an empty line, both
    // kinds of line end and a last line with none. A doubled back-slash in this source is a single
    // one in the catalogue, so "\\n" tests the two-character escape and not a real line break.
    CatalogueParseResult parsed = ParseCatalogue(
        "\xEF\xBB\xBF# comment\n"
        "\n"
        "101\tAbout ORBPlayer\r\n"
        "327\tYou haven't selected the default directory.\\nThe backup task cannot be performed.\n"
        "314\tPlease make sure your disk is %c:\\\\ .\n"
        "400\tA\\tB\n"
        "401\t\n"
        "32791\tUnlock");
    EXPECT_EQ(parsed.errors, std::vector<std::string>{});
    // 401 must be present with an empty text: an entry with nothing after the tab is valid and
    // differs from a missing one.
    const std::map<StringId, std::string> expected = {
        {101, "About ORBPlayer"},
        {327, "You haven't selected the default directory.\nThe backup task cannot be performed."},
        {314, "Please make sure your disk is %c:\\ ."},
        {400, "A\tB"},
        {401, ""},
        {32791, "Unlock"},
    };
    EXPECT_EQ(parsed.texts, expected);
}

TEST(StringCatalogueTest, MenuTextsAsCaptionsLoseTheirMnemonicMarks) {
    // A doubled mark stands for one real "&" and a single mark disappears. In "&&&File" the first
    // two give "&" and the third goes, which leaves "&File".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"&About ORBPlayer", "About ORBPlayer"},
        {"Save && Exit", "Save & Exit"},
        {"&&&File", "&File"},
        {"Trailing&", "Trailing"},
        {"\xD0\x9E &\xD0\xBF\xD1\x80\xD0\xBE", "\xD0\x9E \xD0\xBF\xD1\x80\xD0\xBE"},
        {"Plain", "Plain"},
    };
    for (const auto& [menu, caption] : cases) EXPECT_EQ(WithoutMnemonic(menu), caption) << menu;
}

TEST(StringCatalogueTest, ReportsEveryMalformedLine) {
    CatalogueParseResult parsed = ParseCatalogue(
        "101 no tab\n"
        "abc\ttext\n"
        "\ttext\n"
        "70000\ttoo big\n"
        "102\tbad \\x escape\n"
        "103\ttrailing \\\n"
        "104\tbad \xFF utf-8\n"
        "105\tgood\n"
        "105\tagain\n"
        " 106\tblank before the id\n");
    // Ten lines go in and one is good, the first 105. The repeated 105 is an error and does not
    // replace the earlier text, so parsing has to go on after each bad line.
    ASSERT_EQ(parsed.errors.size(), 9u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(parsed.errors[0].rfind("line 1:", 0), 0u) << parsed.errors[0];
    EXPECT_EQ(parsed.errors[8].rfind("line 10:", 0), 0u) << parsed.errors[8];
    EXPECT_EQ(parsed.texts, (std::map<StringId, std::string>{{105, "good"}}));
}

TEST(StringCatalogueTest, PrimaryLanguageFallback) {
    const CatalogueFile files[] = {
        {0x0001, "310\tArabic 310\n"},
        {0x000A, "310\tSpanish 310\n311\tSpanish 311\n"},
        {0x0409, "310\tEnglish 310\n"},
        {0x0C0A, "311\tModern Spanish 311\n"},
    };
    // A lookup tries the catalogue of the exact id and then the one for its primary language, the
    // low ten bits: 0x3801 and 0x0401 both lead to 0x0001. The step is taken for each text, so
    // 0x0C0A can supply 311 itself and borrow 310 from 0x000A. English is no general fallback.
    StringCatalogue catalogue(files);
    EXPECT_EQ(catalogue.Lookup(310, 0x3801), "Arabic 310");
    EXPECT_EQ(catalogue.Lookup(310, 0x0401), "Arabic 310");
    EXPECT_EQ(catalogue.Lookup(310, 0x040A), "Spanish 310");
    EXPECT_EQ(catalogue.Lookup(310, 0x0409), "English 310");
    EXPECT_EQ(catalogue.Lookup(311, 0x0C0A), "Modern Spanish 311");
    EXPECT_EQ(catalogue.Lookup(310, 0x0C0A), "Spanish 310");  // missing in its own, found in the primary one
    EXPECT_EQ(catalogue.Lookup(310, 0x0809), "");             // English (UK): no own and no primary catalogue
    EXPECT_EQ(catalogue.Lookup(310, 0x0410), "");             // Italian
    EXPECT_EQ(catalogue.Lookup(999, 0x0409), "");
}

// The catalogue files shipped with the program.
class ShippedCatalogueTest : public ::testing::Test {
protected:
    static std::map<LangId, CatalogueParseResult> Parsed() {
        std::map<LangId, CatalogueParseResult> parsed;
        for (const CatalogueFile& file : EmbeddedCatalogueFiles()) parsed[file.langId] = ParseCatalogue(file.text);
        return parsed;
    }
};

TEST_F(ShippedCatalogueTest, EveryFileIsWellFormedAndHasEveryEnglishId) {
    std::map<LangId, CatalogueParseResult> parsed = Parsed();
    // Ends the test here, because at() on the next line would throw if the English catalogue were
    // absent.
    ASSERT_TRUE(parsed.contains(1033)) << "resources/strings/1033.txt is missing";
    const std::map<StringId, std::string>& english = parsed.at(1033).texts;
    // The IDs each language lacks (or leaves empty), listed together so that a translator
    // sees the whole of the work at once.
    std::map<LangId, std::vector<StringId>> missing;
    for (const auto& [langId, result] : parsed) {
        EXPECT_EQ(result.errors, std::vector<std::string>{}) << "resources/strings/" << langId << ".txt";
        for (const auto& [id, text] : english) {
            const auto found = result.texts.find(id);
            // English is the reference. An empty translation counts as missing unless the English
            // text is empty too. Indexing the map creates the language's entry, so complete
            // languages never appear in the report.
            if (found == result.texts.end() || (found->second.empty() && !text.empty())) missing[langId].push_back(id);
        }
    }
    std::string report;
    for (const auto& [langId, ids] : missing) {
        report.append("resources/strings/").append(std::to_string(langId)).append(".txt lacks");
        for (const StringId id : ids) report.append(" ").append(std::to_string(id));
        report += "\n";
    }
    // Comparing the report with an empty text prints all the gaps in one failure message.
    EXPECT_EQ(report, "");
}

TEST_F(ShippedCatalogueTest, EveryListedLanguageFindsItsTexts) {
    const std::set<LangId> files = [] {
        std::set<LangId> ids;
        for (const CatalogueFile& file : EmbeddedCatalogueFiles()) ids.insert(file.langId);
        return ids;
    }();
    // These are language ids in decimal. 1 and 10 are primary-language ids: Arabic (0x3801) and
    // Spanish (0x040A) have no file of their own id and find their texts through them. A file
    // added or removed must be entered here too.
    EXPECT_EQ(files, (std::set<LangId>{1, 10, 1028, 1029, 1031, 1033, 1036, 1041, 1042, 1045, 1046, 1049, 1055, 2052}));
    for (const LanguageEntry& language : kLanguageList) {
        EXPECT_FALSE(BuiltInCatalogue().Lookup(310, language.langId).empty()) << language.displayName;
    }
    // LoadLangString takes no language argument; it follows this global, so the global has to be
    // set before the calls.
    g_LanguageID = kLangEnglish;
    EXPECT_EQ(LoadLangString(310), "Setting failed. Please make sure your SD Card is UNLocked !!");
    EXPECT_EQ(LoadLangString(327), "You haven't selected the default directory.\nThe backup task cannot be performed.");
    // Italian has neither a catalogue of its own nor a primary one, and the result is an empty
    // text, not the English one.
    g_LanguageID = 0x0410;
    EXPECT_EQ(LoadLangString(310), "");
}

}  // namespace
