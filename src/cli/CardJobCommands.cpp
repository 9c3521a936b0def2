// The card jobs: backup, kml, gpslog-kml, repair, delete and unlock. Each
// chooses recordings from the front end's recording table, has the job
// records built as the Backup dialog builds them, starts the job through
// the engine object and follows its messages (JobMonitor) until it has
// ended; an interrupt (Ctrl-C) stops the job after its current step.
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Interrupts.h"
#include "cli/JobMonitor.h"
#include "cli/OutputFiles.h"
#include "cli/RecordingChoice.h"
#include "cli/Session.h"
#include "SourceCtx/CSourceBoxCtx.h"
#include "audio/AudioOutput.h"
#include "frontend/JobRecordBuilder.h"
#include "frontend/ResultMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

// Repair, delete and unlock records carry an output path the jobs never
// write to; the engine only needs it to be there.
const std::string kUnusedFolder = "/";

PasswordSource PasswordsFrom(const ParsedArgs& args) {
    return args.Has("--password-stdin") ? PasswordSource::kStandardInput : PasswordSource::kTerminal;
}

// The records of `chosen` (table positions in table order), built group by
// group, so that a record never runs from one group into the next.
JobRecordBatch RecordsByGroup(const RecordingTable& table, GroupJob job, const std::vector<int>& chosen,
                              const std::string& folder) {
    // Walks the table positions once and cuts them wherever the group number changes. Positions 3,
    // 4 and 7 in groups 1, 1 and 2 give the runs {3, 4} and {7}, each built separately. Equal
    // groups must lie next to each other in the input, which table order provides; an empty input
    // gives an empty batch without an error.
    JobRecordBatch all;
    for (size_t begin = 0; begin < chosen.size();) {
        const int group = table.Entry(chosen[begin]).groupNumber;
        size_t end = begin;
        while (end < chosen.size() && table.Entry(chosen[end]).groupNumber == group) ++end;
        const std::vector<int> run(chosen.begin() + static_cast<std::ptrdiff_t>(begin),
                                   chosen.begin() + static_cast<std::ptrdiff_t>(end));
        JobRecordBatch batch = BuildJobRecords(table, job, run, folder, -1);
        // The failing run's batch is handed back as it is and the records gathered so far are
        // dropped. Callers therefore have to test the error before they start a job.
        if (!batch.error.empty()) return batch;
        all.records.insert(all.records.end(), batch.records.begin(), batch.records.end());
        all.unlocked.insert(all.unlocked.end(), batch.unlocked.begin(), batch.unlocked.end());
        // The runs' totals are added up because the batch is started as one job with one progress
        // display.
        all.progressTotal += batch.progressTotal;
        begin = end;
    }
    return all;
}

// The failure line of an interrupted job; a stopped backup names the file
// it left partial.
int FailInterrupted(const std::string& what, const BackupStopped& stopped) {
    // A path is present when a backup was stopped inside an output file. The frame counts then
    // tell how much of that file is usable; otherwise the general message below applies.
    if (!stopped.path.empty())
        return Fail("the " + what + " was interrupted: " + stopped.path + " is partial: it holds " +
                        std::to_string(stopped.framesWritten) + " of the " + std::to_string(stopped.framesExpected) +
                        " frames of its recordings",
                    "the files before it are whole; the recordings after it were not backed up");
    return Fail("the " + what + " was interrupted; it stopped after its current step",
                "what it had done so far stays (files written, recordings changed)");
}

// One card job run to its end through the engine.
class JobRun {
public:
    // Keeps references only, so the session and the monitor must outlive this object. The commands
    // get this by declaring their JobSession first.
    JobRun(Session& session, JobMonitor& monitor) : session_(session), monitor_(monitor) {}

    // Starts the job and waits for its outcome; 0 when it ended well,
    // otherwise the failure is reported (the catalogue text of its code, the
    // cause with the OS error, the file left partial) and its exit code
    // given. `what` names the job in messages, `total` is the number of
    // steps the job reports (0: unknown).
    int Run(const std::function<EngineTicket()>& start, const std::string& what, int64_t total) {
        PlayerEngine& engine = session_.Engine();
        const EngineTicket ticket = start();
        // Lives until this method returns, so that an interrupt during the wait is seen as a
        // request to stop the job instead of ending the program in the middle of a step.
        Interrupts interrupts;
        {
            // The inner block ends the progress display before any result or failure text is
            // printed, so the two do not mix on the terminal.
            Progress progress(what, total);
            monitor_.Wait(
                progress, ticket, [&] { return interrupts.Requested(); }, [&] { engine.StopJob(); });
        }
        // Kept in the member because callers need more than the exit code: delete and unlock read
        // the number of changed recordings from Outcome() after a good run.
        outcome_ = ticket.Result<JobOutcome>();
        if (outcome_.Done()) return kExitOk;
        // A stop is sorted out before the catalogue lookup, since it has its own wording with the
        // partial file and its frame counts.
        if (outcome_.status.code == JobCode::kStopped) return FailInterrupted(what, outcome_.partial);
        // Not every outcome has to have a message of its own; without one the general save error
        // stands in, so a failed job is never reported with an empty text.
        const std::optional<UserMessage> message = MessageForJob(outcome_);
        const std::string text = message ? MessageText(*message) : CatalogueText(kTextSaveFileError);
        const std::string cause = JobOutcomeDetail(outcome_);
        // With a known cause, the cause becomes the headline and the catalogue text moves to the
        // second line. Without one the catalogue text is the headline, so neither form prints an
        // empty line.
        if (cause.empty()) return Fail(text, "The " + what + " stopped before its end.");
        return Fail(cause, text + " The " + what + " stopped before its end.");
    }
    const JobOutcome& Outcome() const { return outcome_; }

private:
    Session& session_;
    JobMonitor& monitor_;
    JobOutcome outcome_;
};

// A source opened for a job; `needsCard` refuses AVI files. Jobs play
// nothing: the player gets a sound output without a device, so no sound
// driver is started (or waited for when it closes).
struct JobSession {
    // The order of these members matters. The options hold the addresses of the monitor and the
    // sound output, and the session is built from the options, so it must come after them.
    // Destruction runs in reverse, which closes the session while both objects still exist.
    JobMonitor monitor;
    AudioOutput noSound;
    SessionOptions options{&monitor, nullptr, &noSound};
    Session session{options};
    // Holds the exit code of opening the source. Each command returns it at once when it is not
    // kExitOk, and must do so before it uses Table() or the engine.
    int opened = kExitFailed;

    JobSession(const ParsedArgs& args, bool needsCard) {
        // Checked before the source is opened, so a wrong kind of source ends as a usage error and
        // no AVI file is touched or password asked for.
        if (needsCard && NamesFileSource(args.Positionals()[0]))
            throw UsageError("this command works on a card; " + args.Positionals()[0] + " names AVI files");
        opened = session.OpenSource(args.Positionals(), PasswordsFrom(args));
    }
    RecordingTable Table() { return RecordingTable(session.Engine().Recordings()); }
};

// The 1-based groups of --group, checked against the table.
std::vector<int> ChosenGroups(const ParsedArgs& args, const RecordingTable& table) {
    // The accepted numbers are 1 to 256; whether a group exists is decided by the lookup in the
    // table, which is why the source has to be open by now.
    return RecordingsOfGroups(table, ParseIntList(args.Required("--group"), 1, 256, "--group"));
}

// ---- backup and KML -------------------------------------------------------

// A moment before the job writes anything, as file times count: the file
// system stamps files with a coarse clock that may lag the precise one a
// little, so the moment is taken a second early.
std::filesystem::file_time_type BeforeTheJob() {
    return std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
}

// The files of `folder` that were written at or after `since` and whose
// names `wanted` accepts, sorted by name.
std::vector<std::string> FilesWritten(const std::string& folder, std::filesystem::file_time_type since,
                                      const std::function<bool(const std::string&)>& wanted) {
    std::vector<std::string> files;
    // The error-code forms keep an unreadable folder or a vanished file from throwing. A folder
    // that cannot be opened gives an empty list, and a file whose time cannot be read gets the
    // earliest possible time, which fails the comparison with `since`.
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error))
        if (file.is_regular_file(error) && file.last_write_time(error) >= since &&
            wanted(file.path().filename().string()))
            files.push_back(file.path().string());
    // A directory is read in no particular order; sorting makes the printed list repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Accepts the outputs of `batch`: names that start with a record's name and
// end in `suffix` (".avi": "F...-0.avi", "F...-1.avi" ...; ".kml": "F....kml").
std::function<bool(const std::string&)> OutputsOf(const JobRecordBatch& batch, const std::string& suffix) {
    // Only the last path component is kept, because the names tested later come without their
    // folder.
    std::vector<std::string> stems;
    for (const JobRecord& record : batch.records)
        stems.push_back(std::filesystem::path(record.Path()).filename().string());
    // Stems and suffix are captured by copy, so the returned function stays valid after the batch
    // and the arguments are gone.
    return [stems, suffix](const std::string& name) {
        // The length test comes first because it keeps the subtraction for the suffix position
        // from wrapping. It also refuses a name that consists of the suffix alone, such as ".avi".
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        // Searching backwards from position 0 can match at the start only, so this is a prefix
        // test. It lets one stem accept all its numbered parts, \"-0.avi\" as well as \"-1.avi\".
        return std::any_of(stems.begin(), stems.end(),
                           [&](const std::string& stem) { return name.rfind(stem, 0) == 0; });
    };
}

void PrintFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) std::printf("%s\n", file.c_str());
}

// The files a backup of `batch` writes: "-0.avi", "-1.avi" ... after each
// record's path, one per kRecordingsPerOutput recordings.
std::vector<std::string> BackupOutputs(const JobRecordBatch& batch) {
    std::vector<std::string> files;
    // The inner condition rounds the number of parts up. With 14 recordings to a file, as the help
    // text below states, 14 recordings give part 0 only, 15 give parts 0 and 1, and a record
    // without recordings gives none. These names must match what the engine writes, or the
    // question about replacing files would miss some.
    for (const JobRecord& record : batch.records)
        for (size_t part = 0; part * CSourceBoxCtx::kRecordingsPerOutput < record.recordings.size(); ++part)
            files.push_back(record.Path() + "-" + std::to_string(part) + ".avi");
    return files;
}

// `chosen` without its damaged recordings (the recorder could not close
// them: they have no index to copy their pictures by), each one named with
// the command that repairs it; `skipped` counts them.
std::vector<int> WithoutDamaged(const RecordingTable& table, const std::vector<int>& chosen, const std::string& card,
                                int& skipped) {
    std::vector<int> kept;
    for (int position : chosen) {
        if (!table.Entry(position).IsDamaged()) {
            kept.push_back(position);
            continue;
        }
        // Added to the caller's count, which is not reset here; the caller has to start it at 0.
        ++skipped;
        // Table positions count from 0 while the list and the options count from 1, so position 4
        // is shown as recording 5. The printed command can then be used as it stands.
        const std::string index = std::to_string(position + 1);
        Note("recording " + index +
             " is damaged (the recorder could not close it) and is not backed up; repair it "
             "first: orbplayer-cli repair " +
             card + " --recording " + index);
    }
    return kept;
}

int RunBackup(const ParsedArgs& args) {
    // The two flags are equal when both options are given and when both are missing, so one
    // comparison refuses either mistake, before the card is opened.
    if (args.Has("--group") == args.Has("--recordings")) throw UsageError("give either --group or --recordings");
    // The fallback 3 lies outside the accepted 1 to 2, so it cannot be typed; it stands for both
    // cameras and is cast to JobChannels when the job starts.
    const int channel = args.IntOr("--channel", 1, 2, 3);
    JobSession job(args, true);
    if (job.opened != kExitOk) return job.opened;
    const RecordingTable table = job.Table();
    std::vector<int> chosen;
    if (args.Has("--group")) {
        chosen = ChosenGroups(args, table);
    } else {
        const auto [first, last] = ParseIntRange(args.Required("--recordings"), 1, 65535, "--recordings");
        chosen = RecordingRange(table, first, last);
    }
    int skipped = 0;
    // Done before the folder is prepared and before any question, so a choice of damaged
    // recordings alone ends without a trace in the output folder. A mixed choice goes on with the
    // rest, and the count decides the exit code at the end.
    chosen = WithoutDamaged(table, chosen, job.session.SourceName(), skipped);
    if (chosen.empty())
        return Fail("nothing was backed up: the chosen recordings are damaged", "repair them first (see above)");
    auto folder = OutputFolder(args.Required("--out"));
    if (!folder) return kExitFailed;
    const JobRecordBatch batch = RecordsByGroup(table, GroupJob::kBackup, chosen, *folder);
    if (!batch.error.empty()) return Fail(CatalogueText(kTextSaveFileError), batch.error);
    // The expected names are worked out in advance so that the question comes before the job can
    // overwrite anything. Any answer other than consent ends the command with the code given here.
    if (int confirmed = MayReplace(BackupOutputs(batch), args.Has("--yes")); confirmed != kExitOk) return confirmed;

    // Taken after the question, not before it, so that the time spent waiting for an answer does
    // not widen the window in which files count as written by this job.
    const auto started = BeforeTheJob();
    JobRun run(job.session, job.monitor);
    const int code = run.Run(
        [&] {
            return job.session.Engine().BackupFATByGroup(GroupJob::kBackup, batch.records,
                                                         static_cast<JobChannels>(channel));
        },
        "backup", batch.progressTotal);
    // Printed before the exit code is looked at, so a failed or interrupted backup still lists the
    // files it wrote. Files left from an earlier backup are older than the start time and stay
    // out.
    PrintFiles(FilesWritten(*folder, started, OutputsOf(batch, ".avi")));
    // A good job that left recordings out is still reported as a failure, so that a script does
    // not take the backup for complete. When the job itself failed, its own code is kept.
    if (code == kExitOk && skipped > 0)
        return Fail(std::to_string(skipped) + " damaged recording(s) were not backed up",
                    "repair them (see above), then back them up");
    return code;
}

int RunKml(const ParsedArgs& args) {
    // AVI files are accepted as well as a card, since this export only reads the source.
    JobSession job(args, false);
    if (job.opened != kExitOk) return job.opened;
    const RecordingTable table = job.Table();
    const std::vector<int> chosen = ChosenGroups(args, table);
    auto folder = OutputFolder(args.Required("--out"));
    if (!folder) return kExitFailed;
    const JobRecordBatch batch = RecordsByGroup(table, GroupJob::kKml, chosen, *folder);
    if (!batch.error.empty()) return Fail(CatalogueText(kTextSaveFileError), batch.error);
    std::vector<std::string> outputs;
    // Each record yields one file here, without the part numbers of a backup, so the path plus the
    // suffix is the whole name.
    for (const JobRecord& record : batch.records) outputs.push_back(record.Path() + ".kml");
    if (int confirmed = MayReplace(outputs, args.Has("--yes")); confirmed != kExitOk) return confirmed;

    const auto started = BeforeTheJob();
    JobRun run(job.session, job.monitor);
    // The total is one step per record and one more: three records make a progress of 4. No camera
    // is chosen because no pictures are copied.
    const int code = run.Run(
        [&] { return job.session.Engine().BackupFATByGroup(GroupJob::kKml, batch.records, JobChannels::kNone); },
        "KML export", static_cast<int64_t>(batch.records.size()) + 1);
    PrintFiles(FilesWritten(*folder, started, OutputsOf(batch, ".kml")));
    return code;
}

int RunGpsLogKml(const ParsedArgs& args) {
    JobSession job(args, true);
    if (job.opened != kExitOk) return job.opened;
    const std::vector<GPSLOG_LIST> segments = job.session.Engine().LoadCardGpsLog().Result<std::vector<GPSLOG_LIST>>();
    // Tested before the output folder is prepared, so a card without positions does not leave a
    // new empty folder behind.
    if (segments.empty())
        return Fail(job.session.SourceName() + " holds no GPS log with a position fix", "nothing was written");
    auto folder = OutputFolder(args.Required("--out"));
    if (!folder) return kExitFailed;
    // The separator is added only when it is lacking, so \"out\" and \"out/\" both become
    // \"out/\". The file names are appended directly to this text, here for the question and again
    // by the export, which gets the same base.
    const std::string base = *folder + (folder->back() == '/' ? "" : "/");
    std::vector<std::string> outputs;
    for (const GPSLOG_LIST& segment : segments) outputs.push_back(base + GpsLogKmlName(segment));
    if (int confirmed = MayReplace(outputs, args.Has("--yes")); confirmed != kExitOk) return confirmed;
    const auto started = BeforeTheJob();
    JobRun run(job.session, job.monitor);
    // The number of steps is not known beforehand, hence the 0.
    const int code = run.Run([&] { return job.session.Engine().ExportGpsLogKml(base, segments); }, "GPS log export", 0);
    // There is no record batch to take names from, so the files are recognised by their fixed
    // start and suffix. The length test guards the subtraction, as in OutputsOf.
    PrintFiles(FilesWritten(*folder, started, [](const std::string& name) {
        return name.rfind("Gps_Log", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".kml") == 0;
    }));
    return code;
}

// ---- repair, delete, unlock ---------------------------------------------------

int RunRepair(const ParsedArgs& args) {
    JobSession job(args, true);
    if (job.opened != kExitOk) return job.opened;
    const RecordingTable table = job.Table();
    const int index = args.RequiredInt("--recording", 1, 65535);
    // A range of a single number turns the 1-based index into the table position that the
    // candidate list below is searched for.
    const int chosen = RecordingRange(table, index, index).front();
    // The -1 asks for candidates from the whole table instead of one group. Checking the choice
    // against them keeps the job from rewriting the index of a recording that is intact.
    const std::vector<int> damaged = JobCandidates(table, GroupJob::kRepair, -1);
    if (std::find(damaged.begin(), damaged.end(), chosen) == damaged.end())
        return Fail("recording " + std::to_string(index) + " is not damaged; nothing to repair",
                    "'orbplayer-cli list' marks the damaged recordings");
    // One recording cannot span two groups, so the records are built directly and not through
    // RecordsByGroup.
    const std::vector<int> one{chosen};
    const JobRecordBatch batch = BuildJobRecords(table, GroupJob::kRepair, one, kUnusedFolder, -1);
    if (!batch.error.empty()) return Fail(batch.error);
    // Asked after the records were built, so nobody is asked about a repair that could not be
    // started anyway. A refusal has an exit code of its own, which lets a script tell it from a
    // failed repair.
    if (!Confirm("Repair recording " + std::to_string(index) + " on " + job.session.SourceName() +
                     " (its index is rewritten on the card)?",
                 args.Has("--yes")))
        return Fail("not confirmed; nothing was repaired", "give --yes to repair without the question",
                    kExitNotConfirmed);

    JobRun run(job.session, job.monitor);
    const int code = run.Run(
        [&] { return job.session.Engine().BackupFATByGroup(GroupJob::kRepair, batch.records, JobChannels::kNone); },
        "repair", 2);
    if (code != kExitOk) return code;
    std::printf("%s\n", CatalogueText(kTextRepairComplete).c_str());
    return kExitOk;
}

int RunDelete(const ParsedArgs& args) {
    // Parsed before the session is opened, so a number outside 1 to 256 is refused without
    // touching the card.
    const int group = args.RequiredInt("--group", 1, 256);
    JobSession job(args, true);
    if (job.opened != kExitOk) return job.opened;
    const RecordingTable table = job.Table();
    const std::vector<int> chosen = RecordingsOfGroups(table, {group});
    // One locked recording is enough to change the question. The locked ones are not taken out of
    // the choice: the job deletes the whole group.
    const bool protectedGroup =
        std::any_of(chosen.begin(), chosen.end(), [&](int position) { return table.Entry(position).IsLocked(); });
    const std::string question = protectedGroup
                                     ? CatalogueText(kTextDeleteProtectedGroup)
                                     : "Delete group " + std::to_string(group) + " (" + std::to_string(chosen.size()) +
                                           " recordings) from " + job.session.SourceName() + "?";
    // This is the last point at which the card is unchanged; the steps after it lead straight to
    // the deletion.
    if (!Confirm(question, args.Has("--yes")))
        return Fail("not confirmed; nothing was deleted", "give --yes to delete without the question",
                    kExitNotConfirmed);
    const JobRecordBatch batch = RecordsByGroup(table, GroupJob::kDelete, chosen, kUnusedFolder);
    if (!batch.error.empty()) return Fail(batch.error);

    JobRun run(job.session, job.monitor);
    // One step is expected for each recording, so the total is the number of recordings and not
    // the number of records, which may hold several each.
    const int code = run.Run(
        [&] { return job.session.Engine().BackupFATByGroup(GroupJob::kDelete, batch.records, JobChannels::kNone); },
        "delete", static_cast<int64_t>(chosen.size()));
    if (code != kExitOk) return code;
    // The number comes from the job's outcome, not from the choice, so it states what was really
    // changed on the card.
    std::printf("deleted %d recordings of group %d\n", run.Outcome().changed, group);
    return kExitOk;
}

int RunUnlock(const ParsedArgs& args) {
    const int group = args.RequiredInt("--group", 1, 256);
    // AVI files are allowed here: for them the job clears the read-only state instead of a lock on
    // a card.
    JobSession job(args, false);
    if (job.opened != kExitOk) return job.opened;
    const RecordingTable table = job.Table();
    RecordingsOfGroups(table, {group});  // a group the source does not have is a usage error
    // The candidate search counts groups from 0 while the option counts from 1, so --group 3 is
    // passed as 2. Group 1 becomes 0 and so stays distinct from the -1 that RunRepair uses for the
    // whole table.
    const std::vector<int> locked = JobCandidates(table, GroupJob::kUnlock, group - 1);
    // Nothing to do counts as success: the group is already in the wanted state, so running the
    // command twice gives no error. No question is asked in this case.
    if (locked.empty()) {
        std::printf("group %d has no locked recording; nothing to unlock\n", group);
        return kExitOk;
    }
    // Built from the locked recordings alone; those without a lock are not handed to the job.
    const JobRecordBatch batch = RecordsByGroup(table, GroupJob::kUnlock, locked, kUnusedFolder);
    if (!batch.error.empty()) return Fail(batch.error);
    if (!Confirm("Unlock " + std::to_string(locked.size()) + " locked recordings of group " + std::to_string(group) +
                     " on " + job.session.SourceName() + " (the recorder may then record over them)?",
                 args.Has("--yes")))
        return Fail("not confirmed; nothing was unlocked", "give --yes to unlock without the question",
                    kExitNotConfirmed);

    JobRun run(job.session, job.monitor);
    const int code = run.Run(
        [&] { return job.session.Engine().BackupFATByGroup(GroupJob::kUnlock, batch.records, JobChannels::kNone); },
        "unlock", 0);
    if (code != kExitOk) return code;
    std::printf("unlocked %d recordings of group %d\n", run.Outcome().changed, group);
    return kExitOk;
}

const OptionSpec kOutOption{"--out", "DIR", "the folder the files go to (made when missing)"};
// Has the same name as the kYesOption of repair, delete and unlock but another help text, because
// here it answers the question about existing files. The code looks up \"--yes\" in both cases.
const OptionSpec kReplaceOption{"--yes", "", "replace files that exist without asking"};
const OptionSpec kGroupsOption{"--group", "N[,M...]", "the recording groups, numbered as 'list' shows them"};
// The single-number form is for delete and unlock, which read it with RequiredInt; backup and kml
// take the list form above.
const OptionSpec kGroupOption{"--group", "N", "the recording group, numbered as 'list' shows it"};

}  // namespace

// Pairs each command's description with the function that runs it. The two numbers after the help
// text are 1 and 1 for commands on a card, and 1 and 64 where a list of AVI files may be named.
// They have to agree with the `needsCard` value that the function gives to JobSession.
std::vector<Command> CardJobCommands() {
    const std::string source = kSourceHelp;
    const std::string card = kCardHelp;
    return {
        Command{CommandSpec{"backup",
                            "CARD --group N[,M...] | --recordings A-B [--channel 1|2] --out DIR [--yes]",
                            "back recordings of a card up to AVI files",
                            "Copies recordings from the card into AVI files in DIR, as the player's Backup\n"
                            "does: each run of consecutive recordings of a group becomes one file (a new\n"
                            "one after 14 recordings), named after the run's first recording's start time,\n"
                            "F%Y-%m-%d-%H-%M-%S-0.avi, -1.avi .... The GPS, G-sensor and IQ data go along.\n"
                            "--channel 1 or 2 keeps one camera of two-camera recordings. The names of the\n"
                            "files written are printed. Files that exist are only replaced after a question\n"
                            "(or with --yes). Damaged recordings (marked in 'list') are left out with a note\n"
                            "naming the 'repair' command, and the exit code is 1. Failures name the file and\n"
                            "the system's error (a full disk, a folder that cannot be written). Ctrl-C stops\n"
                            "after the current step; the file left partial is named, the exit code is 1.\n" +
                                card,
                            1,
                            1,
                            {kGroupsOption,
                             {"--recordings", "A-B", "the recordings A to B (1-based, as 'list' numbers them)"},
                             {"--channel", "1|2", "camera 1 (left) or 2 (right) only (default: both)"},
                             kOutOption,
                             kReplaceOption,
                             kPasswordStdinOption}},
                RunBackup},
        Command{CommandSpec{"kml",
                            "SOURCE --group N[,M...] --out DIR [--yes]",
                            "export the GPS tracks of groups as KML",
                            "Writes the GPS track of each run of consecutive recordings of the chosen groups\n"
                            "as a KML 2.2 file in DIR, named F%Y-%m-%d-%H-%M-%S.kml after the run's first\n"
                            "recording and titled \"Group N <start>\" with N the group number 'list' shows.\n"
                            "The names of the files written are printed; files that exist are only replaced\n"
                            "after a question (or with --yes).\n" +
                                source,
                            1,
                            64,
                            {kGroupsOption, kOutOption, kReplaceOption, kPasswordStdinOption}},
                RunKml},
        Command{CommandSpec{"gpslog-kml",
                            "CARD --out DIR [--yes]",
                            "export the card's GPS log as KML, one file per day",
                            "Writes the recorder's GPS log (the positions it logs apart from the\n"
                            "recordings) as KML files in DIR, one per day: Gps_Log<date>.kml, each drive of\n"
                            "the day a line of its own. The names of the files written are printed; files\n"
                            "that exist are only replaced after a question (or with --yes).\n" +
                                card,
                            1,
                            1,
                            {kOutOption, kReplaceOption, kPasswordStdinOption}},
                RunGpsLogKml},
        Command{CommandSpec{"repair",
                            "CARD --recording I [--yes]",
                            "repair a damaged recording on the card",
                            "Rebuilds the index of recording I, a recording the recorder could not close\n"
                            "(power lost while recording; 'list' marks it damaged), so that it plays and\n"
                            "can be backed up again. Asks first unless --yes.\n" +
                                card,
                            1,
                            1,
                            {{"--recording", "I", "the damaged recording (1-based, as 'list' numbers them)"},
                             kYesOption,
                             kPasswordStdinOption}},
                RunRepair},
        Command{CommandSpec{"delete",
                            "CARD --group N [--yes]",
                            "delete a recording group from the card",
                            "Deletes every recording of group N from the card, locked ones included, and\n"
                            "frees their slots for the recorder. Asks first unless --yes (with the\n"
                            "player's own question when the group holds locked recordings).\n" +
                                card,
                            1,
                            1,
                            {kGroupOption, kYesOption, kPasswordStdinOption}},
                RunDelete},
        Command{CommandSpec{"unlock",
                            "SOURCE --group N [--yes]",
                            "unlock the locked recordings of a group",
                            "Removes the lock from the locked recordings of group N, so that the recorder\n"
                            "may record over them again (on a card), or makes read-only AVI files\n"
                            "writable (files). Asks first unless --yes.\n" +
                                source,
                            1,
                            64,
                            {kGroupOption, kYesOption, kPasswordStdinOption}},
                RunUnlock},
    };
}
