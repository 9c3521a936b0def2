/*
 * Runs the card tools: format, firmware upload, password, speed test, device settings and time
 * zone, along with the map and language choices. Build makes the widgets from a table and files
 * them by id in controls_, through which the other methods reach them. A card action reads the
 * chosen drive, sends a request to the engine and handles the answer in a callback passed through
 * Await. Longer jobs are bracketed by BeginWorker and EndWorker, which keep worker_ and the
 * enabled state of the controls in step. Closing goes through TryClose, which can refuse while a
 * worker runs and otherwise hands the chosen drive to the host.
 */
#include "gui/dialogs/ToolBoxDlg.h"

#include "app/AppSettings.h"
#include "cardprep/Firmware.h"
#include "cardprep/SpeedTest.h"
#include "frontend/SelectDiskModel.h"
#include "gui/skin/CTextProgressCtrl.h"
#include "gui/skin/QtConversions.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

using namespace toolbox_ctl;

namespace {

QString Text(StringId id) { return QString::fromStdString(LoadLangString(id)); }
// The size is passed along because a string_view need not end in a null character.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The progress bar's colour: blue (0x00FF0000 as the window's colours are
// written, red in the lowest byte).
constexpr ColorRef kProgressBarColour{0xFF0000};

// The parent owns the new widget. A kind outside the cases still yields a plain QWidget, so Build
// can use the result without a null test.
QWidget* MakeControl(const ToolBoxControl& control, QWidget* parent) {
    switch (control.kind) {
    case ToolBoxControlKind::kGroup:
        return new QGroupBox(parent);
    case ToolBoxControlKind::kButton:
        return new QPushButton(parent);
    case ToolBoxControlKind::kDropDown:
        return new QComboBox(parent);
    case ToolBoxControlKind::kLabel:
        return new QLabel(parent);
    case ToolBoxControlKind::kCentredLabel: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case ToolBoxControlKind::kPassword: {
        auto* box = new QLineEdit(parent);
        box->setEchoMode(QLineEdit::Password);
        return box;
    }
    case ToolBoxControlKind::kProgress:
        return new CTextProgressCtrl(control.id, parent);
    case ToolBoxControlKind::kSlider:
        return new QSlider(Qt::Horizontal, parent);
    }
    return new QWidget(parent);
}

// An answer that carries no CardToolResult becomes a default-built one, so callers can read its
// status without a null test.
CardToolResult ToolResult(const EngineDone& done) {
    const CardToolResult* result = done.Get<CardToolResult>();
    return result != nullptr ? *result : CardToolResult{};
}

}  // namespace

// The order matters: Build fills controls_, which the later steps look things up in, and
// FillDrives fills drives_, which CheckPasswordsFrom walks. The password check comes last because
// its answers arrive through callbacks.
CToolBoxDlg::CToolBoxDlg(ToolBoxHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("ToolBox"));
    Build();
    FillDrives();
    Connect();
    Retext();
    setFixedSize(kToolBoxSize.width, kToolBoxSize.height);
    CheckPasswordsFrom(0);
}

// Uses find rather than operator[], which would add a null entry for an unknown id and break the
// loops over controls_.
QWidget* CToolBoxDlg::Control(int id) const {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second : nullptr;
}

void CToolBoxDlg::Build() {
    // Groups first, so that what lies in them is drawn over them.
    for (const bool groups : {true, false}) {
        for (const ToolBoxControl& control : ToolBoxControls()) {
            // In the first pass groups is true, so a button is skipped and a group box is made; in
            // the second pass it is the other way round. Siblings made later lie on top.
            if ((control.kind == ToolBoxControlKind::kGroup) != groups) continue;
            QWidget* widget = MakeControl(control, this);
            widget->setObjectName(QStringLiteral("ctl_%1").arg(control.id));
            widget->setGeometry(ToQRect(control.rect));
            // An entry with shown set to false still gets a widget, so looking it up by id works
            // and it can be shown later, as ShowProgress does with the bar.
            widget->setVisible(control.shown);
            controls_[control.id] = widget;
        }
    }
    auto* progress = ControlAs<CTextProgressCtrl>(kProgress);
    // The range matches the percent values of the engine's progress callbacks, which go to SetPos
    // unscaled.
    progress->SetRange(0, 100);
    const SkinRecord skin;
    progress->SetColours(ToQColor(kProgressBarColour), ToQColor(skin.progressBack), ToQColor(skin.progressTextOverBack),
                         ToQColor(skin.progressTextOverBar));

    // names is auto so that name arrays of different lengths fit the same lambda. The index is set
    // after the items are in, since it would have no effect on an empty list.
    const auto fill = [this](int id, auto names, int selected) {
        auto* list = ControlAs<QComboBox>(id);
        for (const std::string_view name : names) list->addItem(Text(name));
        list->setCurrentIndex(selected);
    };
    fill(kResolution, kResolutionNames, 0);
    fill(kFrameRate, kFrameRateNames, 0);
    fill(kTvOut, kTvOutNames, 0);
    fill(kMicrophone, kMicrophoneNames, 0);
    fill(kTimeZoneList, kTimeZoneNames, kTimeZoneDefaultEntry);
    // WriteDeviceSettings narrows these positions to uint8_t, so both bounds must stay within 0 to
    // 255; a position of 300 would be sent as 44.
    for (const int id : {kSensitivityX, kSensitivityY, kSensitivityZ})
        ControlAs<QSlider>(id)->setRange(kSensitivityMin, kSensitivityMax);
    auto* languages = ControlAs<QComboBox>(kLanguages);
    // The language id travels as item data, and ApplyLanguage reads it back from there, so the row
    // order carries no meaning.
    for (const LanguageEntry& entry : ToolBoxLanguages()) languages->addItem(Text(entry.displayName), entry.langId);
    languages->setCurrentIndex(LanguageSelection(g_LanguageID.load(), UserDefaultLanguage()));
    // Literal captions, not loaded by string id. They last only while the table gives these
    // controls text 0, because Retext overwrites the caption of a button or group that has a text
    // id.
    ControlAs<QPushButton>(kUpload120)->setText(QStringLiteral("Upload to 120M"));
    ControlAs<QPushButton>(kUpload125)->setText(QStringLiteral("Upload to 125M"));
    ControlAs<QGroupBox>(kFirmwareSlotGroup)->setTitle(QStringLiteral("FW_upload"));
}

// Must run once per dialog: a second run would connect the handlers again and one click would
// start an action twice.
void CToolBoxDlg::Connect() {
    const auto click = [this](int id, auto handler) {
        connect(ControlAs<QPushButton>(id), &QPushButton::clicked, this, handler);
    };
    click(kFormat, [this] { Format(FormatKind::kRecorderCard); });
    click(kRemoveFormat, [this] { Format(FormatKind::kPcCard); });
    // id is captured by value, so each button passes its own id, which UploadFirmware turns into a
    // firmware slot.
    for (const int id : {kFirmwareUpload, kUpload120, kUpload125}) click(id, [this, id] { UploadFirmware(id); });
    click(kSetPassword, [this] { SetPassword(); });
    click(kMapApply, [this] { host_.SetMapSource(ControlAs<QComboBox>(kMapList)->currentIndex()); });
    click(kSpeedTest, [this] { SpeedTest(); });
    click(kLanguageApply, [this] { ApplyLanguage(); });
    click(kAbout, [this] { host_.ShowAbout(); });
    click(kSetDeviceSettings, [this] { WriteDeviceSettings(); });
    click(kSetTimeZone, [this] { WriteTimeZone(); });
    const std::pair<int, int> sliders[] = {
        {kSensitivityX, kSensitivityXValue}, {kSensitivityY, kSensitivityYValue}, {kSensitivityZ, kSensitivityZValue}};
    for (const auto& [slider, value] : sliders) {
        auto* label = ControlAs<QLabel>(value);
        connect(ControlAs<QSlider>(slider), &QSlider::valueChanged, label,
                [label](int position) { label->setText(QString::number(position)); });
        // valueChanged fires only on a change, so the label needs its starting number set by hand.
        label->setText(QString::number(ControlAs<QSlider>(slider)->value()));
    }
}

// Runs at construction and again after a language change, so it has to give the same result when
// repeated.
void CToolBoxDlg::Retext() {
    setWindowTitle(Text(kTextToolBox));
    for (const ToolBoxControl& control : ToolBoxControls()) {
        // Text 0 marks an entry without a caption from the string table; its widget is left alone.
        if (control.text == 0) continue;
        QWidget* widget = Control(control.id);
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(Text(control.text));
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            button->setText(Text(control.text));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(Text(control.text));
    }
    auto* maps = ControlAs<QComboBox>(kMapList);
    // Without the clear, a second run would append the page names again. The selection then comes
    // from the host, so a page picked but not yet applied is dropped.
    maps->clear();
    for (const StringId page : kMapPageTexts) maps->addItem(Text(page));
    maps->setCurrentIndex(host_.CurrentMapPage());
    ControlAs<QLabel>(kTimeZoneLabel)->setText(QString::fromStdString(TimeZoneLabel(host_.StoredTimeZone())));
}

void CToolBoxDlg::FillDrives() {
    // Row i of the combo box is drives_[i]. DriveKey, DrivePath and the firmware question rely on
    // that, so neither may be reordered or extended alone.
    drives_ = host_.Engine().Cards();
    auto* box = ControlAs<QComboBox>(kDrives);
    for (const CardDevice& card : drives_) box->addItem(QString::fromStdString(DriveLabel(card)));
    // A temporary model is built just to work out which row the host's chosen drives select, the
    // same way the Select Disk dialog does.
    box->setCurrentIndex(SelectDiskModel(drives_, host_.ChosenDrives()).Selection());
}

// The first card, in the list's order, that accepts an empty password has
// none: the Old Password box is not needed.
void CToolBoxDlg::CheckPasswordsFrom(size_t drive) {
    // Past the last card, or at once with no cards, the search ends without a card that takes an
    // empty password.
    if (drive >= drives_.size()) {
        ready_ = true;
        return;
    }
    // One card is asked at a time, and the next request starts from the callback of the last. With
    // three cards where the second accepts, cards 0 and 1 are asked and card 2 is not.
    Await(host_.Engine().VerifyPassword(drives_[drive].driveKey, {}),
          [this, drive](const EngineDone& done) {
              const CardToolResult* result = done.Get<CardToolResult>();
              // A missing result counts as a refusal, so the search moves on to the next card.
              if (result != nullptr && result->status.Ok()) {
                  cardWithoutPassword_ = true;
                  Control(kOldPassword)->setEnabled(false);
                  ready_ = true;
                  return;
              }
              CheckPasswordsFrom(drive + 1);
          },
          {});
}

// done is called without a test and must hold a function; progress may be empty, and callers pass
// {} when they show no percentage.
void CToolBoxDlg::Await(const EngineTicket& ticket, std::function<void(const EngineDone&)> done,
                        std::function<void(int)> progress) {
    // The answer may come after the dialog has gone (closed with the window).
    const QPointer<CToolBoxDlg> alive(this);
    host_.AwaitEngine(
        ticket,
        [alive, done = std::move(done)](const EngineDone& result) {
            if (alive) done(result);
        },
        [alive, progress = std::move(progress)](int percent) {
            if (alive && progress) progress(percent);
        });
}

// The combo box gives index -1 when nothing is selected. That case yields an empty string, which
// callers treat as no drive chosen.
std::string CToolBoxDlg::DriveKey() const {
    const int index = ControlAs<QComboBox>(kDrives)->currentIndex();
    return index >= 0 && index < static_cast<int>(drives_.size()) ? drives_[static_cast<size_t>(index)].driveKey
                                                                  : std::string();
}

// The device path of the same row, used in messages. Callers copy it before a request, so a late
// answer still names the card it was sent for.
std::string CToolBoxDlg::DrivePath() const {
    const int index = ControlAs<QComboBox>(kDrives)->currentIndex();
    return index >= 0 && index < static_cast<int>(drives_.size()) ? drives_[static_cast<size_t>(index)].devicePath
                                                                  : std::string();
}

bool CToolBoxDlg::SettingsWriteCheck() {
    // Writes a setting back with the value just read. Nothing changes, but the store's answer
    // tells whether settings can be written, and callers give up quietly when it is false.
    AppSettings& settings = host_.Settings();
    return settings.StoreMapDefaultVisible(settings.StoredMapDefaultVisible());
}

void CToolBoxDlg::Show(const UserMessage& message, const MessageContext& context) {
    host_.Prompts().ShowMessage(message, context);
}

void CToolBoxDlg::ShowCardToolResult(EngineOp op, const CardToolResult& result, const std::string& path) {
    // MessageForCardTool may return nothing for an operation and result; then nothing is shown.
    if (const std::optional<UserMessage> message = MessageForCardTool(op, result))
        Show(*message, {path, {}, CardToolCause(result)});
}

// ---------------------------------------------------------------------------
// Workers

void CToolBoxDlg::BeginWorker(ToolBoxWorker worker) {
    // Set before anything else because ShowProgress, TryClose and EndWorker all act on worker_.
    worker_ = worker;
    // (The hidden folder button is not made: nothing would show it.)
    for (const int id : ControlsBusyDuring(worker))
        if (QWidget* control = Control(id)) control->setEnabled(false);
    if (WholeDialogBusy(worker))
        for (auto& [id, control] : controls_) control->setEnabled(false);
}

void CToolBoxDlg::EndWorker() {
    // Asks the same functions as BeginWorker about the same worker, so what was disabled is
    // enabled again. worker_ is therefore reset last.
    for (const int id : ControlsBusyDuring(worker_))
        if (QWidget* control = Control(id)) control->setEnabled(true);
    if (WholeDialogBusy(worker_))
        for (auto& [id, control] : controls_) control->setEnabled(true);
    // The loops above may have enabled the Old Password box. With a card that has no password it
    // has to be disabled again.
    Control(kOldPassword)->setEnabled(!cardWithoutPassword_);
    Control(kProgress)->hide();
    worker_ = ToolBoxWorker::kNone;
}

CTextProgressCtrl* CToolBoxDlg::ShowProgress() {
    auto* progress = ControlAs<CTextProgressCtrl>(kProgress);
    // The bar's place depends on worker_, so BeginWorker must come first. It is then raised, since
    // it may be moved over other controls.
    progress->setGeometry(ToQRect(ProgressPlace(worker_)));
    progress->SetPos(0);
    progress->show();
    progress->raise();
    return progress;
}

bool CToolBoxDlg::TryClose() {
    // On refusal nothing is changed, so the dialog and the host's chosen drives stay as they are.
    if (!ToolBoxMayClose(worker_)) return false;
    const std::string drive = DriveKey();
    // The host's list is replaced, not extended: it ends up with the selected drive alone, or
    // empty when there is none.
    host_.ChosenDrives().clear();
    if (!drive.empty()) host_.ChosenDrives().push_back(drive);
    done(QDialog::Accepted);
    return true;
}

void CToolBoxDlg::closeEvent(QCloseEvent* event) {
    // The event is ignored so that Qt does not close the window itself; if closing is allowed,
    // TryClose does it through done.
    event->ignore();
    TryClose();
}

// Escape reaches a QDialog through reject, so it gets the same busy check as the window's close
// button.
void CToolBoxDlg::reject() { TryClose(); }

// ---------------------------------------------------------------------------
// Format and remove format

void CToolBoxDlg::Format(FormatKind kind) {
    if (!SettingsWriteCheck()) return;
    const std::string drive = DriveKey();
    if (drive.empty()) return;
    const std::string path = DrivePath();
    const ToolBoxWorker worker =
        kind == FormatKind::kRecorderCard ? ToolBoxWorker::kFormat : ToolBoxWorker::kRemoveFormat;
    // Begun before the target check, so the controls are already blocked while the check and the
    // question run. Each way out before StartFormat must therefore call EndWorker.
    BeginWorker(worker);
    // Every refusal before the question; the question names the card.
    Await(host_.Engine().CheckFormatTarget(drive, kind),
          [this, kind, drive, path](const EngineDone& done) {
              const CardToolResult checked = ToolResult(done);
              if (!checked.status.Ok()) {
                  EndWorker();
                  const ToolBoxNotice refusal = FormatRefusal(kind, checked, path);
                  Show(refusal.message, refusal.context);
                  return;
              }
              // The answer No ends here, before any format request has been sent to the engine.
              if (!host_.Prompts().AskYesNo(FormatQuestion(kind), {path, {}, FormatTargetLine(checked.target)})) {
                  EndWorker();
                  return;
              }
              StartFormat(kind, drive, path);
          },
          {});
}

void CToolBoxDlg::StartFormat(FormatKind kind, const std::string& drive, const std::string& path) {
    // Format has already set worker_, which ShowProgress needs. The progress callback keeps this
    // plain pointer; Await calls it only while the dialog, which owns the bar, exists.
    CTextProgressCtrl* progress = ShowProgress();
    PlayerEngine& engine = host_.Engine();
    const EngineTicket ticket =
        kind == FormatKind::kRecorderCard ? engine.FormatCard(drive) : engine.RemoveCardFormat(drive);
    Await(
        ticket,
        [this, kind, path](const EngineDone& done) {
            const CardToolResult result = ToolResult(done);
            const ToolBoxNotice outcome = FormatOutcome(kind, result, path);
            Show(outcome.message, outcome.context);
            // Whatever the outcome, the card is not what the player had open.
            cardChanged_ = true;
            // The worker is ended first because TryClose asks whether worker_ allows closing. The
            // program then exits after a failed format as well as after a good one.
            EndWorker();
            TryClose();
            host_.ExitProgram();
        },
        [progress](int percent) { progress->SetPos(percent); });
}

// ---------------------------------------------------------------------------
// Firmware

void CToolBoxDlg::UploadFirmware(int buttonId) {
    const std::string drive = DriveKey();
    if (!SettingsWriteCheck() || drive.empty()) return;
    const std::string path = DrivePath();
    // The question names the card the firmware goes to.
    const int index = ControlAs<QComboBox>(kDrives)->currentIndex();
    // A non-empty DriveKey proves that the row is within drives_, so it can be indexed here
    // without another check.
    if (!host_.Prompts().AskYesNo({kTextAskFirmwareUpload, kCaptionProgramTitle, MessageIcon::kWarning},
                                  {path, {}, DriveLabel(drives_[static_cast<size_t>(index)])}))
        return;
    const std::optional<std::string> file = host_.Prompts().AskFirmwareFile();
    if (!file) return;
    std::string error;
    std::optional<std::vector<uint8_t>> image = ReadFirmwareFile(*file, error);
    if (!image) {
        // The reader's error text goes into the message as its cause.
        Show(user_message::kNotFirmwareFile, {path, {}, error});
        return;
    }
    // A file that could be read but whose body sum is 0 is turned away with the same message, this
    // time with the file name as detail.
    if (ComputeFirmwareSums(*image).body == 0) {
        Show(user_message::kNotFirmwareFile, {path, {}, *file});
        return;
    }
    // The refusals and questions are over by now, so the returns above need no EndWorker.
    BeginWorker(ToolBoxWorker::kFirmware);
    // The image is moved into the request and must not be used after this call.
    Await(host_.Engine().UploadFirmware(drive, std::move(*image), FirmwareSlotOf(buttonId)),
          [this, path](const EngineDone& done) {
              const CardToolResult result = ToolResult(done);
              // Ending the worker comes before TryClose for the same reason as after a format. The
              // dialog closes after a failure too, once its message has been shown.
              EndWorker();
              ShowCardToolResult(EngineOp::kUploadFirmware, result, path);
              TryClose();
          },
          {});
}

// ---------------------------------------------------------------------------
// Password

void CToolBoxDlg::SetPassword() {
    auto* oldBox = ControlAs<QLineEdit>(kOldPassword);
    auto* newBox = ControlAs<QLineEdit>(kNewPassword);
    auto* confirmBox = ControlAs<QLineEdit>(kConfirmPassword);
    const PasswordEntry entry{oldBox->text().toStdString(), newBox->text().toStdString(),
                              confirmBox->text().toStdString()};
    // The check is told whether the card has no password, and a message from it stops everything
    // before a request is made; the boxes keep their text for correction.
    if (const std::optional<UserMessage> stop = CheckPasswordEntry(cardWithoutPassword_, entry)) {
        Show(*stop);
        return;
    }
    if (!SettingsWriteCheck()) return;
    const std::string path = DrivePath();
    // entry holds its own copies of the texts, so the boxes can be cleared while the request is
    // under way.
    const EngineTicket ticket = host_.Engine().SetPassword(DriveKey(), entry.oldPassword, entry.newPassword);
    // The passwords stay nowhere once they are on their way.
    oldBox->clear();
    newBox->clear();
    confirmBox->clear();
    // Reduced to a bool so that the callback does not have to carry the password itself.
    const bool passwordNow = !entry.newPassword.empty();
    Await(ticket,
          [this, path, passwordNow](const EngineDone& done) {
              const CardToolResult result = ToolResult(done);
              // A new password of "abcd" makes passwordNow true, so the card counts as protected
              // and the Old Password box is enabled; an empty one does the reverse. After a
              // failure both stay as they were.
              if (result.status.Ok()) {
                  cardWithoutPassword_ = !passwordNow;
                  Control(kOldPassword)->setEnabled(passwordNow);
              }
              if (const std::optional<UserMessage> message = PasswordResultMessage(result))
                  Show(*message, {path, {}, CardToolCause(result)});
          },
          {});
}

// ---------------------------------------------------------------------------
// Speed test

void CToolBoxDlg::SpeedTest() {
    const std::string drive = DriveKey();
    if (drive.empty()) return;
    const std::string path = DrivePath();
    // Must precede ShowProgress, which places the bar by worker_.
    BeginWorker(ToolBoxWorker::kSpeedTest);
    CTextProgressCtrl* progress = ShowProgress();
    Await(
        host_.Engine().SpeedTest(drive),
        [this, path](const EngineDone& done) {
            const CardToolResult result = ToolResult(done);
            // Hides the bar and frees the controls before the message appears. Unlike a firmware
            // upload, the test leaves the dialog open.
            EndWorker();
            if (result.status.Ok())
                Show({kTextSpeedTestGroup, kCaptionProgramTitle, MessageIcon::kInformation},
                     {path, {}, SpeedTestMessage(result.speed)});
            else
                ShowCardToolResult(EngineOp::kSpeedTest, result, path);
        },
        [progress](int percent) { progress->SetPos(percent); });
}

// ---------------------------------------------------------------------------
// Language, device settings, time zone

void CToolBoxDlg::ApplyLanguage() {
    const QVariant language = ControlAs<QComboBox>(kLanguages)->currentData();
    // With no current row the data is an invalid QVariant, and the language stays as it is.
    if (!language.isValid()) return;
    // Set first, so that Retext and the host's LanguageChanged both run with the new id in place.
    g_LanguageID = static_cast<LangId>(language.toUInt());
    Retext();
    host_.LanguageChanged();
}

void CToolBoxDlg::WriteDeviceSettings() {
    const std::string drive = DriveKey();
    if (!SettingsWriteCheck()) return;
    DeviceSettings settings;
    // The four lists are sent as row numbers, not as their texts, so the order of the name arrays
    // filled in Build is part of what gets written.
    settings.resolutionIndex = ControlAs<QComboBox>(kResolution)->currentIndex();
    settings.frameRateIndex = ControlAs<QComboBox>(kFrameRate)->currentIndex();
    settings.tvOutIndex = ControlAs<QComboBox>(kTvOut)->currentIndex();
    settings.microphoneIndex = ControlAs<QComboBox>(kMicrophone)->currentIndex();
    settings.sensitivityX = static_cast<uint8_t>(ControlAs<QSlider>(kSensitivityX)->value());
    settings.sensitivityY = static_cast<uint8_t>(ControlAs<QSlider>(kSensitivityY)->value());
    settings.sensitivityZ = static_cast<uint8_t>(ControlAs<QSlider>(kSensitivityZ)->value());
    const std::string path = DrivePath();
    // No worker is begun, so the controls stay enabled during the write.
    Await(host_.Engine().WriteDeviceSettings(drive, settings),
          [this, path](const EngineDone& done) {
              // An answer without a CardToolResult is passed over in silence here, rather than
              // replaced by a default one as ToolResult does.
              if (const CardToolResult* result = done.Get<CardToolResult>())
                  ShowCardToolResult(EngineOp::kWriteDeviceSettings, *result, path);
          },
          {});
}

void CToolBoxDlg::WriteTimeZone() {
    const std::string path = DrivePath();
    // The list row is converted to hours before it is sent, so the engine gets the offset and not
    // the row number.
    Await(host_.Engine().WriteTimeZone(DriveKey(), TimeZoneHours(ControlAs<QComboBox>(kTimeZoneList)->currentIndex())),
          [this, path](const EngineDone& done) {
              if (const CardToolResult* result = done.Get<CardToolResult>())
                  ShowCardToolResult(EngineOp::kWriteTimeZone, *result, path);
          },
          {});
}
