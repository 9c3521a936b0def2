// The cards in the readers, and the exports for other programs: cards,
// export (an MP4 clip), gpx (GPS tracks as GPX or CSV), gpslog-gpx (the
// card's GPS log) and gsensor (G-sensor samples as CSV). Each export is
// one operation of the engine object; the tool shows its progress and stops
// it on an interrupt (Ctrl-C), after which nothing is left of the output.
// An export that finds no data (no GPS, no G-sensor samples, no frame in
// the time range) says so, writes nothing and ends with exit code 1.
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Interrupts.h"
#include "cli/OutputFiles.h"
#include "cli/Progress.h"
#include "cli/RecordingChoice.h"
#include "cli/Session.h"
#include "audio/AudioOutput.h"
#include "frontend/ExportChoice.h"
#include "frontend/ResultMessages.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;

// The tool's message target during an export: it keeps the percent of the
// last UM_ENGINE_PROGRESS and wakes the waiting thread.
class ExportMonitor final : public MessageTarget {
public:
    // The payload is ignored and released on return. A done message changes no field here: it only
    // wakes Follow, which asks the ticket itself whether the work has ended.
    void Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload>) override {
        if (message != UM_ENGINE_PROGRESS && message != UM_ENGINE_DONE) return;
        {
            // The lock is taken for a done message too. Follow holds the mutex from its Done()
            // check until it starts waiting, so the notification cannot fall into that gap and be
            // missed.
            std::lock_guard lock(mutex_);
            if (message == UM_ENGINE_PROGRESS) percent_ = value;
        }
        changed_.notify_all();
    }

    // Waits for the export of `ticket`, showing its progress as `label`; an
    // interrupt stops it. The outcome (kStopped after an interrupt).
    ExportOutcome Follow(PlayerEngine& engine, const EngineTicket& ticket, const std::string& label) {
        Interrupts interrupts;
        bool stopAsked = false;
        {
            Progress progress(label, 100);
            std::unique_lock lock(mutex_);
            // An interrupt does not leave this loop. It asks the engine to stop and goes on
            // waiting until the ticket is done, so the outcome is read only after the export has
            // really ended.
            while (!ticket.Done()) {
                // Signals only set a flag, so the wait looks at it now and then.
                changed_.wait_for(lock, std::chrono::milliseconds(200));
                progress.Update(percent_);
                // stopAsked limits the request to one call, since the flag may still be set on
                // later rounds of the loop.
                if (interrupts.Requested() && !stopAsked) {
                    engine.StopExport();
                    stopAsked = true;
                }
            }
            // The loop can end before the last percent was shown, so a successful export is
            // brought to 100 here; a stopped or failed one keeps its last figure. The block then
            // closes, and the progress display is gone before the caller prints anything.
            if (ticket.Result<ExportOutcome>().Done()) progress.Update(100);
        }
        return ticket.Result<ExportOutcome>();
    }

private:
    // Guards percent_, which Post writes and Follow reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t percent_ = 0;
};

// A session for one export: the monitor as its message target, and a sound
// output without a device (exports play nothing).
struct ExportSession {
    // The order of these members matters. The options hold pointers to the monitor and the sound
    // output, and the session is built from the options, so it must come last: members are
    // destroyed in reverse, and the session then goes before the objects it points to.
    ExportMonitor monitor;
    AudioOutput noSound;
    SessionOptions options{&monitor, nullptr, &noSound};
    Session session{options};

    // Opens SOURCE; `needsCard` refuses AVI files. 0 or the exit code.
    int Open(const ParsedArgs& args, bool needsCard) {
        // Reading the first positional relies on the specification asking for at least one, which
        // holds for each command that calls Open. The check comes before OpenSource, so a wrong
        // kind of source is reported with the usage and nothing is opened.
        if (needsCard && NamesFileSource(args.Positionals()[0]))
            throw UsageError("this command works on a card; " + args.Positionals()[0] + " names AVI files");
        return session.OpenSource(args.Positionals(), args.Has("--password-stdin") ? PasswordSource::kStandardInput
                                                                                   : PasswordSource::kTerminal);
    }
    // Built from the engine's recordings at the time of the call, so the commands ask for it only
    // after Open has returned kExitOk.
    RecordingTable Table() { return RecordingTable(session.Engine().Recordings()); }

    // Runs the export, prints the files written and the notes; 0 or the
    // exit code (the failure reported).
    int Run(const EngineTicket& ticket, const std::string& label) {
        const ExportOutcome outcome = monitor.Follow(session.Engine(), ticket, label);
        // An interrupt is tested first because kStopped is not a success either and would
        // otherwise be reported like any failed export.
        if (outcome.result == ExportResult::kStopped)
            return Fail("the " + label + " was interrupted; nothing was written");
        if (!outcome.Done()) return Fail(MessageText(MessageForExport(outcome.result)), outcome.detail);
        // Notes go to standard error and file names to standard output, one per line, so a script
        // can read the names without filtering.
        for (const std::string& note : outcome.notes) Note("note: " + note);
        for (const std::string& file : outcome.files) std::printf("%s\n", file.c_str());
        return kExitOk;
    }
};

// The path of `name` in the folder of --out (made when missing).
std::optional<std::string> InOutputFolder(const ParsedArgs& args, const std::string& name) {
    // Without a usable folder the result is empty, and the callers end with kExitFailed. The
    // option's own absence is a UsageError from Required instead.
    const std::optional<std::string> folder = OutputFolder(args.Required("--out"));
    if (!folder) return std::nullopt;
    return (fs::path(*folder) / name).string();
}

// The file --out names, as an absolute path (its folder must exist).
std::string OutputFile(const ParsedArgs& args) {
    const std::string given = args.Required("--out");
    if (given.empty() || given.back() == '/') throw UsageError("--out: name a file, not a folder");
    // The normalization works on the text alone: in /home/u, "clips/../a.mp4" becomes
    // "/home/u/a.mp4", and symbolic links are not resolved.
    return fs::absolute(given).lexically_normal().string();
}

// GPX is the default and --csv the only switch. Both GPS commands take the file suffix and the
// format given to the engine from this one result, so the two always agree.
GpsFileFormat FormatOf(const ParsedArgs& args) { return args.Has("--csv") ? GpsFileFormat::kCsv : GpsFileFormat::kGpx; }
const char* SuffixOf(GpsFileFormat format) { return format == GpsFileFormat::kCsv ? ".csv" : ".gpx"; }

// "2024-05-17T08:30:00" (or with a space, or without seconds) in local time.
int64_t ParseLocalTime(const std::string& text, const std::string& what) {
    std::tm time{};
    char separator = 0;
    int consumed = 0;
    // %n stores the number of characters read so far and does not count as a field.
    // "2024-05-17T08:30" gives 6 fields and consumed 16; with ":00" added it is 7 and 19. A
    // dangling "08:30:" leaves consumed at 16 for a text of 17, so the length comparison below
    // refuses it, as it does any other trailing text.
    const int read =
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n:%2d%n", &time.tm_year, &time.tm_mon, &time.tm_mday,
                    &separator, &time.tm_hour, &time.tm_min, &consumed, &time.tm_sec, &consumed);
    // The ranges are checked while month and year are still as typed, because mktime would
    // otherwise quietly carry an hour 25 or a minute 70 over into the next unit.
    if (read < 6 || (separator != 'T' && separator != ' ') || static_cast<size_t>(consumed) != text.size() ||
        time.tm_mon < 1 || time.tm_mon > 12 || time.tm_mday < 1 || time.tm_mday > 31 || time.tm_hour > 23 ||
        time.tm_min > 59 || time.tm_sec > 59)
        throw UsageError(what + ": '" + text + "' is no time like 2024-05-17T08:30:00");
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving time applies on that date; 0
    // would read a summer time as standard time.
    time.tm_isdst = -1;
    // mktime rewrites its argument, so the typed date is kept for comparison: 2024-02-30 comes
    // back as 1 March, and the differing day and month reveal it.
    const std::tm given = time;
    const std::time_t seconds = std::mktime(&time);
    // mktime moves a day the month does not have (02-30) into the next month.
    if (seconds == -1 || time.tm_mday != given.tm_mday || time.tm_mon != given.tm_mon)
        throw UsageError(what + ": '" + text + "' names no day of the calendar");
    return static_cast<int64_t>(seconds);
}

// The recordings --group or --recordings chose.
std::vector<int> ChosenRecordings(const ParsedArgs& args, const RecordingTable& table) {
    // --group wins if both are present, so callers rule that out beforehand: RunGpx insists on
    // exactly one of the two, and the export command does not list --group at all. With neither,
    // Required reports --recordings as missing.
    if (args.Has("--group"))
        return RecordingsOfGroups(table, ParseIntList(args.Required("--group"), 1, 256, "--group"));
    const auto [first, last] = ParseIntRange(args.Required("--recordings"), 1, 65535, "--recordings");
    return RecordingRange(table, first, last);
}

// ---- cards ---------------------------------------------------------------

std::string SizeText(uint64_t bytes) {
    char text[32];
    // Decimal gigabytes, as card makers print them, not units of 2^30: 32,010,928,128 bytes give
    // "32.0 GB".
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

std::string MountText(const std::vector<std::string>& mountPoints) {
    std::string text;
    // The empty text marks the first entry, so two mount points read "mounted on /a, /b" and none
    // falls through to "not mounted".
    for (const std::string& point : mountPoints) text += (text.empty() ? "mounted on " : ", ") + point;
    return text.empty() ? "not mounted" : text;
}

Json::Array Strings(const std::vector<std::string>& texts) { return Json::Array(texts.begin(), texts.end()); }

// The keys are an interface for scripts and are listed in the help text of the cards command
// below; a change here needs the same change there. Sizes stay plain byte numbers, unlike the
// rounded ones of PrintCard.
Json CardJson(const ListedCard& card) {
    Json::Array partitions;
    for (const ListedPartition& partition : card.partitions)
        partitions.push_back(Json::Object{{"device", partition.devicePath},
                                          {"number", partition.number},
                                          {"bytes", partition.bytes},
                                          {"mount_points", Strings(partition.mountPoints)}});
    return Json::Object{{"device", card.devicePath},
                        {"vendor", card.vendor},
                        {"model", card.model},
                        {"bytes", card.bytes},
                        {"recorder_card", card.recorderCard},
                        {"password", CardPasswordStateName(card.password)},
                        {"note", card.note},
                        {"mount_points", Strings(card.mountPoints)},
                        {"partitions", partitions}};
}

void PrintCard(const ListedCard& card) {
    // A reader without a vendor name shows the model alone, without a leading blank.
    const std::string name = card.vendor.empty() ? card.model : card.vendor + " " + card.model;
    std::string kind = "not a recorder card";
    if (card.recorderCard)
        kind =
            card.password == CardPasswordState::kSet ? "recorder card with a password" : "recorder card, no password";
    std::printf("%s  %s  %s  %s; %s\n", card.devicePath.c_str(), name.c_str(), SizeText(card.bytes).c_str(),
                kind.c_str(), MountText(card.mountPoints).c_str());
    for (const ListedPartition& partition : card.partitions)
        std::printf("  %s  %s  %s\n", partition.devicePath.c_str(), SizeText(partition.bytes).c_str(),
                    MountText(partition.mountPoints).c_str());
    if (!card.note.empty()) std::printf("  note: %s\n", card.note.c_str());
}

// Lists the readers through the engine without opening a source, so neither Open nor Run is
// involved. Finding no card is a success: the JSON form then holds an empty list, the text form a
// sentence.
int RunCards(const ParsedArgs& args) {
    ExportSession exports;
    const EngineTicket ticket = exports.session.Engine().ListCards();
    const std::vector<ListedCard> cards = ticket.Result<std::vector<ListedCard>>();
    if (args.Has("--json")) {
        Json::Array list;
        for (const ListedCard& card : cards) list.push_back(CardJson(card));
        PrintJson(Json::Object{{"cards", list}});
        return kExitOk;
    }
    if (cards.empty()) std::printf("No card in any card reader.\n");
    for (const ListedCard& card : cards) PrintCard(card);
    return kExitOk;
}

// ---- exports ---------------------------------------------------------------

int RunExport(const ParsedArgs& args) {
    // Either time option selects the time form, and the equality below is true when both forms or
    // neither were given. With only one of --from and --to the check passes, and Required then
    // names the one that is missing.
    const bool byTime = args.Has("--from") || args.Has("--to");
    if (byTime == args.Has("--recordings")) throw UsageError("give either --recordings or --from and --to");
    ClipRequest request;
    if (byTime) {
        request.from = ParseLocalTime(args.Required("--from"), "--from");
        request.to = ParseLocalTime(args.Required("--to"), "--to");
        // The range excludes its end, so equal times would hold no frame and are refused along
        // with reversed ones.
        if (*request.to <= *request.from) throw UsageError("--to must lie after --from");
    }
    // Only 1 and 2 can be typed; the fallback 0 stands for both cameras, which the help names as
    // the default. The cast relies on ClipChannel using these same numbers.
    request.channel = static_cast<ClipChannel>(args.IntOr("--channel", 1, 2, 0));
    request.overlay = args.Has("--overlay");
    // The arguments that can be judged on their own are read before the session exists, so a
    // typing error is reported before a source is opened or a password asked for.
    request.output = OutputFile(args);

    ExportSession exports;
    if (int code = exports.Open(args, false); code != kExitOk) return code;
    const RecordingTable table = exports.Table();
    // With a range from 1000 to 1010, a recording ending at 999 is left out, since 999 + 1 is not
    // above 1000, while one ending at 1000 stays because it may run to 1000.9. One starting at
    // 1010 is left out, as the end is exclusive.
    if (byTime) {
        // The recordings that may hold frames of the range (the table's end
        // drops the part of a second); ExportClip keeps the frames within it.
        for (int position = 0; position < table.Size(); ++position)
            if (table.Entry(position).startTime < *request.to && table.Entry(position).endTime + 1 > *request.from)
                request.recordings.push_back(position);
        if (request.recordings.empty())
            return Fail(MessageText(MessageForExport(ExportResult::kNothingInRange)),
                        "'orbplayer-cli list' shows the times of the recordings");
    } else {
        request.recordings = ChosenRecordings(args, table);
    }
    // Asked last, when the choice of recordings has succeeded, so nobody confirms a replacement
    // for a request that fails on its arguments.
    if (int code = MayReplace(request.output, args.Has("--yes")); code != kExitOk) return code;
    return exports.Run(exports.session.Engine().ExportClip(request), "export");
}

int RunGpx(const ParsedArgs& args) {
    // The equality catches both options and neither, which leaves ChosenRecordings exactly one to
    // read.
    if (args.Has("--group") == args.Has("--recordings")) throw UsageError("give either --group or --recordings");
    ExportSession exports;
    if (int code = exports.Open(args, false); code != kExitOk) return code;
    const RecordingTable table = exports.Table();
    const std::vector<int> chosen = ChosenRecordings(args, table);
    std::vector<GpsTrackChoice> tracks;
    // Each run of recordings becomes a track of its own with an empty name. The run is moved out
    // of the temporary list, which nothing reads afterwards.
    for (std::vector<int>& run : GroupRuns(table, chosen)) tracks.push_back({"", std::move(run)});
    const GpsFileFormat format = FormatOf(args);
    // The name comes from the start time of the first chosen recording, so the output path can be
    // formed only after the source is open and the choice made. That is why --out is read this
    // late, unlike in RunExport.
    const auto file = InOutputFolder(args, ExportBaseName(table.Entry(chosen.front()).startTime) + SuffixOf(format));
    if (!file) return kExitFailed;
    if (int code = MayReplace(*file, args.Has("--yes")); code != kExitOk) return code;
    return exports.Run(exports.session.Engine().ExportGpsTracks(tracks, *file, format), "GPS export");
}

int RunGpsLogGpx(const ParsedArgs& args) {
    ExportSession exports;
    // The GPS log is read from the card itself, so AVI files are refused here.
    if (int code = exports.Open(args, true); code != kExitOk) return code;
    const GpsFileFormat format = FormatOf(args);
    // The name is fixed, so a second export into the same folder meets the existing file and
    // depends on MayReplace.
    const auto file = InOutputFolder(args, std::string("Gps_Log") + SuffixOf(format));
    if (!file) return kExitFailed;
    if (int code = MayReplace(*file, args.Has("--yes")); code != kExitOk) return code;
    return exports.Run(exports.session.Engine().ExportGpsLog(*file, format), "GPS log export");
}

int RunGSensor(const ParsedArgs& args) {
    const int index = args.RequiredInt("--recording", 1, 65535);
    const std::string file = OutputFile(args);
    ExportSession exports;
    if (int code = exports.Open(args, false); code != kExitOk) return code;
    // The user's number counts from 1, while the engine takes a table position. Asking for a range
    // of one recording reuses the conversion that --recordings goes through, and its first element
    // is the position.
    const int position = RecordingRange(exports.Table(), index, index).front();
    if (int code = MayReplace(file, args.Has("--yes")); code != kExitOk) return code;
    return exports.Run(exports.session.Engine().ExportGSensorCsv(position, file), "G-sensor export");
}

const OptionSpec kRecordingsOption{"--recordings", "A-B", "the recordings A to B (1-based, as 'list' numbers them)"};
const OptionSpec kCsvOption{"--csv", "", "write a CSV table instead of GPX"};
// Has the same name as kYesOption but a narrower help text: in these commands --yes only answers
// the question about an existing file.
const OptionSpec kReplaceOption{"--yes", "", "replace an existing output file without asking"};
const OptionSpec kFolderOption{"--out", "DIR", "the folder the file goes to (made when missing)"};

}  // namespace

// Pairs each specification with the function that runs it. An option must be listed here before
// its function can see it, since the parser refuses unlisted names. Rules between options, such as
// --group or --recordings but not both, appear in the synopsis only as text and are enforced by
// the functions. The limit of 64 positionals leaves room for several AVI files; gpslog-gpx takes
// exactly one card.
std::vector<Command> ExportCommands() {
    const std::string source = kSourceHelp;
    const std::string card = kCardHelp;
    // A std::string rather than a literal, so that the descriptions below can be joined with +. It
    // ends with a line break, and the source and card paragraphs that follow begin with an empty
    // line.
    const std::string replaced =
        "An existing output file is replaced only after a confirmation or with --yes;\n"
        "an interrupted export (Ctrl-C) leaves no file.\n";
    return {
        Command{CommandSpec{"cards",
                            "[--json]",
                            "list the cards in the PC's card readers",
                            "Lists each card reader that holds a card: its device path (the CARD the other\n"
                            "commands take), vendor and model, the card's size, whether it holds a recorder\n"
                            "card and whether that card has a password, and its partitions with where they\n"
                            "are mounted. Card images are not listed (name them directly). A card that\n"
                            "cannot be read is listed with a note saying why.\n"
                            "JSON: {\"cards\": [{device, vendor, model, bytes, recorder_card, password,\n"
                            "note, mount_points, partitions: [{device, number, bytes, mount_points}]}]}\n"
                            "with password \"none\", \"set\" or \"unknown\" and bytes as numbers.\n",
                            0,
                            0,
                            {kJsonOption}},
                RunCards},
        Command{
            CommandSpec{"export",
                        "SOURCE --recordings A-B | --from TIME --to TIME --out FILE.mp4 [--channel 1|2] [--overlay]",
                        "export recordings as an MP4 clip (H.264 and AAC)",
                        "Writes recordings A to B, or every frame from TIME up to (not including) the\n"
                        "--to TIME, as one MP4 file that any player plays: H.264 video and AAC sound,\n"
                        "every frame once and in order, the sound in step with the pictures across\n"
                        "recordings. TIME is the recorder's local time as 'list' shows it, e.g.\n"
                        "2024-05-17T08:30:00. --channel 1 or 2 keeps one camera of two-camera\n"
                        "recordings (default: both side by side); --overlay burns the date and time,\n"
                        "speed and position into the pictures. The name of the file is printed.\n" +
                            replaced + source,
                        1,
                        64,
                        {kRecordingsOption,
                         {"--from", "TIME", "the first moment of the clip"},
                         {"--to", "TIME", "the moment the clip ends"},
                         {"--out", "FILE", "the MP4 file to write"},
                         {"--channel", "1|2", "camera 1 (left) or 2 (right) only (default: both)"},
                         {"--overlay", "", "show date, time, speed and position in the pictures"},
                         kReplaceOption,
                         kPasswordStdinOption}},
            RunExport},
        Command{CommandSpec{"gpx",
                            "SOURCE --group N[,M...] | --recordings A-B --out DIR [--csv] [--yes]",
                            "export the GPS tracks of recordings as GPX (or CSV)",
                            "Writes the GPS tracks of the chosen recordings as one GPX 1.1 file in DIR,\n"
                            "named F%Y-%m-%d-%H-%M-%S.gpx after the first recording: one track per run of\n"
                            "recordings of a group, one segment per recording, with times in UTC and speed\n"
                            "and course in Garmin's track point extension. --csv writes a table instead\n"
                            "(.csv): track,track_name,segment,recording,frame,time,latitude,longitude,\n"
                            "speed_kmh,course_deg. Recordings without a position fix write nothing.\n" +
                                replaced + source,
                            1,
                            64,
                            {{"--group", "N[,M...]", "the recording groups, numbered as 'list' shows them"},
                             kRecordingsOption,
                             kFolderOption,
                             kCsvOption,
                             kReplaceOption,
                             kPasswordStdinOption}},
                RunGpx},
        Command{CommandSpec{"gpslog-gpx",
                            "CARD --out DIR [--csv] [--yes]",
                            "export the card's GPS log as GPX (or CSV)",
                            "Writes the recorder's GPS log (the positions it logs apart from the\n"
                            "recordings) as one GPX 1.1 file in DIR, Gps_Log.gpx, one track per day; --csv\n"
                            "writes the table Gps_Log.csv instead. A card without a GPS log writes nothing.\n" +
                                replaced + card,
                            1,
                            1,
                            {kFolderOption, kCsvOption, kReplaceOption, kPasswordStdinOption}},
                RunGpsLogGpx},
        Command{CommandSpec{"gsensor",
                            "SOURCE --recording I --out FILE.csv [--yes]",
                            "export a recording's G-sensor samples as CSV",
                            "Writes the G-sensor samples of recording I as a CSV table with the columns\n"
                            "time,frame,x_g,y_g,z_g,mark: one line per sample (time in UTC, the frame it\n"
                            "belongs to, the three axes in g) and one per G-sensor mark (the mark's bytes\n"
                            "in hexadecimal). A recording without G-sensor samples writes nothing.\n" +
                                replaced + source,
                            1,
                            64,
                            {{"--recording", "I", "the recording (1-based, as 'list' numbers them)"},
                             {"--out", "FILE", "the CSV file to write"},
                             kReplaceOption,
                             kPasswordStdinOption}},
                RunGSensor},
    };
}
