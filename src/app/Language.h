// The user-interface language: the current language, the languages the
// program offers and the user's default language.
//
// Languages are Windows language identifiers (LANGID): the primary language
// in the low 10 bits, the sub-language above them (0x0409 English (United
// States), 0x040A Spanish, 0x3801 Arabic (U.A.E.)). They are what the
// settings file stores, so they stay Windows numbers on every platform.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

using LangId = std::uint16_t;

constexpr LangId kLangEnglish = 0x0409;

// The current language of every text the program shows; 0 until chosen.
extern std::atomic<LangId> g_LanguageID;

// The primary-language part of a LANGID (0x3801 -> 0x0001).
constexpr LangId PrimaryLanguage(LangId id) { return id & 0x03FF; }

struct LanguageEntry {
    std::string_view displayName;  // UTF-8, in the language itself
    LangId langId;
    bool enabled;
};

// The languages offered in the ToolBox, in the order shown there.
inline constexpr std::array<LanguageEntry, 14> kLanguageList{{
    {"العربية", 0x3801, true},
    {"中文(简体)", 0x0804, true},
    {"中文(繁體)", 0x0404, true},
    {"český", 0x0405, true},
    {"English", 0x0409, true},
    {"française", 0x040C, true},
    {"Deutsch(Deutschland)", 0x0407, true},
    {"日本語", 0x0411, true},
    {"한국의", 0x0412, true},
    {"Português(Brasil)", 0x0416, true},
    {"русский", 0x0419, true},
    {"español", 0x040A, true},
    {"Türk", 0x041F, true},
    {"Polska", 0x0415, true},
}};

// The enabled entry of the language list with this exact LANGID, if any.
const LanguageEntry* FindLanguage(LangId id);

// The LANGID of a POSIX locale name such as "de_DE.UTF-8", "pt_BR" or
// "sr_RS@latin" (codeset and modifier are ignored). A known language with an
// unknown or missing territory gives that language's default LANGID; "C",
// "POSIX", an empty name and unknown languages give English (0x0409).
// Chinese of Taiwan, Hong Kong and Macao gives 0x0404 (traditional script),
// of mainland China and Singapore 0x0804.
LangId LangIdFromLocale(std::string_view locale);

// The user's default language: the first non-empty of LC_ALL, LC_MESSAGES
// and LANG, mapped with LangIdFromLocale.
LangId UserDefaultLanguage();

// The language the ToolBox settles on when it opens with `current`: 0
// becomes `userDefault`; a language that is not in the list becomes English.
LangId ToolBoxLanguage(LangId current, LangId userDefault);

// The start-up language from the text stored under System/LanguageID:
// "NULL" or an empty text gives `userDefault`, anything else its leading
// decimal number (optional blanks and sign first, as C's atoi reads it) cut
// to 16 bits.
LangId LanguageFromSetting(std::string_view stored, LangId userDefault);
