// The main window's exports: the video menu's (a clip of the recording
// being played, the GPS track of its group, its G-sensor samples) and the
// Backup dialog's (its checked recordings as a clip or a GPS track). The
// engine runs them on a thread of its own; the window follows their progress
// and tells the outcome when UM_ENGINE_DONE arrives.
#include "gui/KVPLAYDlg.h"

#include "frontend/ExportChoice.h"
#include "gui/skin/CTextProgressCtrl.h"

#include <QDir>
#include <QProgressDialog>

namespace {

QString Text(StringId id) { return QString::fromStdString(LoadLangString(id)); }

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

void CKVPLAYDlg::ExportCommand(ExportKind kind) {
    const RecordingTable& table = grid_.Table();
    const int position = grid_.Current() - 1;  // the grid counts recordings from 1
    if (!recordingOpen_ || position < 0 || position >= table.Size()) return;
    BackupExport chosen;
    chosen.kind = kind;
    chosen.recordings = kind == ExportKind::kGpsTrack ? GroupOf(table, position) : std::vector<int>{position};
    const std::string folder = ExportFolder(settings_.BackupFolder(), QDir::homePath().toStdString());
    const std::optional<std::string> output = prompts_.AskExportFile(
        ExportTitle(kind), ExportPath(folder, kind, table.Entry(chosen.recordings[0]).startTime), ExportPattern(kind));
    if (!output) return;
    chosen.output = *output;
    if (kind != ExportKind::kClip) {
        RunExport(chosen, {}, {});
        return;
    }
    // A clip takes a while: a progress dialog that leaves the window usable.
    auto* progress = new QProgressDialog(Text(kTextExportingClip), Text(kTextStop), 0, 100, this);
    progress->setObjectName(QStringLiteral("exportProgress"));
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(progress, &QProgressDialog::canceled, this, [this] { engine_->StopExport(); });
    progress->show();
    const QPointer<QProgressDialog> shown(progress);
    RunExport(
        chosen,
        [shown](int percent) {
            if (shown) shown->setValue(percent);
        },
        [shown] {
            if (shown) shown->close();
        });
}

void CKVPLAYDlg::StartBackupExport(const BackupExport& chosen, const WindowPrompts::JobAnswer& answer) {
    exportRunning_ = true;
    progress_->SetPos(0);
    progress_->show();
    progress_->raise();
    SetUiState(UiState::kJobRunning);
    RunExport(
        chosen, [this](int percent) { progress_->SetPos(percent); },
        [this] {
            exportRunning_ = false;
            EndJobState();
        });
    if (answer) answer(true);
}

void CKVPLAYDlg::RunExport(const BackupExport& chosen, std::function<void(int)> progress, std::function<void()> ended) {
    EngineTicket ticket;
    switch (chosen.kind) {
    case ExportKind::kClip: {
        ClipRequest request;
        request.recordings = chosen.recordings;
        request.output = chosen.output;
        ticket = engine_->ExportClip(std::move(request));
        break;
    }
    case ExportKind::kGpsTrack:
    case ExportKind::kGpsTrackCsv:
        ticket =
            engine_->ExportGpsTracks({{"", chosen.recordings}}, chosen.output,
                                     chosen.kind == ExportKind::kGpsTrack ? GpsFileFormat::kGpx : GpsFileFormat::kCsv);
        break;
    case ExportKind::kGSensor:
        ticket = engine_->ExportGSensorCsv(chosen.recordings.at(0), chosen.output);
        break;
    }
    if (progress) progressFollowers_[ticket.Serial()] = std::move(progress);
    Then(ticket, [this, output = chosen.output, ended = std::move(ended)](const EngineDone& done) {
        if (ended) ended();
        const ExportOutcome* outcome = done.Get<ExportOutcome>();
        const ExportOutcome told = outcome != nullptr ? *outcome : ExportOutcome::Failure(ExportResult::kWriteFailed);
        MessageContext context;
        context.argument = told.files.empty() ? output : Lines(told.files);
        // A written export names what it passed over; a failed one its cause.
        context.detail = told.Done() ? Lines(told.notes) : told.detail;
        prompts_.ShowMessage(MessageForExport(told.result), context);
    });
}
