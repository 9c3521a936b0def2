/*
 * Turns catalogue files into one map of texts per language and answers lookups from them.
 * ParseCatalogue cuts a file into lines, and ParseLine checks each line and either stores its
 * entry or names the problem, so a bad line costs only itself. The StringCatalogue constructor
 * logs the problems and merges the entries under the file's LANGID. After that the maps are only
 * read, first for the exact language and then for its primary language.
 */
#include "app/StringCatalogue.h"

#include "app/DebugPrint.h"
#include "app/EmbeddedCatalogues.h"
#include "app/TextEncoding.h"

#include <charconv>
#include <optional>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The text with its escapes replaced, or nullopt for an unknown escape.
std::optional<std::string> Unescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        // Steps onto the escaped character, which is thereby used up: two backslashes followed by
        // "n" give a backslash and an "n", not a line break. A backslash that ends the text has
        // nothing to escape and is refused.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return result;
}

// The optional name column: a letter, then letters and digits.
bool IsEntryName(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || !letter(name.front())) return false;
    for (char c : name)
        if (!letter(c) && !digit(c)) return false;
    return true;
}

// The problem with one catalogue line, or "" when it is a good entry
// (stored into `texts`) or a line to ignore.
std::string ParseLine(std::string_view line, std::map<StringId, std::string>& texts) {
    if (line.empty() || line.starts_with('#')) return {};
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return "no TAB between string ID and text";
    std::string_view idText = line.substr(0, tab);
    // The name runs from the first blank to the TAB, so a second blank becomes part of it and is
    // refused. The name is checked but not stored.
    if (const size_t blank = idText.find(' '); blank != std::string_view::npos) {
        if (!IsEntryName(idText.substr(blank + 1)))
            return "the name \"" + std::string(idText.substr(blank + 1)) + "\" is not a CamelCase identifier";
        idText = idText.substr(0, blank);
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), value);
    // from_chars stops at the first character that is not a digit, so "12x" converts to 12 but
    // leaves `end` short of the end of idText. A number too large for unsigned is reported through
    // `error`.
    if (idText.empty() || error != std::errc() || end != idText.data() + idText.size()) {
        return "the string ID \"" + std::string(idText) + "\" is not a decimal number";
    }
    if (value > 0xFFFF) return "the string ID " + std::string(idText) + " is beyond 65535";
    std::string_view escaped = line.substr(tab + 1);
    if (!IsValidUtf8(escaped)) return "the text is not valid UTF-8";
    std::optional<std::string> text = Unescape(escaped);
    if (!text) return "the text has a \"\\\" that is not \\n, \\t or \\\\";
    // emplace does not overwrite, so the first text given for an ID stays and the repeated one is
    // dropped.
    if (!texts.emplace(static_cast<StringId>(value), std::move(*text)).second) {
        return "string ID " + std::string(idText) + " is given twice";
    }
    return {};
}

}  // namespace

CatalogueParseResult ParseCatalogue(std::string_view text) {
    CatalogueParseResult result;
    // Left in place, the mark would become part of the first line and spoil its ID or its "#".
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line end. npos + 1 would wrap to 0 and remove nothing, and the
        // loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string problem = ParseLine(line, result.texts);
        if (!problem.empty()) {
            result.errors.push_back("line " + std::to_string(lineNumber) + ": " + problem);
        }
    }
    return result;
}

StringCatalogue::StringCatalogue(std::span<const CatalogueFile> files) {
    for (const CatalogueFile& file : files) {
        CatalogueParseResult parsed = ParseCatalogue(file.text);
        for (const std::string& error : parsed.errors) {
            DebugPrint("StringCatalogue: catalogue %u: %s\n", file.langId, error.c_str());
        }
        // merge keeps entries that are already there, so when two files share a LANGID the earlier
        // file wins for an ID in both.
        texts_[file.langId].merge(parsed.texts);
    }
}

// A null pointer means no entry, which keeps a missing text apart from an empty one: Lookup
// returns an empty text as it is, without trying the primary language. The pointer refers to the
// catalogue's own string.
const std::string* StringCatalogue::Find(StringId id, LangId langId) const {
    auto catalogue = texts_.find(langId);
    if (catalogue == texts_.end()) return nullptr;
    auto text = catalogue->second.find(id);
    return text == catalogue->second.end() ? nullptr : &text->second;
}

std::string StringCatalogue::Lookup(StringId id, LangId langId) const {
    const std::string* text = Find(id, langId);
    if (text == nullptr) text = Find(id, PrimaryLanguage(langId));
    return text ? *text : std::string();
}

const StringCatalogue& BuiltInCatalogue() {
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const StringCatalogue catalogue(EmbeddedCatalogueFiles());
    return catalogue;
}

// The language is read on each call, so a change of g_LanguageID affects later lookups but not
// strings already returned.
std::string LoadLangString(StringId id) { return BuiltInCatalogue().Lookup(id, g_LanguageID.load()); }

// "&File" gives "File" and "A && B" gives "A & B"; a single "&" at the very end is dropped.
std::string WithoutMnemonic(std::string_view menuText) {
    std::string text;
    text.reserve(menuText.size());
    for (size_t i = 0; i < menuText.size(); ++i) {
        if (menuText[i] == '&') {
            if (i + 1 == menuText.size() || menuText[i + 1] != '&') continue;
            ++i;  // "&&": one shown ampersand
        }
        text += menuText[i];
    }
    return text;
}
