// BackupDialogModel: the Backup dialog, where the user picks the recordings
// a card job works on — its mode, its rows, the size estimate, the
// select-all box and the job it asks the main window to start. Window-free:
// the dialog shows the texts and rows, forwards the check boxes and its
// main button, and hands the request to the main window (StartCardJob).
//
// Modes, from the main window's job flags (first match wins):
//   repair  (repair from the ToolBox)  caption and button "Repair", box
//           "Repair all", size "?   MB"; every damaged recording of the
//           table, one row each: "%d" (group + 1), start time, "??: ??: ??",
//           no size
//   delete  "Delete" / "Delete all", "0   MB"; the current group
//   unlock  "UnLock" / "UnLock All", "0   MB"; the locked recordings of the
//           current group
//   KML     "Output KML" / "All output", no size label; the current group
//   backup  caption "BackUp", button "SaveFile", box "SaveAll", "0   MB";
//           the current group
// Outside repair a row reads "G%d-%d" (current group + 1, the row's number
// from 1), its start and end times ("%Y/%m/%d %H:%M:%S") and carries the
// recording's size in MiB; its picture is kLocked for a locked recording,
// kNormal otherwise.
//
// Size estimate, after every change of a check box: the sum of the checked
// rows' sizes — "%d  MB" (cut to an integer) when above 0, "1  MB" when 0
// with rows checked, "?   MB" when nothing is checked or, in repair mode, as
// soon as any row is checked. Unchecking a row after select-all clears the
// select-all box.
//
// The main button makes one JobRecord per run of consecutive checked
// recordings (BuildJobRecords), so a group of five all checked is one
// record of count 5 named after the first recording's start time. The
// window's return position (where the grid goes after a delete) moves back
// by the checked recordings at or before it; that new position and the
// lock marks an unlock clears are applied by the window only once it has
// accepted the job, so a refused job leaves both as they were and a second
// try counts from the same place.
//
// What a backup writes (backup mode only; the other modes offer no
// choice): 509 "AVI backup", the card job above and the default, or the
// checked recordings as one file in the dialog's folder, named as
// ExportChoice.h says (the first checked recording's start, a free name):
// 510 "MP4 clip" (ExportClip of both cameras, the recordings in table
// order), 511 "GPS track (GPX)" and 512 "GPS track (CSV)" (one track of the
// checked recordings). Such a request carries the export in place of job
// records; the window runs it with the job's progress bar and Stop.
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/ExportChoice.h"
#include "frontend/JobRecordBuilder.h"
#include "frontend/LayoutGeometry.h"
#include "frontend/RecordingTable.h"
#include "frontend/ResultMessages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class BackupMode { kBackup, kKml, kDelete, kUnlock, kRepair };

// The main window's job flags when it runs the dialog.
struct CardJobFlags {
    bool repairFromToolBox = false;
    bool deletePending = false;
    bool unlockPending = false;
    bool kmlPending = false;
};

BackupMode BackupModeFor(const CardJobFlags& flags);
GroupJob JobOf(BackupMode mode);

struct BackupRow {
    int position = 0;  // the recording's place in the table
    std::string id;
    RowImage image = RowImage::kNormal;
    std::string startText;
    std::string endText;
    std::optional<double> sizeMiB;  // none in repair mode
    bool checked = false;
};

// A column of the dialog's list: title (string ID) and width in pixels.
struct BackupColumn {
    StringId title;
    int width;
};
inline constexpr std::array<BackupColumn, 3> kBackupColumns{
    {{kTextGridIdColumn, 80}, {kTextStartTimeColumn, 120}, {kTextEndTimeColumn, 130}}};

// The dialog's places in pixels at 1x (its template: 314 x 154 dialog
// units): the list on the left, the size estimate, the select-all box and
// the main button in the column beside it.
inline constexpr LayoutSize kBackupDialogSize{471, 250};
inline constexpr LayoutRect kBackupListRect = DialogUnitRect(0, 0, 222, 152);
inline constexpr LayoutRect kBackupSizeRect = DialogUnitRect(223, 102, 67, 8);
inline constexpr LayoutRect kBackupSelectAllRect = DialogUnitRect(225, 111, 81, 17);
inline constexpr LayoutRect kBackupMainButtonRect = DialogUnitRect(223, 135, 78, 17);

enum class BackupOutput { kAviBackup, kMp4Clip, kGpsTrackGpx, kGpsTrackCsv };

struct BackupOutputChoice {
    BackupOutput output;
    StringId text;
    bool operator==(const BackupOutputChoice&) const = default;
};

// The choice's place: in the column beside the list, above the size.
inline constexpr LayoutRect kBackupOutputRect = DialogUnitRect(223, 80, 88, 14);

// An export the Backup dialog asks for in place of the AVI backup.
struct BackupExport {
    ExportKind kind = ExportKind::kClip;
    std::vector<int> recordings;  // table positions, in table order
    std::string output;           // the file to write
};

// What the main button asks for.
struct CardJobRequest {
    enum class Outcome {
        kNoJob,    // nothing checked: the dialog ends without a job
        kStart,    // hand the request to StartCardJob
        kRefused,  // `message` with `detail`; the dialog stays open
    };
    Outcome outcome = Outcome::kNoJob;
    GroupJob job = GroupJob::kBackup;
    int channelMask = 0;  // 3 (both cameras) for a backup, 0 otherwise
    std::vector<JobRecord> records;
    int64_t progressTotal = 0;  // seconds of recording
    double progressStep = 0;    // of the bar's 0..1 per UM_JOB_STEP
    int returnPosition = 0;     // the window's new return position
    std::vector<int> unlocked;  // positions whose lock marks go (unlock)
    std::optional<UserMessage> message;
    std::string detail;
    std::optional<BackupExport> exportRequest;  // kStart: this export, not the card job
};

// The progress step of a job: 1 / (2 x records); outside repair 1 / (the
// first record's count) for delete and unlock, and 1 / (seconds of
// recording) for a backup. A backup of recordings without length keeps
// 1 / (2 x records).
double JobProgressStep(GroupJob job, const std::vector<JobRecord>& records, int64_t progressTotal);

// The job progress bar: each UM_JOB_STEP adds step x 100 percent; the bar
// moves while the sum is at most 100.
class JobProgressBar {
public:
    explicit JobProgressBar(double step = 0) : step_(step) {}
    // The bar's new position, or nullopt when it stays where it is.
    std::optional<int> Step();
    double Percent() const { return percent_; }

private:
    double step_;
    double percent_ = 0;
};

class BackupDialogModel {
public:
    // `table` must outlive the model. `currentGroup` is the main window's
    // selected group (-1 = none).
    BackupDialogModel(const RecordingTable& table, BackupMode mode, int currentGroup);

    BackupMode Mode() const { return mode_; }

    // Without a current group the dialog ends at once (OK), after warning
    // 303 "Please select the file!!" outside repair mode.
    bool EndsAtOnce() const { return currentGroup_ < 0; }
    std::optional<UserMessage> OpeningMessage() const;

    // Texts in the current language.
    std::string Caption() const;
    std::string MainButtonText() const;
    std::string SelectAllText() const;
    bool SizeLabelShown() const { return mode_ != BackupMode::kKml; }
    std::string SizeText() const { return sizeText_; }

    // What the main button writes: the choices in the order shown (none
    // outside backup mode), the one chosen (kAviBackup at first).
    std::vector<BackupOutputChoice> OutputChoices() const;
    void SetOutput(BackupOutput output);
    BackupOutput Output() const { return output_; }

    const std::vector<BackupRow>& Rows() const { return rows_; }
    void SetChecked(int row, bool checked);
    void SelectAll(bool checked);
    bool SelectAllChecked() const { return selectAll_; }

    // The main button, with the backup folder and the window's return
    // position. `exists` tells which file names are taken (an export takes
    // a free one).
    CardJobRequest Confirm(const std::string& backupFolder, int returnPosition,
                           const std::function<bool(const std::string&)>& exists = {}) const;
    // The window's answer to StartCardJob: accepted ends the dialog; a
    // refusal gives warning 305 "Save file error!!" and the dialog stays.
    std::optional<UserMessage> JobStarted(bool accepted);
    // When the dialog goes without having started a job, the window clears
    // its delete, unlock and KML flags.
    bool ClearsJobFlagsOnClose() const { return !jobStarted_; }

private:
    void UpdateSize();

    const RecordingTable& table_;
    const BackupMode mode_;
    const int currentGroup_;
    std::vector<BackupRow> rows_;
    std::string sizeText_;
    bool selectAll_ = false;
    bool jobStarted_ = false;
    BackupOutput output_ = BackupOutput::kAviBackup;
};
