/*
 * Maps locale names and stored setting texts to Windows LANGIDs, and LANGIDs to entries of the
 * offered language list. At start LanguageFromSetting interprets the stored text, with
 * UserDefaultLanguage supplying the fallback from the environment through LangIdFromLocale.
 * Neither of these checks that the language is offered; ToolBoxLanguage does so through
 * FindLanguage. The functions return their result and leave g_LanguageID to the caller.
 */
#include "app/Language.h"

#include <algorithm>
#include <cstdlib>
#include <string>

std::atomic<LangId> g_LanguageID{0};

namespace {

// One row of the locale table. LangIdFromLocale compares the codes exactly after changing the case
// of its input, so a row written in another case would never match.
struct LocaleLangId {
    std::string_view language;   // ISO 639 code, lower case
    std::string_view territory;  // ISO 3166 code, upper case; "" = the language's default
    LangId langId;
};

// Windows LANGIDs of common locales. Each language has a default entry
// (empty territory) used for territories not listed.
constexpr LocaleLangId kLocaleTable[] = {
    {"af", "", 0x0436},   {"ar", "", 0x0401},   {"ar", "SA", 0x0401}, {"ar", "IQ", 0x0801}, {"ar", "EG", 0x0C01},
    {"ar", "LY", 0x1001}, {"ar", "DZ", 0x1401}, {"ar", "MA", 0x1801}, {"ar", "TN", 0x1C01}, {"ar", "OM", 0x2001},
    {"ar", "YE", 0x2401}, {"ar", "SY", 0x2801}, {"ar", "JO", 0x2C01}, {"ar", "LB", 0x3001}, {"ar", "KW", 0x3401},
    {"ar", "AE", 0x3801}, {"ar", "BH", 0x3C01}, {"ar", "QA", 0x4001}, {"be", "", 0x0423},   {"bg", "", 0x0402},
    {"bn", "", 0x0445},   {"bn", "BD", 0x0845}, {"ca", "", 0x0403},   {"cs", "", 0x0405},   {"cy", "", 0x0452},
    {"da", "", 0x0406},   {"de", "", 0x0407},   {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407}, {"el", "", 0x0408},   {"en", "", 0x0409},   {"en", "GB", 0x0809}, {"en", "AU", 0x0C09},
    {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"en", "SG", 0x4809}, {"es", "", 0x040A},   {"es", "MX", 0x080A}, {"es", "GT", 0x100A}, {"es", "CR", 0x140A},
    {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A}, {"es", "CO", 0x240A}, {"es", "PE", 0x280A},
    {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A}, {"es", "CL", 0x340A}, {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A},
    {"es", "BO", 0x400A}, {"es", "SV", 0x440A}, {"es", "HN", 0x480A}, {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A},
    {"es", "US", 0x540A}, {"et", "", 0x0425},   {"eu", "", 0x042D},   {"fa", "", 0x0429},   {"fi", "", 0x040B},
    {"fr", "", 0x040C},   {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C},
    {"fr", "MC", 0x180C}, {"ga", "", 0x083C},   {"gl", "", 0x0456},   {"he", "", 0x040D},   {"hi", "", 0x0439},
    {"hr", "", 0x041A},   {"hu", "", 0x040E},   {"hy", "", 0x042B},   {"id", "", 0x0421},   {"is", "", 0x040F},
    {"it", "", 0x0410},   {"it", "CH", 0x0810}, {"ja", "", 0x0411},   {"ka", "", 0x0437},   {"kk", "", 0x043F},
    {"ko", "", 0x0412},   {"lt", "", 0x0427},   {"lv", "", 0x0426},   {"mk", "", 0x042F},   {"mr", "", 0x044E},
    {"ms", "", 0x043E},   {"nb", "", 0x0414},   {"nl", "", 0x0413},   {"nl", "BE", 0x0813}, {"nn", "", 0x0814},
    {"no", "", 0x0414},   {"pl", "", 0x0415},   {"pt", "", 0x0416},   {"pt", "PT", 0x0816}, {"ro", "", 0x0418},
    {"ru", "", 0x0419},   {"sk", "", 0x041B},   {"sl", "", 0x0424},   {"sq", "", 0x041C},   {"sr", "", 0x281A},
    {"sv", "", 0x041D},   {"sv", "FI", 0x081D}, {"sw", "", 0x0441},   {"ta", "", 0x0449},   {"te", "", 0x044A},
    {"th", "", 0x041E},   {"tr", "", 0x041F},   {"uk", "", 0x0422},   {"ur", "", 0x0420},   {"vi", "", 0x042A},
    {"zh", "", 0x0804},   {"zh", "SG", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0404}, {"zh", "MO", 0x0404},
};

// Changes ASCII letters only and ignores the C locale, so table lookups do not depend on the
// user's language settings.
std::string AsciiCase(std::string_view text, bool upper) {
    std::string result(text);
    for (char& c : result) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace

// The LANGID must match as a whole: 0x0C07, German of Austria, finds nothing although 0x0407 is
// listed. The returned pointer refers to the constant list and stays valid for the whole run.
const LanguageEntry* FindLanguage(LangId id) {
    auto found = std::find_if(kLanguageList.begin(), kLanguageList.end(),
                              [id](const LanguageEntry& entry) { return entry.enabled && entry.langId == id; });
    return found == kLanguageList.end() ? nullptr : &*found;
}

LangId LangIdFromLocale(std::string_view locale) {
    // Cuts at the first "." or "@", so "sr_RS@latin" becomes "sr_RS"; without either, the whole
    // name is kept.
    std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    size_t separator = name.find_first_of("_-");
    std::string language = AsciiCase(name.substr(0, separator), false);
    std::string territory =
        separator == std::string_view::npos ? std::string() : AsciiCase(name.substr(separator + 1), true);

    const LocaleLangId* languageDefault = nullptr;
    for (const LocaleLangId& entry : kLocaleTable) {
        if (entry.language != language) continue;
        // "de_AT" matches its own row and gives 0x0C07. "de_DE" has no row, so the loop runs to
        // the end and the remembered default 0x0407 is used. A name without a territory matches
        // the default row right here, since both texts are empty.
        if (entry.territory == territory) return entry.langId;
        if (entry.territory.empty()) languageDefault = &entry;
    }
    return languageDefault ? languageDefault->langId : kLangEnglish;
}

LangId UserDefaultLanguage() {
    // This is the POSIX order of precedence. The first non-empty variable decides alone: LC_ALL
    // set to "C" gives English even if LANG names another language.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return LangIdFromLocale(value);
    }
    return kLangEnglish;
}

LangId ToolBoxLanguage(LangId current, LangId userDefault) {
    // The default is put in before the list check because it may itself be missing from the list:
    // 0 with a default of 0x0809 ends as 0x0409.
    if (current == 0) current = userDefault;
    return FindLanguage(current) ? current : kLangEnglish;
}

LangId LanguageFromSetting(std::string_view stored, LangId userDefault) {
    if (stored == "NULL" || stored.empty()) return userDefault;
    // strtol needs a terminated string, which a string_view does not guarantee, hence the copy.
    std::string text(stored);
    // "1033" gives 0x0409. A text without a leading number gives 0, the value for no language
    // chosen, which ToolBoxLanguage replaces by the user's default. The cast keeps the low 16
    // bits, so "66569" (65536 + 1033) also gives 0x0409.
    return static_cast<LangId>(std::strtol(text.c_str(), nullptr, 10));
}
