/*
 * Builds the rows for the chosen mode once, in the constructor, and from then on changes only
 * their check marks, the size text and the select-all flag. Confirm turns the checked rows into a
 * request without changing the model, so it can be called again after a refusal. It takes one of
 * two paths: a single export file when another output than the AVI backup is chosen, otherwise job
 * records from BuildJobRecords. JobStarted then records whether the window accepted the request.
 */
#include "frontend/BackupDialogModel.h"

#include <cstdio>
#include <filesystem>

namespace {

struct ModeTexts {
    StringId caption;
    StringId mainButton;
    StringId selectAll;
    const char* sizeAtStart;
};

// The backup mode leaves the switch and takes the final return, which also gives a mode outside
// the enum valid texts.
ModeTexts TextsOf(BackupMode mode) {
    switch (mode) {
    case BackupMode::kRepair:
        return {kTextBackupRepair, kTextBackupRepair, kTextBackupRepairAll, "?   MB"};
    case BackupMode::kDelete:
        return {kTextDelete, kTextDelete, kTextDeleteAll, "0   MB"};
    case BackupMode::kUnlock:
        return {kTextUnlock, kTextUnlock, kTextUnlockAll, "0   MB"};
    case BackupMode::kKml:
        return {kTextOutputKml, kTextOutputKml, kTextAllOutput, ""};
    case BackupMode::kBackup:
        break;
    }
    return {kTextBackupTitle, kTextSaveFile, kTextSaveAll, "0   MB"};
}

constexpr const char* kUnknownSize = "?   MB";
constexpr const char* kUnknownEnd = "??: ??: ??";
constexpr int kBothChannels = 3;

constexpr BackupOutputChoice kOutputChoices[] = {
    {BackupOutput::kAviBackup, kTextBackupAsAvi},
    {BackupOutput::kMp4Clip, kTextBackupAsMp4},
    {BackupOutput::kGpsTrackGpx, kTextBackupAsGpx},
    {BackupOutput::kGpsTrackCsv, kTextBackupAsCsv},
};

// Confirm calls this only for outputs other than kAviBackup, so the clip kind it shares with
// kMp4Clip is not used for an AVI backup.
ExportKind KindOf(BackupOutput output) {
    switch (output) {
    case BackupOutput::kGpsTrackGpx:
        return ExportKind::kGpsTrack;
    case BackupOutput::kGpsTrackCsv:
        return ExportKind::kGpsTrackCsv;
    case BackupOutput::kMp4Clip:
    case BackupOutput::kAviBackup:
        break;
    }
    return ExportKind::kClip;
}

// The longest result of "G%d-%d" with two 32-bit numbers is 24 characters and the terminator,
// which fits the buffer.
std::string RowId(const char* format, int first, int second) {
    char text[32];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

}  // namespace

BackupMode BackupModeFor(const CardJobFlags& flags) {
    if (flags.repairFromToolBox) return BackupMode::kRepair;
    if (flags.deletePending) return BackupMode::kDelete;
    if (flags.unlockPending) return BackupMode::kUnlock;
    if (flags.kmlPending) return BackupMode::kKml;
    return BackupMode::kBackup;
}

GroupJob JobOf(BackupMode mode) {
    switch (mode) {
    case BackupMode::kRepair:
        return GroupJob::kRepair;
    case BackupMode::kDelete:
        return GroupJob::kDelete;
    case BackupMode::kUnlock:
        return GroupJob::kUnlock;
    case BackupMode::kKml:
        return GroupJob::kKml;
    case BackupMode::kBackup:
        break;
    }
    return GroupJob::kBackup;
}

// Examples: a delete whose first record counts 5 recordings steps by 0.2, a backup of 600 seconds
// by 1/600, a repair with 2 records by 0.25. A count or total of 0 falls through to the last
// formula, and the check for empty records keeps that one from dividing by zero.
double JobProgressStep(GroupJob job, const std::vector<JobRecord>& records, int64_t progressTotal) {
    if (records.empty()) return 0;
    switch (job) {
    case GroupJob::kDelete:
    case GroupJob::kUnlock:
        if (records.front().count > 0) return 1.0 / records.front().count;
        break;
    case GroupJob::kBackup:
        if (progressTotal > 0) return 1.0 / static_cast<double>(progressTotal);
        break;
    case GroupJob::kRepair:
    case GroupJob::kKml:
        break;
    }
    return 1.0 / (2.0 * static_cast<double>(records.size()));
}

// The sum keeps growing after the bar has stopped. With a step of 0.25 the calls return 25, 50, 75
// and 100, and later ones nullopt. The fraction is cut only in the returned value, so small steps
// still add up.
std::optional<int> JobProgressBar::Step() {
    percent_ += step_ * 100;
    if (percent_ > 100) return std::nullopt;
    return static_cast<int>(percent_);
}

BackupDialogModel::BackupDialogModel(const RecordingTable& table, BackupMode mode, int currentGroup)
    : table_(table), mode_(mode), currentGroup_(currentGroup), sizeText_(TextsOf(mode).sizeAtStart) {
    // Without a current group the rows stay empty in repair mode too, although repair takes its
    // candidates from the whole table.
    if (EndsAtOnce()) return;
    const bool repair = mode == BackupMode::kRepair;
    for (const int position : JobCandidates(table, JobOf(mode), currentGroup)) {
        const FileTableEntry& entry = table.Entry(position);
        BackupRow row;
        row.position = position;
        row.startText = FormatTableTime(entry.startTime);
        // Repair rows keep sizeMiB empty, which UpdateSize takes as an unknown size.
        if (repair) {
            row.id = std::to_string(entry.groupNumber + 1);
            row.endText = kUnknownEnd;
        } else {
            // The row is not yet in the list, so the list's size plus 1 is its number: the first
            // row of group 0 reads "G1-1".
            row.id = RowId("G%d-%d", currentGroup + 1, static_cast<int>(rows_.size()) + 1);
            row.image = entry.IsLocked() ? RowImage::kLocked : RowImage::kNormal;
            row.endText = FormatTableTime(entry.endTime);
            row.sizeMiB = entry.sizeMiB;
        }
        rows_.push_back(std::move(row));
    }
}

std::optional<UserMessage> BackupDialogModel::OpeningMessage() const {
    if (EndsAtOnce() && mode_ != BackupMode::kRepair) return user_message::kNoCurrentGroup;
    return std::nullopt;
}

std::string BackupDialogModel::Caption() const { return LoadLangString(TextsOf(mode_).caption); }
std::string BackupDialogModel::MainButtonText() const { return LoadLangString(TextsOf(mode_).mainButton); }
std::string BackupDialogModel::SelectAllText() const { return LoadLangString(TextsOf(mode_).selectAll); }

std::vector<BackupOutputChoice> BackupDialogModel::OutputChoices() const {
    if (mode_ != BackupMode::kBackup) return {};
    return {std::begin(kOutputChoices), std::end(kOutputChoices)};
}

void BackupDialogModel::SetOutput(BackupOutput output) {
    // Ignoring the choice outside backup mode keeps output_ at kAviBackup, so Confirm can test
    // output_ alone and still sends delete, unlock, KML and repair to the job records.
    if (mode_ == BackupMode::kBackup) output_ = output;
}

void BackupDialogModel::SetChecked(int row, bool checked) {
    // A row number outside the list, such as -1 for no selection, changes nothing.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<size_t>(row)].checked = checked;
    UpdateSize();
}

void BackupDialogModel::SelectAll(bool checked) {
    for (BackupRow& row : rows_) row.checked = checked;
    UpdateSize();
    // UpdateSize can only clear the flag, so it is set here; checking every row one by one does
    // not turn the select-all box on.
    selectAll_ = checked;
}

// The sum doubles as a state: -1 marks an unknown size, and 0 needs anyChecked to tell empty
// recordings from no selection. Checked rows of 12.6 and 7.9 MiB add up to 20.5 and show "20  MB".
void BackupDialogModel::UpdateSize() {
    double sum = 0;
    bool anyChecked = false;
    bool allChecked = true;
    for (const BackupRow& row : rows_) {
        allChecked = allChecked && row.checked;
        if (!row.checked) continue;
        anyChecked = true;
        // A recording to repair has no size yet: any checked row makes the
        // estimate unknown.
        if (!row.sizeMiB) {
            sum = -1;
            break;
        }
        sum += *row.sizeMiB;
    }
    if (sum > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%d  MB", static_cast<int>(sum));
        sizeText_ = text;
    } else if (sum < 0 || !anyChecked) {
        sizeText_ = kUnknownSize;
    } else {
        sizeText_ = "1  MB";
    }
    if (selectAll_ && !allChecked) selectAll_ = false;
}

// The request starts as kNoJob and is returned that way when no row is checked. Positions are
// gathered in row order, so the first one chosen is the topmost checked row.
CardJobRequest BackupDialogModel::Confirm(const std::string& backupFolder, int returnPosition,
                                          const std::function<bool(const std::string&)>& exists) const {
    CardJobRequest request;
    request.job = JobOf(mode_);
    request.returnPosition = returnPosition;
    std::vector<int> chosen;
    for (const BackupRow& row : rows_)
        if (row.checked) chosen.push_back(row.position);
    if (chosen.empty()) return request;

    if (output_ != BackupOutput::kAviBackup) {
        // An empty `exists` falls back to the file system; callers can pass their own test to
        // decide which names count as taken.
        const auto taken = [&exists](const std::string& path) {
            return exists ? exists(path) : std::filesystem::exists(path);
        };
        BackupExport chosenExport;
        chosenExport.kind = KindOf(output_);
        // The path needs the first chosen recording's start time, so it is made before `chosen` is
        // moved into the export.
        chosenExport.output =
            FreeExportPath(backupFolder, chosenExport.kind, table_.Entry(chosen.front()).startTime, taken);
        chosenExport.recordings = std::move(chosen);
        request.outcome = CardJobRequest::Outcome::kStart;
        request.exportRequest = std::move(chosenExport);
        return request;
    }

    JobRecordBatch batch = BuildJobRecords(table_, request.job, chosen, backupFolder, returnPosition);
    // A refusal keeps the return position passed in and carries no records, so nothing of the
    // failed batch reaches the window.
    if (!batch.error.empty()) {
        request.outcome = CardJobRequest::Outcome::kRefused;
        request.message = user_message::kSaveFileError;
        request.detail = batch.error;
        return request;
    }
    request.outcome = CardJobRequest::Outcome::kStart;
    request.channelMask = request.job == GroupJob::kBackup ? kBothChannels : 0;
    request.progressTotal = batch.progressTotal;
    // The step is worked out from the records before the next line moves them into the request.
    request.progressStep = JobProgressStep(request.job, batch.records, batch.progressTotal);
    request.records = std::move(batch.records);
    request.returnPosition = batch.returnPosition;
    request.unlocked = std::move(batch.unlocked);
    return request;
}

std::optional<UserMessage> BackupDialogModel::JobStarted(bool accepted) {
    // A refusal leaves jobStarted_ false, so closing the dialog afterwards still clears the
    // window's job flags.
    if (!accepted) return user_message::kSaveFileError;
    jobStarted_ = true;
    return std::nullopt;
}
