// CToolBoxDlg: the ToolBox, over ToolBoxModel — the card's format and
// remove-format, the firmware upload, the card password, the speed test,
// the map page, the language, the card's time zone and About, plus the
// hidden device-setting and time-zone groups.
//
// The card tools run on the engine's card-tool queue; the dialog never
// waits for them: it hands each ticket to the main window (ToolBoxHost::
// AwaitEngine), which calls back with the result and the progress. While a
// format, remove-format or firmware upload runs, its buttons are disabled;
// while a speed test runs the whole dialog is; while either runs the dialog
// does not close. A finished format or remove-format, successful or not,
// closes the dialog and ends the program (the card is not what the player
// had open any more); a firmware upload that got past the file checks
// closes the dialog.
//
// Closing stores the chosen drive as the main window's chosen-drive list.
// Object names "ctl_<id>" (toolbox_ctl).
#pragma once

#include "frontend/PlayerEngine.h"
#include "frontend/ToolBoxModel.h"
#include "gui/WindowPrompts.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

class AppSettings;
class CTextProgressCtrl;
class QComboBox;
class QLabel;
class QLineEdit;

// What the ToolBox uses of the main window.
class ToolBoxHost {
public:
    virtual ~ToolBoxHost() = default;
    virtual PlayerEngine& Engine() = 0;
    virtual WindowPrompts& Prompts() = 0;
    virtual AppSettings& Settings() = 0;
    // Calls `done` on the window's thread with the operation's result, and
    // `progress` with every percent it reports meanwhile.
    virtual void AwaitEngine(const EngineTicket& ticket, std::function<void(const EngineDone&)> done,
                             std::function<void(int)> progress) = 0;
    // The chosen-drive list (drive keys; the first one counts).
    virtual std::vector<std::string>& ChosenDrives() = 0;
    // WriteTimeZone's result when the card was opened.
    virtual uint32_t StoredTimeZone() const = 0;
    virtual int CurrentMapPage() const = 0;
    virtual void SetMapSource(int page) = 0;
    // After g_LanguageID changed: every text of the window and its windows.
    virtual void LanguageChanged() = 0;
    virtual void ShowAbout() = 0;
    // The window's Exit command: the program ends.
    virtual void ExitProgram() = 0;
};

class CToolBoxDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CToolBoxDlg(ToolBoxHost& host, QWidget* parent = nullptr);

    // A format or remove-format ran (whatever its outcome).
    bool CardChanged() const { return cardChanged_; }
    ToolBoxWorker Worker() const { return worker_; }
    // The card has no password (found when the dialog opened): the Old
    // Password box is disabled.
    bool CardWithoutPassword() const { return cardWithoutPassword_; }
    // The checks of the card's password are done.
    bool Ready() const { return ready_; }

    // The language refresh: every text again.
    void Retext();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* Control(int id) const;
    template <class T>
    T* ControlAs(int id) const {
        return static_cast<T*>(Control(id));
    }
    void Build();
    void Connect();
    void FillDrives();
    void CheckPasswordsFrom(size_t drive);
    // AwaitEngine for this dialog: nothing is called once it has gone.
    void Await(const EngineTicket& ticket, std::function<void(const EngineDone&)> done,
               std::function<void(int)> progress);
    std::string DriveKey() const;
    std::string DrivePath() const;
    // Writes GoogleMap/Enable (what the settings file needs before a card
    // action); false, after warning 310, when it cannot be written.
    bool SettingsWriteCheck();

    void Format(FormatKind kind);
    void StartFormat(FormatKind kind, const std::string& drive, const std::string& path);
    void UploadFirmware(int buttonId);
    void SetPassword();
    void SpeedTest();
    void ApplyLanguage();
    void WriteDeviceSettings();
    void WriteTimeZone();
    void Show(const UserMessage& message, const MessageContext& context = {});
    void ShowCardToolResult(EngineOp op, const CardToolResult& result, const std::string& path);

    void BeginWorker(ToolBoxWorker worker);
    // The progress bar at the running worker's place, at 0.
    CTextProgressCtrl* ShowProgress();
    void EndWorker();
    // Closing: refused while a worker runs; stores the chosen drive.
    bool TryClose();

    ToolBoxHost& host_;
    std::map<int, QWidget*> controls_;
    std::vector<CardDevice> drives_;
    ToolBoxWorker worker_ = ToolBoxWorker::kNone;
    bool cardChanged_ = false;
    bool cardWithoutPassword_ = false;
    bool ready_ = false;
};
