// Texts of the user interface by string ID and language.
//
// Catalogue format (one UTF-8 file per language, built into the program):
// one entry per line, "<decimal string ID><TAB><text>", or
// "<decimal string ID> <Name><TAB><text>" with the entry's name (the English
// catalogue names every entry; the build makes the constants of
// "app/StringIds.h" from those names, and code looks texts up through them).
// In the text, "\n" stands for a line break, "\t" for a tab and "\\" for a
// backslash. Empty lines and lines starting with "#" are ignored; lines may
// end in CRLF.
//
// A text is looked up in the catalogue of its language and, when that has
// none, in the catalogue stored under the language's primary-language LANGID
// (so 0x3801 finds the Arabic catalogue 0x0001 and 0x040A the Spanish one
// 0x000A). Nothing found gives the empty text.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/Language.h"
#include "app/StringIds.h"

struct CatalogueParseResult {
    std::map<StringId, std::string> texts;  // unescaped UTF-8 texts
    std::vector<std::string> errors;        // "line N: what is wrong", one per bad line
};

// Parses one catalogue file. Bad lines (no ID, an ID beyond 65535, no TAB,
// an unknown escape, invalid UTF-8, an ID given twice) are reported and
// left out; the other lines are still used.
CatalogueParseResult ParseCatalogue(std::string_view text);

// One catalogue file: its LANGID (the file name) and its bytes.
struct CatalogueFile {
    LangId langId;
    std::string_view text;
};

// The texts of a set of catalogue files, looked up by (ID, LANGID).
class StringCatalogue {
public:
    // Parses every file; bad lines are logged with DebugPrint and left out.
    explicit StringCatalogue(std::span<const CatalogueFile> files);

    // The text `id` in language `langId`, with the primary-language
    // fallback; empty when neither catalogue has it.
    std::string Lookup(StringId id, LangId langId) const;

private:
    const std::string* Find(StringId id, LangId langId) const;

    std::unordered_map<LangId, std::map<StringId, std::string>> texts_;
};

// The catalogue built into the program (resources/strings/*.txt).
const StringCatalogue& BuiltInCatalogue();

// The text `id` of the built-in catalogue in the current language g_LanguageID.
std::string LoadLangString(StringId id);

// A menu text shown where no mnemonic is drawn (a window caption): each "&"
// that marks the next letter as the mnemonic is dropped, and "&&" (a shown
// ampersand) becomes "&".
std::string WithoutMnemonic(std::string_view menuText);
