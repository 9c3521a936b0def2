/*
 * Runs playback, card tools and exports on three worker queues and reports back through tickets
 * and window messages. A queued call packs its arguments into a closure and returns an
 * EngineTicket at once; Complete later posts UM_ENGINE_DONE and wakes whoever waits on the ticket.
 * Playback and source changes run on commands_, card tools on cardTools_, while jobs and exports
 * are prepared on commands_ and do their work on tasks_. Leaving a source stops the tasks
 * registered against it and waits for them before the card reader is reset. Queries such as
 * IsPlaying and Recordings bypass the queues.
 */
#include "frontend/PlayerEngine.h"

#include "app/DebugPrint.h"
#include "audio/SdlPcmDevice.h"
#include "SourceCtx/CSourceBoxCtx.h"
#include "base/CommandQueue.h"
#include "base/WindowThread.h"
#include "cardprep/CDiskSystem.h"
#include "cardprep/Firmware.h"
#include "cardprep/PcVolumeTemplate.h"
#include "export/GSensorExport.h"
#include "playback/PlaybackSpeed.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <filesystem>

namespace {

constexpr auto kWindowShutdownPause = std::chrono::milliseconds(500);
constexpr auto kPauseBeforeJobStart = std::chrono::milliseconds(500);

// The program's sound output gets the program's sound device once per run,
// from the first engine that plays through it.
void GiveProcessSoundDevice(AudioOutput& audio) {
    static std::once_flag given;
    // An output passed in through the options is left as it is; the once flag is shared by all
    // engines of the process, so a second engine does not open the device again.
    if (&audio == &ProcessAudioOutput()) std::call_once(given, [&audio] { audio.CreateDevice(OpenSdlPcmDevice()); });
}

PlayerResult Done(int value = 0) { return {PlayerStatus::kDone, value}; }

// Wraps a bare status. Operations that also produce a value fill in target, timeZone or speed on
// the returned result.
CardToolResult CardTool(CardPrepStatus status) {
    CardToolResult result;
    result.status = std::move(status);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tickets

struct EngineTicket::State {
    // The operation and the serial are set before the state is shared and stay unchanged, so
    // Serial() and Op() read them without the mutex. `done` and `result` are written and read
    // under it.
    EngineOp op;
    uint64_t serial;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool done = false;
    EngineDone result;
};

uint64_t EngineTicket::Serial() const { return state_ ? state_->serial : 0; }

// An empty ticket answers kShutdown, so the operation alone does not tell it from a real shutdown.
EngineOp EngineTicket::Op() const { return state_ ? state_->op : EngineOp::kShutdown; }

bool EngineTicket::Done() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

// The reference points into the shared state, so it holds as long as a ticket keeps that state
// alive. An empty ticket returns a default result at once. Waiting on the thread that has to run
// the ticket's own work would block for good.
const EngineDone& EngineTicket::Wait() const {
    static const EngineDone kNothing;
    if (!state_) return kNothing;
    std::unique_lock lock(state_->mutex);
    // The wait is noted just when the caller is really about to block. The predicate below copes
    // with spurious wake-ups and with a result that is already there.
    if (!state_->done) NoteBlockingWait("EngineTicket::Wait");
    state_->changed.wait(lock, [this] { return state_->done; });
    return state_->result;
}

// ---------------------------------------------------------------------------
// Construction and the end

void PlayerEngine::Messages::Post(uint32_t message, int64_t value, std::unique_ptr<MessagePayload> payload) {
    // The position is stored before the message goes out, so a window that handles the message
    // reads this position or a newer one. It is kept even when the engine has no window.
    if (message == UM_PLAY_POS) position_.store(static_cast<int>(value));
    if (window_ != nullptr) window_->Post(message, value, std::move(payload));
}

// Options that name no catalogue, card reader or sound output get the process-wide ones. The
// facade learns its windows here, before the first task is pushed, so they are in place when
// InitContexts runs.
PlayerEngine::PlayerEngine(const EngineOptions& options)
    : catalogue_(options.catalogue ? *options.catalogue : DeviceCatalogue::Process()),
      cardReader_(options.cardReader ? *options.cardReader : QDiskSystem::Process()),
      audio_(options.audio ? *options.audio : ProcessAudioOutput()),
      messages_(options.window, position_),
      facade_(catalogue_, cardReader_, audio_),
      commands_(std::make_unique<CommandQueue>("orb-engine")),
      cardTools_(std::make_unique<CommandQueue>("orb-cardtools")),
      tasks_(std::make_unique<CommandQueue>("orb-tasks")) {
    facade_.SetMainWindow(&messages_);
    facade_.SetViewWindows(options.view0, options.view1);
    // The outputs (decoders, surfaces), the player with its rings and the
    // sound device take their time: the first queued task makes them,
    // before any operation.
    commands_->Push([this] {
        facade_.InitContexts();
        GiveProcessSoundDevice(audio_);
        player_ = std::make_unique<MediaPlayCtrl>(&facade_, &audio_, cardReader_);
        // Publishes the player to the threads that call the queries. The store comes last so that
        // they see either null, and answer with defaults, or a fully built player.
        playerMade_.store(player_.get());
    });
}

// Exports and jobs are told to stop first, so that Teardown has less to wait for. The order of the
// resets matters: Teardown runs on commands_ and pushes to tasks_, so tasks_ has to outlive
// commands_, and the player goes last because queued commands use it.
PlayerEngine::~PlayerEngine() {
    StopExport();
    StopJob();
    cardTools_.reset();
    // Shutdown() has done the same work when shutDown_ is set, so the teardown is not queued a
    // second time.
    if (!shutDown_.load()) commands_->Push([this] { Teardown(); });
    commands_.reset();
    tasks_.reset();
    player_.reset();
}

// Belongs on the command thread, like the other users of player_. The player lets go of the
// recording before DoCloseCard resets the reader it may be reading through.
void PlayerEngine::Teardown() {
    player_->Stop();
    player_->Close();
    recordingOpen_.store(false);
    DoCloseCard();
}

// ---------------------------------------------------------------------------
// Queueing

std::shared_ptr<EngineTicket::State> PlayerEngine::NewTicketState(EngineOp op) {
    auto state = std::make_shared<EngineTicket::State>();
    state->op = op;
    // The atomic increment gives tickets made on different threads different serials.
    state->serial = nextSerial_.fetch_add(1);
    return state;
}

EngineTicket PlayerEngine::Enqueue(CommandQueue& queue, EngineOp op, Work work) {
    auto state = NewTicketState(op);
    EngineTicket ticket(state);
    // The closure holds the state, so the work completes normally even when the caller throws its
    // ticket away. The work gets the ticket as well, to post progress under the same operation and
    // serial.
    queue.Push([this, state, ticket, work = std::move(work)] { Complete(*state, work(ticket)); });
    return ticket;
}

EngineTicket PlayerEngine::Queue(EngineOp op, Work work) { return Enqueue(*commands_, op, std::move(work)); }

EngineTicket PlayerEngine::QueueCardTool(EngineOp op, Work work) { return Enqueue(*cardTools_, op, std::move(work)); }

// Delivers one result twice: a copy travels in the window message, then the original moves into
// the ticket. The message is posted before `done` is set, so when Wait() returns it has already
// been handed to the window.
void PlayerEngine::Complete(EngineTicket::State& state, EngineResult result) {
    EngineDone done{state.op, state.serial, std::move(result)};
    messages_.Post(UM_ENGINE_DONE, static_cast<int64_t>(state.op), PayloadOf<EngineDone>::Make(done));
    {
        std::lock_guard lock(state.mutex);
        state.result = std::move(done);
        state.done = true;
    }
    // Notifying after the lock is released spares a woken waiter from blocking on the mutex at
    // once.
    state.changed.notify_all();
}

void PlayerEngine::PostProgress(const EngineTicket& ticket, int percent) {
    // The serial goes with the percentage so that the window can tell apart two runs of the same
    // operation.
    messages_.Post(UM_ENGINE_PROGRESS, percent,
                   PayloadOf<EngineProgress>::Make(EngineProgress{ticket.Op(), ticket.Serial(), percent}));
}

// ---------------------------------------------------------------------------
// Queries

bool PlayerEngine::IsPlaying() const {
    // The queries go through playerMade_, not player_, because the command thread may still be
    // creating the player. Until then nothing plays, the index is 0, the speed is normal and
    // repeat is off.
    const MediaPlayCtrl* player = playerMade_.load();
    return player != nullptr && player->GetPlayState() == kStatePlaying;
}

int PlayerEngine::CurrentIndex() const {
    const MediaPlayCtrl* player = playerMade_.load();
    return player != nullptr ? player->CurrentIndex() : 0;
}

SpeedIndex PlayerEngine::Speed() const {
    const MediaPlayCtrl* player = playerMade_.load();
    return static_cast<SpeedIndex>(player != nullptr ? player->GetSpeed() : kNormalSpeed);
}

bool PlayerEngine::RepeatOn() const {
    const MediaPlayCtrl* player = playerMade_.load();
    return player != nullptr && player->RepeatOn();
}

std::vector<KVFileInfo> PlayerEngine::Recordings() const {
    // Returns a copy under the lock, since the command thread replaces the list whenever a source
    // is opened or left.
    std::lock_guard lock(listMutex_);
    return recordings_;
}

std::vector<CardDevice> PlayerEngine::Cards() const { return catalogue_.Cards(); }

std::vector<DirFileEntry> PlayerEngine::CardEntries() const { return cardReader_.FileEntries(); }

SourceClass PlayerEngine::ClassifySource(const std::vector<std::string>& names) {
    // The leading :: picks the free function; without it the call would look up this member
    // itself. IdentifyCard and the export calls below do the same.
    return ::ClassifySource(names, catalogue_);
}

SourceClass PlayerEngine::IdentifyCard(const std::string& path) { return ::IdentifyCard(path, catalogue_); }

void PlayerEngine::SetRotation(bool rotate180) { facade_.SetRotation(rotate180); }

void PlayerEngine::SetStretch(bool stretch) { facade_.SetStretch(stretch); }

void PlayerEngine::SetColour(int brightness, int contrast, int saturation) {
    facade_.SetColour(brightness, contrast, saturation);
}

// ---------------------------------------------------------------------------
// Sources

EngineTicket PlayerEngine::OpenSource(std::vector<std::string> names, std::string password) {
    return Queue(EngineOp::kOpenSource, [this, names = std::move(names), password = std::move(password)](
                                            const EngineTicket&) { return DoOpenSource(names, password); });
}

EngineTicket PlayerEngine::OpenCard(CardDevice card, std::string password) {
    return Queue(EngineOp::kOpenCard,
                 [this, card = std::move(card), password = std::move(password)](const EngineTicket&) {
                     // The card's kind decides between image and device here, so callers need not
                     // tell the two apart.
                     const SourceKind kind =
                         card.kind == CardDevice::Kind::kImageFile ? SourceKind::kCardImage : SourceKind::kCardDevice;
                     return DoOpenCard(card, kind, password);
                 });
}

EngineTicket PlayerEngine::LoadFileList(std::vector<std::string> paths) {
    return Queue(EngineOp::kLoadFileList, [this, paths = std::move(paths)](const EngineTicket&) {
        std::error_code error;
        // The overload with an error code returns false instead of throwing when the path cannot
        // be examined; such a path is then loaded as a file. A folder counts as one just when it
        // is the sole path.
        const bool folder = paths.size() == 1 && std::filesystem::is_directory(paths[0], error);
        return DoLoadFiles(paths, folder ? SourceKind::kFolder : SourceKind::kAviFiles, false);
    });
}

EngineTicket PlayerEngine::LoadFile(std::string path) {
    return Queue(EngineOp::kLoadFile, [this, path = std::move(path)](const EngineTicket&) {
        return DoLoadFiles({path}, SourceKind::kAviFiles, true);
    });
}

EngineTicket PlayerEngine::CloseSource() {
    return Queue(EngineOp::kCloseSource, [this](const EngineTicket&) {
        // LeaveSource does not touch source_, so the kind is reset separately. It is reset last,
        // once the source's tasks have ended.
        LeaveSource();
        source_.store(SourceKind::kNone);
        return EngineResult{Done()};
    });
}

EngineTicket PlayerEngine::CloseCard() {
    return Queue(EngineOp::kCloseCard, [this](const EngineTicket&) {
        // Releases the card alone: the recording list, the source kind and the player's state stay
        // as they are, unlike in CloseSource.
        DoCloseCard();
        return EngineResult{Done()};
    });
}

OpenResult PlayerEngine::DoOpenSource(const std::vector<std::string>& names, const std::string& password) {
    // Classified when the operation's turn comes, so it goes by the catalogue as it is then, not
    // as it was at the call.
    const SourceClass source = ::ClassifySource(names, catalogue_);
    switch (source.kind) {
    case SourceKind::kCardDevice:
    case SourceKind::kCardImage:
        // Dereferencing `card` relies on ClassifySource filling it in for both card kinds.
        return DoOpenCard(*source.card, source.kind, password);
    case SourceKind::kFolder:
    case SourceKind::kAviFiles:
        return DoLoadFiles(source.paths, source.kind, false);
    case SourceKind::kNone:
        break;
    }
    // Reached for kNone: the classification carries a ready-made OpenResult that says why the
    // names were refused.
    return source.refusal;
}

// Brings the engine back to having nothing open, and is the first step of opening a new source.
// Playback ends before the card closes, and the list is emptied last. The caller sets source_
// afterwards.
void PlayerEngine::LeaveSource() {
    player_->Stop();
    player_->Close();
    recordingOpen_.store(false);
    DoCloseCard();
    SetRecordings(0);
}

void PlayerEngine::DoCloseCard() {
    // The source's tasks end before the card reader they may read through
    // closes (every way of leaving a source comes here).
    EndSourceTasks();
    // A cleared card_ keeps a later job from taking over the previous card's disk number and path.
    // The lost-card callback is removed just when DoOpenCard got far enough to set it.
    card_ = CardDevice{};
    cardReader_.Reset();
    if (cardCallbackSet_) {
        cardReader_.SetLostCallback({});
        cardCallbackSet_ = false;
    }
}

void PlayerEngine::SetRecordings(int listed) {
    // Taken because the window may copy the list through Recordings() at the same moment. A count
    // of 0 or less empties the list, which is how LeaveSource uses it.
    std::lock_guard lock(listMutex_);
    if (listed > 0)
        recordings_ = player_->FileInfos();
    else
        recordings_.clear();
}

OpenResult PlayerEngine::DoOpenCard(const CardDevice& card, SourceKind kind, const std::string& password) {
    // Has to come before card_ is assigned, since DoCloseCard clears card_.
    LeaveSource();
    facade_.SetSourceUrl("car2://" + std::to_string(card.diskNumber));
    card_ = card;
    player_->SetSourceKind(MediaPlayCtrl::kSourceCard);
    source_.store(kind);

    OpenResult result;
    result.kind = kind;
    result.name = card.driveKey;
    result.devicePath = card.devicePath;
    // `step` and `code` advance with the opening, so a result returned early names the stage that
    // failed and that stage's own code.
    result.step = OpenStep::kPasswordCheck;
    const CardPrepStatus checked = facade_.CardTools().VerifyPassword(card.driveKey, password);
    result.code = static_cast<int>(checked.code);
    switch (checked.code) {
    case CardPrepCode::kDone:
        break;
    case CardPrepCode::kPasswordWrong:
        // The same code means two things to the user: with an empty password the window has to ask
        // for one, otherwise the one given was wrong.
        result.status = password.empty() ? OpenStatus::kPasswordNeeded : OpenStatus::kPasswordWrong;
        return result;
    case CardPrepCode::kNoPrivilege:
        result.status = OpenStatus::kNoPrivilege;
        result.detail = checked.Describe();
        return result;
    case CardPrepCode::kCardTooSmall:
        result.status = OpenStatus::kCardTooSmall;
        return result;
    default:
        result.status = OpenStatus::kDeviceError;
        result.detail = checked.Describe();
        return result;
    }

    // The card reader reports a card that went away; the window closes the source.
    cardReader_.SetLostCallback([this](int) { messages_.Post(UM_SOURCE_LOST, 0, nullptr); });
    cardCallbackSet_ = true;
    result.step = OpenStep::kCardInit;
    result.code = cardReader_.Init(card.driveKey);
    if (result.code != 0) {
        // Code -8 is a missing privilege; positive codes and -1 to -3 are device errors; the
        // remaining negative codes mean a card that is not formatted. So -2 gives kDeviceError and
        // -5 gives kNotFormatted. The test for -8 must come first, or it would fall into the last
        // group.
        if (result.code == -8)
            result.status = OpenStatus::kNoPrivilege;
        else if (result.code > 0 || result.code >= -3)
            result.status = OpenStatus::kDeviceError;
        else
            result.status = OpenStatus::kNotFormatted;
        return result;
    }

    result.step = OpenStep::kList;
    result.recordings = player_->LoadFileList(std::string());
    result.code = result.recordings;
    SetRecordings(result.recordings);
    // The card itself opened, yet an empty list is reported as kNoRecordings and not as kOpened.
    result.status = result.recordings > 0 ? OpenStatus::kOpened : OpenStatus::kNoRecordings;
    return result;
}

// Loads files or a folder in place of the current source. `single` opens one file directly,
// otherwise the paths become a list. The first path names the source, and an empty path list gives
// an empty name.
OpenResult PlayerEngine::DoLoadFiles(const std::vector<std::string>& paths, SourceKind kind, bool single) {
    LeaveSource();
    OpenResult result;
    result.kind = kind;
    result.step = OpenStep::kList;
    result.name = paths.empty() ? std::string() : paths[0];
    facade_.SetSourceUrl(result.name);
    player_->SetSourceKind(MediaPlayCtrl::kSourceFiles);
    source_.store(kind);
    if (single) {
        // LoadFile reports success as 0, while LoadFileList below returns a count, so `code` means
        // something different in the two branches. A single file that loads also counts as an open
        // recording.
        result.code = player_->LoadFile(result.name);
        result.recordings = player_->FileInfos().empty() ? 0 : 1;
        recordingOpen_.store(result.code == 0);
    } else {
        result.recordings = player_->LoadFileList(paths);
        result.code = result.recordings;
    }
    SetRecordings(result.recordings);
    // A single file needs both an entry in the list and a zero code; for a list the count decides
    // alone. A single file that fails to open is therefore kNoRecordings even if the player lists
    // it.
    result.status =
        result.recordings > 0 && (!single || result.code == 0) ? OpenStatus::kOpened : OpenStatus::kNoRecordings;
    return result;
}

// ---------------------------------------------------------------------------
// Player

PlayerResult PlayerEngine::DoPlayIndex(int index) {
    // Zero means the recording is open. A result of -2 becomes kNotMjpeg and the other failures
    // become kNoSuchEntry, with the player's own code kept in the value.
    const int result = player_->PlayIndex(index);
    recordingOpen_.store(result == 0);
    if (result == 0) return Done();
    return {result == -2 ? PlayerStatus::kNotMjpeg : PlayerStatus::kNoSuchEntry, result};
}

EngineTicket PlayerEngine::PlayIndex(int index) {
    return Queue(EngineOp::kPlayIndex, [this, index](const EngineTicket&) { return EngineResult{DoPlayIndex(index)}; });
}

EngineTicket PlayerEngine::Play() {
    return Queue(EngineOp::kPlay, [this](const EngineTicket&) {
        // The player's answer is reduced to done or kNothingOpen with value 1, so its own failure
        // code does not reach the window. Pause does the same with kNotPlaying.
        return EngineResult{player_->Play() == 0 ? Done() : PlayerResult{PlayerStatus::kNothingOpen, 1}};
    });
}

EngineTicket PlayerEngine::Pause() {
    return Queue(EngineOp::kPause, [this](const EngineTicket&) {
        return EngineResult{player_->Pause() == 0 ? Done() : PlayerResult{PlayerStatus::kNotPlaying, 1}};
    });
}

EngineTicket PlayerEngine::Stop() {
    return Queue(EngineOp::kStop, [this](const EngineTicket&) {
        player_->Stop();
        return EngineResult{Done()};
    });
}

EngineTicket PlayerEngine::Close() {
    return Queue(EngineOp::kClose, [this](const EngineTicket&) {
        const int result = player_->Close();
        // Cleared whatever Close() returned, so a failed close does not leave the engine believing
        // that a recording is open.
        recordingOpen_.store(false);
        return EngineResult{result == 0 ? Done() : PlayerResult{PlayerStatus::kNothingOpen, result}};
    });
}

EngineTicket PlayerEngine::Seek(int frame) {
    return Queue(EngineOp::kSeek, [this, frame](const EngineTicket&) {
        // The value handed back is the frame the player reached, which a caller should use instead
        // of the one it asked for. A negative number means that nothing was open.
        const int reached = player_->Seek(frame);
        return EngineResult{reached < 0 ? PlayerResult{PlayerStatus::kNothingOpen, reached} : Done(reached)};
    });
}

EngineTicket PlayerEngine::SetSpeed(SpeedIndex speed) {
    return Queue(EngineOp::kSetSpeed, [this, speed](const EngineTicket&) {
        const int index = static_cast<int>(speed);
        // The label and the player get the same index, so the speed shown matches the one played.
        facade_.SetSpeedLabel(SpeedLabelForSpeed(index));
        player_->SetSpeed(index);
        return EngineResult{Done(index)};
    });
}

EngineTicket PlayerEngine::SetRepeat(int first, int last) {
    return Queue(EngineOp::kSetRepeat, [this, first, last](const EngineTicket&) {
        return EngineResult{Done(player_->SetRepeat(first, last))};
    });
}

EngineTicket PlayerEngine::SetVolume(int level) {
    return Queue(EngineOp::kSetVolume, [this, level](const EngineTicket&) {
        // The level is converted once and the same attenuation goes to every slot. The ticket
        // carries the attenuation, not the level that was passed in.
        const int attenuation = AttenuationForVolumeLevel(level);
        for (int slot = 0; slot < KVCtrl::kSlots; ++slot) facade_.SetSlotVolume(slot, attenuation);
        return EngineResult{Done(attenuation)};
    });
}

EngineTicket PlayerEngine::SetChannel(ChannelSelection channel) {
    return Queue(EngineOp::kSetChannel, [this, channel](const EngineTicket&) {
        facade_.SetChannel(static_cast<int>(channel));
        return EngineResult{Done()};
    });
}

EngineTicket PlayerEngine::RedrawVideo() {
    return Queue(EngineOp::kRedrawVideo, [this](const EngineTicket&) {
        facade_.RefreshVideo();
        return EngineResult{Done()};
    });
}

EngineTicket PlayerEngine::Snapshot(std::string path) {
    return Queue(EngineOp::kSnapshot, [this, path = std::move(path)](const EngineTicket&) {
        // The outcome says whether the request was accepted; anything but 1 from the facade
        // becomes kRefused.
        const bool accepted = facade_.RequestSnapshot(0, 0, 255, path) == 1;
        return EngineResult{accepted ? Done(1) : PlayerResult{PlayerStatus::kRefused, 0}};
    });
}

EngineTicket PlayerEngine::LoadGpsSamples(int first, int count) {
    return Queue(EngineOp::kGpsSamples,
                 [this, first, count](const EngineTicket&) { return EngineResult{player_->GetGPSData(first, count)}; });
}

EngineTicket PlayerEngine::LoadCardGpsLog() {
    return Queue(EngineOp::kCardGpsLog,
                 [this](const EngineTicket&) { return EngineResult{cardReader_.GetGPSLogList()}; });
}

// ---------------------------------------------------------------------------
// Card jobs

EngineTicket PlayerEngine::QueueJob(EngineOp op, int kind, std::vector<JobRecord> records, int channelMask,
                                   std::vector<GPSLOG_LIST> gpsLog, bool pause) {
    // Counted at the call, not when the job starts, so a job that still waits in the queue is
    // pending too. QueueTask takes it off again when the job ends.
    jobsPending_.fetch_add(1);
    // Shared between the two closures: `prepare` completes the task on the command thread, then
    // `work` reads it on the task thread. The second is queued after the first has returned.
    auto task = std::make_shared<JobTask>();
    task->kind = kind;
    task->records = std::move(records);
    task->channelMask = channelMask;
    task->gpsLog = std::move(gpsLog);
    // On the command thread, when the job's turn comes: the card it works on
    // is the source's as it is then.
    auto prepare = [this, task]() -> std::optional<EngineResult> {
        // Without an open card the disk number, volume path and card name keep their defaults.
        if (IsCardSource(source_.load()) && card_.diskNumber >= 0) {
            task->diskNumber = card_.diskNumber;
            task->volumePath = card_.driveKey;
            // The device path names the card when there is one, otherwise the drive key stands in.
            task->cardName = card_.devicePath.empty() ? card_.driveKey : card_.devicePath;
        }
        // An empty text means that the request is accepted. A refusal ends the job here, before
        // anything reaches the task queue, and its text goes into the outcome's status.
        const std::string why = JobRequestRefusal(task->records);
        if (why.empty()) {
            facade_.NoteJob(task->channelMask, task->gpsLog);
            return std::nullopt;
        }
        JobOutcome refused;
        refused.kind = task->kind;
        refused.status = Status<JobCode>::Failure(JobCode::kNothingChosen, why);
        return EngineResult{std::move(refused)};
    };
    auto work = [this, task, pause](const RecordingSource& source, const TaskControl& control) -> EngineResult {
        if (pause) SleepFor(kPauseBeforeJobStart, "PlayerEngine: pause before a card job");
        // Catches a job that was stopped while it waited in the queue or during the pause above. A
        // job whose source was left has another stop reason and goes on into Run(), which receives
        // the same control.
        if (control.StopReason() == TaskStop::kStopped) {
            JobOutcome stopped;
            stopped.kind = task->kind;
            stopped.status = Status<JobCode>::Failure(JobCode::kStopped, "stopped before it started");
            return EngineResult{std::move(stopped)};
        }
        return EngineResult{CSourceBoxCtx(*task, source, control, &messages_, catalogue_, cardReader_).Run()};
    };
    return QueueTask(op, TaskKind::kJob, std::move(prepare), std::move(work));
}

EngineTicket PlayerEngine::BackupFATByGroup(GroupJob job, std::vector<JobRecord> records, JobChannels channels) {
    return QueueJob(EngineOp::kBackupFATByGroup, static_cast<int>(job), std::move(records),
                    static_cast<int>(channels), {}, false);
}

EngineTicket PlayerEngine::StartCardJob(GroupJob job, std::vector<JobRecord> records, JobChannels channels) {
    // The earlier jobs must be stopped before the new one is queued: StopJob marks the flags
    // registered so far, and the new job's flag would be among them if the order were reversed.
    StopJob();
    return QueueJob(EngineOp::kBackupFATByGroup, static_cast<int>(job), std::move(records),
                    static_cast<int>(channels), {}, true);
}

EngineTicket PlayerEngine::ExportGpsLogKml(std::string folder, std::vector<GPSLOG_LIST> segments) {
    JobRecord record;
    std::vector<JobRecord> records;
    // A folder that SetPath rejects leaves the record list empty, and the job then goes to
    // JobRequestRefusal without a record instead of failing here.
    if (record.SetPath(folder)) records.push_back(std::move(record));
    return QueueJob(EngineOp::kExportGpsLogKml, AVI_EVENT_KML_BY_GPSLOG, std::move(records), 0,
                    std::move(segments), false);
}

void PlayerEngine::StopJob() {
    // Flags are added by QueueTask on whatever thread asks for a job, hence the lock.
    std::lock_guard lock(taskStopsMutex_);
    for (const auto& flag : jobStops_)
        if (StopFlag stop = flag.lock()) {
            TaskStop running = TaskStop::kRun;
            // Exchanged just when the flag still says kRun, so a reason that is already set stays:
            // a job marked kSourceLeft does not turn into kStopped. Clearing the list afterwards
            // is harmless, since the closures own the flags.
            stop->compare_exchange_strong(running, TaskStop::kStopped);
        }
    jobStops_.clear();
}

// ---------------------------------------------------------------------------
// Card tools

EngineTicket PlayerEngine::VerifyPassword(std::string driveKey, std::string password) {
    // Card tools run on their own queue, so a long one does not hold up playback commands. They
    // run one after another among themselves.
    return QueueCardTool(EngineOp::kVerifyPassword,
                         [this, driveKey = std::move(driveKey), password = std::move(password)](const EngineTicket&) {
                             return EngineResult{CardTool(facade_.CardTools().VerifyPassword(driveKey, password))};
                         });
}

EngineTicket PlayerEngine::SetPassword(std::string driveKey, std::string oldPassword, std::string newPassword) {
    return QueueCardTool(
        EngineOp::kSetPassword, [this, driveKey = std::move(driveKey), oldPassword = std::move(oldPassword),
                                 newPassword = std::move(newPassword)](const EngineTicket&) {
            return EngineResult{CardTool(facade_.CardTools().SetPassword(driveKey, oldPassword, newPassword))};
        });
}

EngineTicket PlayerEngine::CheckFormatTarget(std::string driveKey, FormatKind kind, bool forceImage) {
    return QueueCardTool(EngineOp::kCheckFormatTarget,
                         [this, driveKey = std::move(driveKey), kind, forceImage](const EngineTicket&) {
                             auto checked = facade_.CardTools().CheckFormatTarget(driveKey, kind, forceImage);
                             CardToolResult result = CardTool(std::move(checked.status));
                             // The value is moved over whatever the status says, so callers have
                             // to look at the status before they use `target`.
                             result.target = std::move(checked.value);
                             return EngineResult{std::move(result)};
                         });
}

EngineTicket PlayerEngine::ReadCardContents(std::string driveKey) {
    return QueueCardTool(EngineOp::kReadCardContents, [this, driveKey = std::move(driveKey)](const EngineTicket&) {
        auto read = facade_.CardTools().ReadCardContents(driveKey);
        CardToolResult result = CardTool(std::move(read.status));
        result.target = std::move(read.value);
        return EngineResult{std::move(result)};
    });
}

EngineTicket PlayerEngine::FormatCard(std::string driveKey, bool forceImage) {
    return QueueCardTool(
        EngineOp::kFormatCard, [this, driveKey = std::move(driveKey), forceImage](const EngineTicket& ticket) {
            // The progress callback borrows `ticket` and so is good just while FormatCard runs.
            // The same holds for RemoveCardFormat and SpeedTest.
            return EngineResult{CardTool(facade_.CardTools().FormatCard(
                driveKey, BuildPcVolumeTemplate(), [&](int percent) { PostProgress(ticket, percent); }, forceImage))};
        });
}

EngineTicket PlayerEngine::RemoveCardFormat(std::string driveKey, bool forceImage) {
    return QueueCardTool(EngineOp::kRemoveCardFormat,
                         [this, driveKey = std::move(driveKey), forceImage](const EngineTicket& ticket) {
                             return EngineResult{CardTool(facade_.CardTools().RemoveCardFormat(
                                 driveKey, [&](int percent) { PostProgress(ticket, percent); }, forceImage))};
                         });
}

EngineTicket PlayerEngine::WriteDeviceSettings(std::string driveKey, DeviceSettings settings) {
    return QueueCardTool(EngineOp::kWriteDeviceSettings,
                         [this, driveKey = std::move(driveKey), settings](const EngineTicket&) {
                             return EngineResult{CardTool(facade_.CardTools().WriteDeviceSettings(driveKey, settings))};
                         });
}

EngineTicket PlayerEngine::WriteTimeZone(std::string driveKey, int hours) {
    return QueueCardTool(EngineOp::kWriteTimeZone, [this, driveKey = std::move(driveKey), hours](const EngineTicket&) {
        auto written = facade_.CardTools().WriteTimeZone(driveKey, hours);
        CardToolResult result = CardTool(std::move(written.status));
        result.timeZone = written.value;
        return EngineResult{std::move(result)};
    });
}

EngineTicket PlayerEngine::UploadFirmware(std::string driveKey, std::vector<uint8_t> image, FirmwareSlot slot) {
    return QueueCardTool(EngineOp::kUploadFirmware, [this, driveKey = std::move(driveKey), image = std::move(image),
                                                     slot](const EngineTicket&) {
        // The sums are taken from the image as it was read, before the padding below, and both go
        // to the upload with the padded data. A body sum of 0 stands for a refused image, and
        // nothing is written then.
        const FirmwareSums sums = ComputeFirmwareSums(image);
        if (sums.body == 0) {
            return EngineResult{CardTool(CardPrepStatus::Failure(
                CardPrepCode::kNotFirmwareImage, "the file of " + std::to_string(image.size()) +
                                                     " bytes is no firmware image (its length is refused)"))};
        }
        std::vector<uint8_t> padded = image;
        // Rounds up to whole 512-byte blocks, filled with zeros: 1000 bytes give 1511 / 512 = 2
        // blocks or 1024 bytes, while 512 bytes stay 512.
        padded.resize((padded.size() + 511) / 512 * 512, 0);
        return EngineResult{CardTool(
            facade_.CardTools().UploadFirmware(driveKey, padded, sums.whole, sums.body, static_cast<int>(slot)))};
    });
}

EngineTicket PlayerEngine::SpeedTest(std::string driveKey) {
    return QueueCardTool(EngineOp::kSpeedTest, [this, driveKey = std::move(driveKey)](const EngineTicket& ticket) {
        auto measured = facade_.CardTools().SpeedTest(driveKey, [&](int percent) { PostProgress(ticket, percent); });
        CardToolResult result = CardTool(std::move(measured.status));
        result.speed = measured.value;
        return EngineResult{std::move(result)};
    });
}

// ---------------------------------------------------------------------------
// Cards and exports

EngineTicket PlayerEngine::ListCards() {
    return QueueCardTool(EngineOp::kListCards, [this](const EngineTicket&) {
        // Refreshed first, so the answer shows the cards present now. Cards() reads the catalogue
        // without this step.
        catalogue_.Refresh();
        return EngineResult{::ListCards(catalogue_)};
    });
}

// Runs a job or an export in two stages. On the command thread `refusal` may end it early, and the
// source is captured as it is at that moment. The work then runs on tasks_, so playback commands
// go on meanwhile. Both ways out pass through `complete`, which finishes the ticket.
EngineTicket PlayerEngine::QueueTask(EngineOp op, TaskKind kind, TaskRefusal refusal, TaskWork work) {
    auto state = NewTicketState(op);
    EngineTicket ticket(state);
    StopFlag stop = std::make_shared<std::atomic<TaskStop>>(TaskStop::kRun);
    {
        std::lock_guard lock(taskStopsMutex_);
        // Registered on the calling thread, before anything is queued, so a stop requested right
        // after this call reaches a task that has not started yet. The lists hold weak references;
        // the closures keep the flag alive, and it expires with them.
        auto& stops = kind == TaskKind::kJob ? jobStops_ : exportStops_;
        std::erase_if(stops, [](const auto& flag) { return flag.expired(); });
        stops.push_back(stop);
    }
    // A job's end, whichever way it comes, is counted once.
    auto complete = [this, state, kind](EngineResult result) {
        // Lowered before the ticket completes, so a window that reacts to UM_ENGINE_DONE finds
        // this job already gone from the count.
        if (kind == TaskKind::kJob) jobsPending_.fetch_sub(1);
        Complete(*state, std::move(result));
    };
    commands_->Push([this, ticket, stop, kind, complete, refusal = std::move(refusal),
                     work = std::move(work)]() mutable {
        // Runs before the flag joins sourceTaskStops_, so a refused task is not waited for when
        // the source is left.
        if (std::optional<EngineResult> refused = refusal()) {
            complete(std::move(*refused));
            return;
        }
        const bool card = IsCardSource(source_.load());
        // Jobs are tied to the source whatever its kind, exports just when it is a card. An export
        // from files therefore runs on after the source is left, with its own copy of the list.
        // sourceTaskStops_ is used on the command thread alone and needs no lock.
        if (kind == TaskKind::kJob || card) {
            std::erase_if(sourceTaskStops_, [](const auto& flag) { return flag.expired(); });
            sourceTaskStops_.push_back(stop);
        }
        // The list the window shows (Recordings): empty once a source was left.
        auto source = std::make_shared<const RecordingSource>(card ? RecordingSource::Card(Recordings(), cardReader_)
                                                                   : RecordingSource::Files(Recordings()));
        // The closure owns the source snapshot and the stop flag, so both last until the work
        // returns, even if the window opens something else meanwhile.
        tasks_->Push([this, ticket, stop, source, complete, work = std::move(work)] {
            TaskControl control;
            control.stop = stop.get();
            // Starts at -1 so that the first report, 0 percent included, is posted. After that a
            // message goes out just when the whole percentage changes, which keeps a long copy
            // from flooding the window.
            int reported = -1;
            control.progress = [&](int64_t done, int64_t total) {
                // A total of 0 gives 0 percent instead of a division by zero, and a count beyond
                // the total is held at 100: 50 of 200 gives 25, 250 of 200 gives 100.
                const int percent = total > 0 ? static_cast<int>(std::min<int64_t>(done, total) * 100 / total) : 0;
                if (percent != reported) PostProgress(ticket, reported = percent);
            };
            complete(work(*source, control));
        });
    });
    return ticket;
}

EngineTicket PlayerEngine::QueueExport(EngineOp op, bool needsCard, ExportWork work) {
    auto refusal = [this, needsCard]() -> std::optional<EngineResult> {
        // Checked when the export's turn comes on the command thread, so an open or close queued
        // ahead of it is already in effect.
        if (needsCard && !IsCardSource(source_.load()))
            return EngineResult{ExportOutcome::Failure(ExportResult::kNoGpsLog, "the source is not a card")};
        return std::nullopt;
    };
    return QueueTask(op, TaskKind::kExport, std::move(refusal),
                     [work = std::move(work)](const RecordingSource& source, const TaskControl& control) {
                         // An export that was stopped while it waited ends here and does not touch
                         // its output file.
                         if (control.StopRequested())
                             return EngineResult{
                                 ExportOutcome::Failure(ExportResult::kStopped, "stopped before it started")};
                         return EngineResult{work(source, control)};
                     });
}

void PlayerEngine::StopExport() {
    // Works like StopJob on the other list, so stopping an export leaves running jobs alone and
    // the other way round.
    std::lock_guard lock(taskStopsMutex_);
    for (const auto& flag : exportStops_)
        if (StopFlag stop = flag.lock()) {
            TaskStop running = TaskStop::kRun;
            stop->compare_exchange_strong(running, TaskStop::kStopped);
        }
    exportStops_.clear();
}

// Stops the tasks that belong to the source and blocks the command thread until they are over.
// Callers may then reset the card reader. It must not run on the task thread, which would wait for
// itself.
void PlayerEngine::EndSourceTasks() {
    bool running = false;
    for (const auto& flag : sourceTaskStops_) {
        if (StopFlag stop = flag.lock()) {
            TaskStop going = TaskStop::kRun;
            // The reason kSourceLeft lets the task tell this from a stop by the user; a stop that
            // came earlier keeps its own reason.
            stop->compare_exchange_strong(going, TaskStop::kSourceLeft);
            running = true;
        }
    }
    sourceTaskStops_.clear();
    // Flags that have all expired mean that the source's tasks are over, so the wait is skipped
    // and a file export still running does not hold up the next source.
    if (!running) return;
    std::promise<void> ended;
    // The marker task runs after the work queued before it, so its promise is fulfilled when those
    // tasks have ended. Capturing the local promise by reference is sound because this function
    // waits for it.
    tasks_->Push([&ended] { ended.set_value(); });
    ended.get_future().wait();
}

EngineTicket PlayerEngine::ExportClip(ClipRequest request) {
    return QueueExport(EngineOp::kExportClip, false,
                       [request = std::move(request)](const RecordingSource& source, const TaskControl& control) {
                           return ::ExportClip(source, request, control);
                       });
}

EngineTicket PlayerEngine::ExportGpsTracks(std::vector<GpsTrackChoice> tracks, std::string output,
                                           GpsFileFormat format) {
    return QueueExport(EngineOp::kExportGpsTracks, false,
                       [tracks = std::move(tracks), output = std::move(output), format](const RecordingSource& source,
                                                                                        const TaskControl& control) {
                           return ::ExportGpsTracks(source, tracks, output, format, control);
                       });
}

EngineTicket PlayerEngine::ExportGpsLog(std::string output, GpsFileFormat format) {
    // Needs a card source, because the log is read through cardReader_ and not from the recording
    // list. As a card export it is registered with the source, so DoCloseCard waits for it before
    // it resets the reader.
    return QueueExport(EngineOp::kExportGpsLog, true,
                       [this, output = std::move(output), format](const RecordingSource&, const TaskControl& control) {
                           return ::ExportGpsLog(cardReader_, output, format, control);
                       });
}

EngineTicket PlayerEngine::ExportGSensorCsv(int position, std::string output) {
    // The position refers to the list captured when the export is prepared, not to the list at the
    // time of the call.
    return QueueExport(
        EngineOp::kExportGSensorCsv, false,
        [position, output = std::move(output)](const RecordingSource& source, const TaskControl& control) {
            return ::ExportGSensorCsv(source, position, output, control);
        });
}

EngineTicket PlayerEngine::Shutdown() {
    // Both stops are made on the calling thread, not in the queued work, so tasks already running
    // hear of them at once and Teardown does not have to sit out a long job.
    StopJob();
    StopExport();
    return Queue(EngineOp::kShutdown, [this](const EngineTicket&) {
        Teardown();
        // The card tools end their work too, so that nothing is left running.
        std::promise<void> toolsDone;
        // The same marker as in EndSourceTasks: it fires when the card tools queued so far have
        // finished. They are waited for, not stopped, so a running format delays the shutdown
        // until it is done.
        cardTools_->Push([&toolsDone] { toolsDone.set_value(); });
        toolsDone.get_future().wait();
        SleepFor(kWindowShutdownPause, "PlayerEngine: pause at the window's shutdown");
        // Set after the teardown and the pause, and before the ticket completes, so whoever waits
        // for the shutdown can destroy the engine without a second teardown.
        shutDown_.store(true);
        return EngineResult{Done()};
    });
}
