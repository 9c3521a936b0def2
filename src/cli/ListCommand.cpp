// list: the recordings of a source as the player's grid and group list show
// them, from the front end's recording table.
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/RecordingChoice.h"
#include "cli/Session.h"

#include <algorithm>
#include <cstdio>

namespace {

// Characters of a UTF-8 text (what the terminal shows), not its bytes.
size_t ShownWidth(const std::string& text) {
    // A UTF-8 continuation byte has the form 10xxxxxx, so counting the bytes that are not of that
    // form counts the code points. "ä" is the two bytes C3 A4: C3 counts, A4 does not, and the
    // width is 1.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// `text` padded with spaces to `width` shown characters.
std::string Padded(const std::string& text, size_t width) {
    // The min keeps the unsigned subtraction from wrapping round: a text wider than `width` gets 0
    // spaces and is returned whole, never cut. With width 6, "ab" gets 4 spaces.
    return text + std::string(width - std::min(width, ShownWidth(text)), ' ');
}

// The width of a column: its heading's or its widest value's.
size_t ColumnWidth(const char* heading, const std::vector<std::string>& values) {
    size_t width = ShownWidth(heading);
    for (const std::string& value : values) width = std::max(width, ShownWidth(value));
    return width;
}

// `position` counts from 0 and indexes both the table and `list`, so `list` must be the one the
// table was built from, in the same order. The index and the group number go out counted from 1,
// as the user types them: position 0 becomes index 1.
Json RecordingJson(const RecordingTable& table, const std::vector<KVFileInfo>& list, int position) {
    const FileTableEntry& entry = table.Entry(position);
    const KVFileInfo& info = list[static_cast<size_t>(position)];
    return Json::Object{
        {"index", position + 1},
        {"name", RecordingName(info)},
        {"group", entry.groupNumber + 1},
        {"recorder_group", info.header.group},
        {"position", table.PositionInGroup(position)},
        {"start", IsoLocalTime(entry.startTime)},
        {"end", IsoLocalTime(entry.endTime)},
        {"length_s", entry.lengthSeconds},
        {"frames", entry.frames},
        {"fps", info.header.framesPerSecond},
        {"format_code", entry.pictureFormat},
        {"size_mib", entry.sizeMiB},
        {"locked", entry.IsLocked()},
        {"damaged", entry.IsDamaged()},
        {"slot", entry.slot},
    };
}

// Group numbers and entry positions count from 0 inside the table and from 1 in the output. The
// start is looked up through the group's first entry, which must therefore be a valid position.
// The texts are the table's own, with the plain numbers beside them so that a reader of the JSON
// need not parse the texts.
Json GroupJson(const RecordingTable& table, int number) {
    const RecordingGroup& group = table.Group(number);
    return Json::Object{
        {"group", number + 1},
        {"label", group.id},
        {"first", group.firstEntry + 1},
        {"count", group.entryCount},
        {"start", IsoLocalTime(table.Entry(group.firstEntry).lineStart)},
        {"length", group.lengthText},
        {"length_s", group.lengthSeconds},
        {"size_mib", group.sizeMiB},
        {"size_text", group.sizeText},
    };
}

// The recordings and the groups as two tables whose columns fit their
// longest texts (AVI files on the PC may have long names).
void PrintTable(const RecordingTable& table, const std::vector<KVFileInfo>& list) {
    // The names and IDs are collected before anything is printed, because a column's width is
    // known only once its widest value has been seen. Both vectors are indexed by position, like
    // the table.
    std::vector<std::string> names, ids;
    for (int position = 0; position < table.Size(); ++position) {
        names.push_back(RecordingName(list[static_cast<size_t>(position)]));
        ids.push_back(table.GridId(position));
    }
    const size_t nameWidth = ColumnWidth("name", names);
    const size_t idWidth = ColumnWidth("ID", ids);
    // The columns that may hold long or non-ASCII text go through Padded, since printf's own field
    // width counts bytes and would pad such a text too little. The others use fixed widths, which
    // must agree between this heading and the rows below.
    std::printf("%-5s %s %s %-19s %-19s %8s %6s %3s %5s %9s %s\n", "index", Padded("ID", idWidth).c_str(),
                Padded("name", nameWidth).c_str(), "start", "end", "length", "frames", "fps", "MiB", "rec.group",
                "marks");
    for (int position = 0; position < table.Size(); ++position) {
        const FileTableEntry& entry = table.Entry(position);
        const KVFileInfo& info = list[static_cast<size_t>(position)];
        // The space after "locked" separates the two marks when a recording has both; with
        // neither, the column stays empty. It is the last column, so its uneven length shifts
        // nothing.
        std::string marks;
        if (entry.IsLocked()) marks += "locked ";
        if (entry.IsDamaged()) marks += "damaged";
        // The length takes 7 characters and the "s" after it, which together fill the 8 of its
        // heading. The temporary strings behind the c_str() calls live until the printf statement
        // ends.
        std::printf("%-5d %s %s %-19s %-19s %7.1fs %6u %3u %5u %9u %s\n", position + 1,
                    Padded(ids[static_cast<size_t>(position)], idWidth).c_str(),
                    Padded(names[static_cast<size_t>(position)], nameWidth).c_str(),
                    FormatTableTime(entry.startTime).c_str(), FormatTableTime(entry.endTime).c_str(),
                    entry.lengthSeconds, entry.frames, info.header.framesPerSecond, entry.sizeMiB,
                    static_cast<unsigned>(info.header.group), marks.c_str());
    }
    std::vector<std::string> labels;
    for (const RecordingGroup& group : table.Groups()) labels.push_back(group.id);
    const size_t labelWidth = ColumnWidth("ID", labels);
    std::printf("\n%-5s %s %-6s %-19s %-8s %-8s %s\n", "group", Padded("ID", labelWidth).c_str(), "format", "start",
                "length", "size", "recordings");
    for (int number = 0; number < static_cast<int>(table.Groups().size()); ++number) {
        const RecordingGroup& group = table.Group(number);
        // The last column is the range of recording indexes, counted from 1. A group with
        // firstEntry 4 and entryCount 3 holds the positions 4 to 6 and prints as 5-7.
        std::printf("%-5d %s %-6s %-19s %-8s %-8s %d-%d\n", number + 1, Padded(group.id, labelWidth).c_str(),
                    group.resolution.c_str(), group.startText.c_str(), group.lengthText.c_str(), group.sizeText.c_str(),
                    group.firstEntry + 1, group.firstEntry + group.entryCount);
    }
}

// Opens the source, builds the table from the engine's list and prints it either as text or as
// JSON. Each failure to open returns the code that OpenSource gave, before anything is listed.
int RunList(const ParsedArgs& args) {
    SessionOptions options;
    Session session(options);
    const PasswordSource passwords =
        args.Has("--password-stdin") ? PasswordSource::kStandardInput : PasswordSource::kTerminal;
    // A recorder card without recordings (freshly formatted) is listed as such.
    if (int code = session.OpenSource(args.Positionals(), passwords, true); code != kExitOk) return code;
    // One copy of the list serves the table and both outputs, so that positions mean the same
    // recording throughout.
    const std::vector<KVFileInfo> list = session.Engine().Recordings();
    const RecordingTable table(list);
    if (!args.Has("--json")) {
        PrintTable(table, list);
        // With an empty list PrintTable still prints its headings, and this note says why nothing
        // follows them. The JSON output needs no such note, as its arrays are then written as [].
        if (list.empty()) Note(session.SourceName() + " holds 0 recordings");
        return kExitOk;
    }
    Json::Array recordings;
    for (int position = 0; position < table.Size(); ++position)
        recordings.push_back(RecordingJson(table, list, position));
    Json::Array groups;
    for (int number = 0; number < static_cast<int>(table.Groups().size()); ++number)
        groups.push_back(GroupJson(table, number));
    // The key order here is the order in the output, since Json objects keep their keys as they
    // were added.
    PrintJson(
        Json::Object{{"source", session.IsCard() ? "card" : "files"}, {"recordings", recordings}, {"groups", groups}});
    return kExitOk;
}

}  // namespace

// The help text repeats the JSON keys that RecordingJson and GroupJson write, so a key added,
// renamed or dropped there has to be changed here as well.
std::vector<Command> ListCommands() {
    return {{CommandSpec{"list",
                         "SOURCE... [--json] [--password-stdin]",
                         "list the recordings and recording groups of a source",
                         std::string("Lists the recordings of SOURCE in play order, as the player's grid shows them\n"
                                     "(ID G<group>-<position>), and the recording groups with the texts of the\n"
                                     "player's group list. Recordings are numbered from 1 (index); the other\n"
                                     "commands take these numbers (--recording) and the group numbers (--group).\n"
                                     "Groups are numbered by the player, in time order, as its group list and the\n"
                                     "KML tracks (\"Group N\") number them; rec.group (recorder_group) is the group\n"
                                     "field the recorder wrote into the recording, which it reuses. Times are the\n"
                                     "recorder's local times. A freshly formatted card lists 0 recordings.\n"
                                     "JSON: {\"source\": \"card\"|\"files\", \"recordings\": [{index, name, group,\n"
                                     "recorder_group, position, start, end, length_s, frames, fps, format_code,\n"
                                     "size_mib, locked, damaged, slot}], \"groups\": [{group, label, first, count,\n"
                                     "start, length, length_s, size_mib, size_text}]} with times as\n"
                                     "2012-05-01T10:00:00; length_s and size_mib are numbers (seconds; MiB, the sum\n"
                                     "of the recordings' size_mib), label, length and size_text the texts of the\n"
                                     "group list (\"001 -Locked\", \"00:03:00\", \"273 MB\").\n") +
                             kSourceHelp,
                         1,
                         256,
                         {kJsonOption, kPasswordStdinOption}},
             RunList}};
}
