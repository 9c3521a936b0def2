// The Backup dialog and the ToolBox from the main window, through the real
// engine on simulator card images: backups that match the command-line
// tool's, a backup stopped from the window, a format, a password, a
// language change and a speed test. Results are checked on the image with
// independent readers (ffprobe, fsck.fat) where they apply.
#include "WindowFixture.h"

#include "app/Language.h"
#include "cardprep/PcVolumeTemplate.h"
#include "frontend/SkinControls.h"
#include "gui/RecordingsGrid.h"
#include "gui/dialogs/BackUpDlg.h"
#include "gui/dialogs/ColorAdjustDlg.h"
#include "gui/dialogs/ToolBoxDlg.h"
#include "gui/skin/CTextProgressCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>

using namespace window_test;
namespace fs = std::filesystem;

namespace {

// An upper limit and not a delay: the waits end as soon as their condition holds.
constexpr int kLongWait = 60000;  // ms; formats and backups on a busy machine

// The exit code starts at -1, so a run that did not end normally cannot pass a check for 0.
struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output is merged into the normal output, so a failed check can print the program's own
    // complaint.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Gives up after ten minutes. A program that could not be started also ends here, with exit
    // code -1 and no output.
    if (!process.waitForFinished(600000)) return {};
    // After a crash QProcess's exit code means nothing, so -1 is returned in its place.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// File name -> MD5 of the files in `folder`.
std::map<std::string, QByteArray> FilesIn(const std::string& folder) {
    std::map<std::string, QByteArray> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        QFile file(QString::fromStdString(entry.path().string()));
        // A subfolder cannot be opened as a file and is left out of the map.
        if (!file.open(QIODevice::ReadOnly)) continue;
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        // The key is the bare file name, so the maps of two different folders compare equal when
        // names and contents match.
        files[entry.path().filename().string()] = hash.result().toHex();
    }
    return files;
}

// MD5 of `length` bytes of `path` from `offset`.
QByteArray RangeMd5(const std::string& path, qint64 offset, qint64 length) {
    // An empty array in place of a hash means that the file could not be opened or the offset not
    // reached.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (qint64 left = length; left > 0;) {
        // Read in blocks of at most 1 MiB, so a range of 129 MiB is not held in memory at once. At
        // the end of the file the loop stops and the hash covers what was there.
        const QByteArray block = file.read(std::min<qint64>(left, 1 << 20));
        if (block.isEmpty()) break;
        hash.addData(block);
        left -= block.size();
    }
    return hash.result().toHex();
}

// fsck.fat's account of a volume whose only finding is that the boot
// sector's label differs from the root directory's: the recorder's cards
// carry "KVFSFATDISK" in the boot sector (it marks a recorder card) and
// "DR_DISK" in the root directory.
bool OnlyTheLabelsDiffer(const QString& fsckOutput) {
    // Works as a list of permitted lines: one line that matches none of them counts as a further
    // finding and gives false.
    for (const QString& line : fsckOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Trimmed first, because the comparisons below look at the start of the line or at its
        // whole text.
        const QString text = line.trimmed();
        // Lines with changing parts, such as the program's version or the cluster counts, are
        // matched by a fragment. The label finding has to match in full, so other labels are not
        // accepted.
        const bool expected = text.startsWith(QStringLiteral("fsck.fat ")) ||
                              text == QStringLiteral(
                                          "Volume label 'DR_DISK' stored in root directory and label "
                                          "'KVFSFATDISK' stored in boot sector and different.") ||
                              text.startsWith(QStringLiteral("Auto-copying volume label")) ||
                              text == QStringLiteral("Leaving filesystem unchanged.") ||
                              text.contains(QStringLiteral(" clusters"));
        if (!expected) return false;
    }
    return true;
}

// Controls carry their id in the object name: 1003 is found as "ctl_1003". The class has to fit
// too, as findChild returns null when either the name or the type does not match.
template <class T>
T* Find(QWidget& parent, int id) {
    return parent.findChild<T*>(QStringLiteral("ctl_%1").arg(id));
}

// Runs the real Backup dialog for the window's prompt, modally as the
// program does: select all, then the main button; `sizeText` gets the size
// estimate shown then.
void ChooseAllInBackupDialog(WindowFixture& fixture, QString* sizeText = nullptr) {
    // This just installs the hook; the dialog runs later, when the window asks for it. The fixture
    // and the string behind `sizeText` are held by reference and pointer, so both have to live
    // until then. The hook stays in place and serves further backups.
    fixture.prompts.backupDialog = [&fixture, sizeText](BackupDialogModel& model, const std::string& folder,
                                                        int returnPosition, const WindowPrompts::StartJob& start) {
        CBackUpDlg dialog(model, folder, returnPosition, start, fixture.prompts, &fixture.Window());
        // exec() below blocks in its own event loop, so the clicks have to be queued before it.
        // They run once that loop turns. With the dialog as the timer's context they are dropped
        // if it is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, sizeText] {
            // The order matters: the estimate is read after the selection is made and before the
            // main button, which can close the dialog.
            Find<QCheckBox>(dialog, 1020)->click();
            if (sizeText != nullptr) *sizeText = Find<QLabel>(dialog, 1034)->text();
            Find<QPushButton>(dialog, 1003)->click();
        });
        dialog.exec();
    };
}

// Makes the window's current group the one of grid row `row` (1-based).
void ClickGridRow(CKVPLAYDlg& window, int row) {
    auto* grid = window.findChild<RecordingsGrid*>();
    // Emits the grid's own signals in the order of a real click, press first. No mouse event is
    // involved, so the row does not have to be scrolled into view.
    emit grid->RowPressed(row);
    emit grid->RowClicked(row);
}

// The reference is good while the dialog is open; after closing it, the tests wait for
// window.ToolBox() to become null.
CToolBoxDlg& OpenToolBox(CKVPLAYDlg& window) {
    window.RunCommand(ctl::kToolBox);
    CToolBoxDlg* toolBox = window.ToolBox();
    // QVERIFY leaves a function by a plain return, which one that returns a reference cannot do,
    // so a missing dialog ends the whole run here.
    if (toolBox == nullptr) qFatal("the ToolBox did not open");
    return *toolBox;
}

}  // namespace

// Each test builds its own fixture and card, so a format or a password in one does not reach the
// next. The language is a global and has to be put back by the test that changes it.
class CardDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void aBackupOfTwoGroupsGivesTheCommandLineToolsFiles() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string folder = fixture.dir.File("from-window");
        fs::create_directories(folder);
        fixture.prompts.folder = folder;
        QString sizeText;
        ChooseAllInBackupDialog(fixture, &sizeText);

        // Row 0 is the grid's header. The first group fills rows 1 and 2, so row 3 starts the
        // second.
        for (const int row : {1, 3}) {  // the first recording of each group
            ClickGridRow(window, row);
            // The click has to be dealt with before the save command, which works on the current
            // group.
            QTRY_VERIFY_WITH_TIMEOUT(window.Idle(), kLongWait);
            window.RunCommand(ctl::kSave);  // returns once the job has started (it may have ended)
            // Waits for the end and not for the start, since a short job may be over before the
            // first look. The window's state is checked too, because the next pass needs it back
            // at the open source.
            QTRY_VERIFY_WITH_TIMEOUT(!window.JobRunning() && window.State() == UiState::kSourceOpen, kLongWait);
        }
        // The text comes from the second group's dialog, which overwrote the first one's.
        QVERIFY(sizeText.endsWith(QStringLiteral("  MB")));
        QVERIFY(fixture.prompts.shown.empty());

        const std::string cliFolder = fixture.dir.File("from-cli");
        // The tool backs up the same image, and its groups 1 and 2 are those of rows 1 and 3
        // above.
        const ProgramRun cli = Run(
            QStringLiteral(ORB_BINARY_DIR "/src/cli/orbplayer-cli"),
            {QStringLiteral("backup"), QString::fromStdString(fixture.dir.File("card.img")), QStringLiteral("--group"),
             QStringLiteral("1,2"), QStringLiteral("--out"), QString::fromStdString(cliFolder)});
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.output));
        const auto fromWindow = FilesIn(folder);
        // One file per group. The count is checked before the comparison, as two empty folders
        // would be equal as well.
        QCOMPARE(fromWindow.size(), size_t{2});
        QVERIFY(fromWindow == FilesIn(cliFolder));
    }

    void theBackupDialogStaysOpenWhenTheJobIsNotAccepted() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        // The model is built from the window's grid but the dialog is driven directly, so the test
        // takes the window's part and decides when and how the job is answered.
        BackupDialogModel model(window.Grid().Table(), BackupMode::kBackup, window.Grid().CurrentGroup());
        WindowPrompts::JobAnswer answer;
        int asked = 0;
        CBackUpDlg dialog(
            model, fixture.dir.File("out") + "/", 0,
            [&](const CardJobRequest& request, WindowPrompts::JobAnswer given) {
                QCOMPARE(request.records.size(), size_t{1});  // the group's two recordings, one run
                QCOMPARE(request.records[0].count, 2);
                // The answer is kept instead of being called at once, which holds the dialog in
                // its waiting state for the checks below.
                answer = std::move(given);
                ++asked;
            },
            fixture.prompts, &window);
        // show() and not exec(), because the test needs control back to click and to answer.
        dialog.show();
        auto* main = Find<QPushButton>(dialog, 1003);
        Find<QCheckBox>(dialog, 1020)->click();
        QCOMPARE(Find<QLabel>(dialog, 1034)->text().endsWith(QStringLiteral("  MB")), true);
        main->click();
        QCOMPARE(asked, 1);
        QVERIFY(!main->isEnabled());  // waits for the window's answer
        // A refusal is reported and leaves the dialog open with its button enabled again, so the
        // user can try once more.
        answer(false);
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{kTextSaveFileError});
        QVERIFY(dialog.isVisible() && main->isEnabled());
        // Still true after the refusal, as no job has been accepted. It turns false with the
        // acceptance below, so closing then leaves the flags alone.
        QVERIFY(model.ClearsJobFlagsOnClose());

        // The second click asks anew and replaces the stored answer, so the next call answers the
        // second request.
        main->click();
        QCOMPARE(asked, 2);
        answer(true);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!model.ClearsJobFlagsOnClose());
    }

    void aBackupStoppedFromTheWindowLeavesCompleteAviFiles() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture, CardSpec{3, 4500, {}});
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string folder = fixture.dir.File("stopped");
        fs::create_directories(folder);
        fixture.prompts.folder = folder;
        ChooseAllInBackupDialog(fixture);
        window.RunCommand(ctl::kSave);
        const auto* progress = static_cast<CTextProgressCtrl*>(window.Control(ctl::kProgress));
        // Stop has to arrive in the middle of the work. A position above 0 shows that the job has
        // got going, and JobRunning that it has not ended yet; without both, the test would not
        // exercise stopping.
        QTRY_VERIFY_WITH_TIMEOUT(progress->GetPos() > 0, kLongWait);
        QVERIFY(window.JobRunning());

        QElapsedTimer stopping;
        stopping.start();
        window.RunCommand(ctl::kStop);
        QTRY_COMPARE_WITH_TIMEOUT(window.State(), UiState::kSourceOpen, kLongWait);
        qInfo("the backup ended %lld ms after Stop", stopping.elapsed());
        // Stopping on request is no error, so no message may appear.
        QVERIFY(fixture.prompts.shown.empty());

        const auto files = FilesIn(folder);
        // Without this check an empty folder would pass, as the loop below would have nothing to
        // test.
        QVERIFY(!files.empty());
        for (const auto& [name, md5] : files) {
            const QString path = QString::fromStdString(folder + "/" + name);
            // With -count_frames ffprobe reads the whole video stream and prints the bare number
            // of frames it decoded, so a file that cannot be read to its end shows up here.
            const ProgramRun probe =
                Run(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
            QVERIFY2(probe.exitCode == 0, qPrintable(probe.output));
            // toInt gives 0 for text that is not a plain number. As error output is merged in, a
            // complaint printed beside the count fails the test too.
            QVERIFY2(probe.output.trimmed().toInt() > 0, qPrintable(path + QStringLiteral(": ") + probe.output));
        }
    }

    void aFormatFromTheToolBoxLeavesAnEmptyCardWithASoundPcVolume() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        CToolBoxDlg& toolBox = OpenToolBox(window);
        QTRY_VERIFY_WITH_TIMEOUT(toolBox.Ready(), kLongWait);
        // Set before the click, because the format goes ahead only if the question it raises is
        // answered with OK.
        fixture.prompts.okAnswer = true;
        Find<QPushButton>(toolBox, toolbox_ctl::kFormat)->click();
        // The question names the card and what it holds; the end of the
        // format ends the program.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kLongWait);
        // The order is part of the check: the question first, the closing message second, and
        // nothing between them.
        QCOMPARE(fixture.prompts.TextIds(), (std::vector<int>{kTextAskFormat, kTextFormatFinished}));
        const std::string image = fixture.dir.File("card.img");
        QVERIFY2(fixture.prompts.shown[0].text.find(image + ", 4.06 GiB image file, holds: recorder card") !=
                     std::string::npos,
                 fixture.prompts.shown[0].text.c_str());

        // A new engine reads the image from the disk, so the result depends on what the format
        // wrote and not on what the window still holds.
        PlayerEngine engine(
            EngineOptions{nullptr, nullptr, nullptr, &fixture.catalogue, &fixture.reader, &fixture.audio});
        const CardDevice card = engine.Cards().at(0);
        // The card has to open and be found empty, which is a different status from one that
        // cannot be read.
        QCOMPARE(engine.OpenCard(card).Result<OpenResult>().status, OpenStatus::kNoRecordings);

        // The PC volume as a file of its own, its total-sector field its own extent.
        const std::string pc = fixture.dir.File("pc.img");
        {
            // The streams live in a block of their own, so both are closed and the copy is flushed
            // before fsck.fat opens it.
            std::ifstream in(image, std::ios::binary);
            std::ofstream out(pc, std::ios::binary);
            std::vector<char> block(1 << 20);
            // Copies whole 1 MiB blocks until the volume's sectors are covered, so the length is
            // rounded up to a full block. The count is widened to 64 bits before it is multiplied
            // by 512. gcount() writes no more than was read.
            for (uint64_t done = 0; done < uint64_t{kPcVolumeTemplateSectors} * 512; done += block.size()) {
                in.read(block.data(), static_cast<std::streamsize>(block.size()));
                out.write(block.data(), in.gcount());
            }
            // Goes back into the copied boot sector, so this has to follow the copy, which would
            // overwrite the field.
            out.seekp(kTotalSectorsField);
            const uint32_t sectors = kPcVolumeTemplateSectors;
            // Low byte first, as FAT stores its numbers, whatever the host's byte order:
            // 0x00040000 becomes 00 00 04 00.
            const char total[4] = {static_cast<char>(sectors & 0xFF), static_cast<char>((sectors >> 8) & 0xFF),
                                   static_cast<char>((sectors >> 16) & 0xFF), static_cast<char>(sectors >> 24)};
            out.write(total, 4);
        }
        // With -n the check changes nothing on the volume and asks no questions.
        const ProgramRun fsck =
            Run(QStringLiteral("/usr/sbin/fsck.fat"), {QStringLiteral("-n"), QString::fromStdString(pc)});
        // The differing labels alone can give a nonzero exit code, so the output then decides.
        QVERIFY2(fsck.exitCode == 0 || OnlyTheLabelsDiffer(fsck.output), qPrintable(fsck.output));
    }

    void aMountedCardIsRefusedWithTheEnginesReasonBeforeAnyQuestion() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        // The image is mounted through a loop device.
        const std::string image = fixture.dir.File("card.img");
        // Nothing is really mounted, which would need root rights. Files in the fixture's folder
        // imitate the kernel's block device tree and its mount table.
        const fs::path loop = fixture.dir.path() / "sys" / "block" / "loop0";
        fs::create_directories(loop / "loop");
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the ToolBox is opened.
        std::ofstream(loop / "removable") << "0\n";
        std::ofstream(loop / "size") << "0\n";
        std::ofstream(loop / "dev") << "7:0\n";
        // The kernel gives this path with links resolved, hence canonical(). It ties loop0 to the
        // image, and the mount line below ties loop0 to /mnt/card; the refusal needs both links.
        std::ofstream(loop / "loop" / "backing_file") << fs::canonical(image).string() << "\n";
        std::ofstream(fixture.dir.File("mounts")) << fixture.dir.File("dev") << "/loop0 /mnt/card vfat rw 0 0\n";
        // The first 129 MiB: everything up to 128 MiB and the 1 MiB behind it, which the speed
        // test below compares as well.
        const QByteArray before = RangeMd5(image, 0, 129ll << 20);

        CToolBoxDlg& toolBox = OpenToolBox(window);
        for (const int button : {toolbox_ctl::kFormat, toolbox_ctl::kRemoveFormat}) {
            // Cleared for each button, so the count below covers this attempt alone.
            fixture.prompts.shown.clear();
            Find<QPushButton>(toolBox, button)->click();
            // The click returns while the worker may still be checking the card; the refusal is
            // complete once no worker is left.
            QTRY_COMPARE_WITH_TIMEOUT(toolBox.Worker(), ToolBoxWorker::kNone, kLongWait);
            QCOMPARE(fixture.prompts.shown.size(), size_t{1});  // no question: the refusal
            const std::string& said = fixture.prompts.shown[0].text;
            QVERIFY2(said.find("mounted on /mnt/card") != std::string::npos, said.c_str());
        }
        // A refusal leaves everything open and the card unchanged, whereas a finished format
        // closes the window.
        QVERIFY(window.isVisible() && window.ToolBox() != nullptr && !toolBox.CardChanged());
        QCOMPARE(RangeMd5(image, 0, 129ll << 20), before);
    }

    void aPasswordSetInTheToolBoxIsAskedForAtTheNextOpen() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        CToolBoxDlg& toolBox = OpenToolBox(window);
        // What the dialog says about the card's password counts only once its check is done.
        QTRY_VERIFY_WITH_TIMEOUT(toolBox.Ready(), kLongWait);
        QVERIFY(toolBox.CardWithoutPassword());
        // There is no old password to enter, so the field is disabled.
        QVERIFY(!Find<QLineEdit>(toolBox, toolbox_ctl::kOldPassword)->isEnabled());

        // New and confirmation differ: nothing reaches the card.
        Find<QLineEdit>(toolBox, toolbox_ctl::kNewPassword)->setText(QStringLiteral("4321"));
        Find<QLineEdit>(toolBox, toolbox_ctl::kConfirmPassword)->setText(QStringLiteral("4322"));
        Find<QPushButton>(toolBox, toolbox_ctl::kSetPassword)->click();
        // No wait is needed: the entry is checked within the click, before a worker starts.
        QCOMPARE(fixture.prompts.TextIds(), std::vector<int>{kTextPasswordsDiffer});
        // The refused entry stays in the field, so correcting the confirmation is enough for the
        // second attempt.
        QCOMPARE(Find<QLineEdit>(toolBox, toolbox_ctl::kNewPassword)->text(), QStringLiteral("4321"));

        Find<QLineEdit>(toolBox, toolbox_ctl::kConfirmPassword)->setText(QStringLiteral("4321"));
        Find<QPushButton>(toolBox, toolbox_ctl::kSetPassword)->click();
        // An accepted entry is cleared at once, before the card has answered; the message for that
        // is awaited next.
        QVERIFY(Find<QLineEdit>(toolBox, toolbox_ctl::kNewPassword)->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.TextIds(),
                                  (std::vector<int>{kTextPasswordsDiffer, kTextPasswordSettingFinished}), kLongWait);
        // The card now has a password, so a further change needs the old one.
        QVERIFY(Find<QLineEdit>(toolBox, toolbox_ctl::kOldPassword)->isEnabled());
        toolBox.close();
        QTRY_VERIFY(window.ToolBox() == nullptr);

        // Answers the source selection with the model's own confirmation, so opening again needs
        // no real dialog.
        fixture.prompts.selectSource = [](const SelectDiskRequest& request) {
            SelectDiskResult result;
            result.choice = request.model->Confirm({}, {}, {}).choice;
            return result;
        };
        // A single answer is supplied, and the card has to open with it.
        fixture.prompts.passwords = {std::string("4321")};
        window.RunCommand(ctl::kOpen);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window) && window.Grid().RecordingCount() == 3, kLongWait);
        // One question in the whole test: the first opening asked for nothing, and the right
        // password is not asked for twice.
        QCOMPARE(fixture.prompts.passwordAsks.size(), size_t{1});
    }

    void aFileThatIsNoFirmwareIsRefusedAndTheToolBoxStaysOpen() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string notFirmware = fixture.dir.File("notes.bin");
        std::ofstream(notFirmware) << "not a firmware image\n";
        fixture.prompts.firmwareFile = notFirmware;
        CToolBoxDlg& toolBox = OpenToolBox(window);
        // There is no wait after the click: the question and the refusal both happen within it,
        // and no worker is started.
        Find<QPushButton>(toolBox, toolbox_ctl::kFirmwareUpload)->click();
        QCOMPARE(fixture.prompts.TextIds(), (std::vector<int>{kTextAskFirmwareUpload, kTextNotValidFile}));
        // The question named the card.
        const std::string& question = fixture.prompts.shown[0].text;
        QVERIFY2(question.find(fixture.dir.File("card.img")) != std::string::npos, question.c_str());
        QVERIFY(window.ToolBox() != nullptr && toolBox.Worker() == ToolBoxWorker::kNone);
    }

    void switchingToRussianRetextsTheWindowTheGridAndTheOpenDialogs() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        // Opened before the switch, since the test is about dialogs that are already on the
        // screen.
        window.RunCommand(ctl::kColourAdjust);
        auto* colour = window.findChild<CColorAdjustDlg*>();
        QVERIFY(colour != nullptr);
        CToolBoxDlg& toolBox = OpenToolBox(window);
        QCOMPARE(toolBox.windowTitle(), QStringLiteral("ToolBox"));

        auto* languages = Find<QComboBox>(toolBox, toolbox_ctl::kLanguages);
        QCOMPARE(languages->currentText(), QStringLiteral("English"));
        languages->setCurrentIndex(languages->findText(QStringLiteral("русский")));
        // Choosing an entry in the list changes nothing yet; the language is switched by this
        // button.
        Find<QPushButton>(toolBox, toolbox_ctl::kLanguageApply)->click();

        // The cast gives both sides the type int, as QCOMPARE wants operands of one type.
        QCOMPARE(int(g_LanguageID), 0x0419);
        QCOMPARE(toolBox.windowTitle(), QStringLiteral("Инструменты"));
        QCOMPARE(Find<QPushButton>(toolBox, toolbox_ctl::kSpeedTest)->text(), QStringLiteral("Тест"));
        QCOMPARE(window.Control(ctl::kOpen)->toolTip(), QStringLiteral("Открыть"));
        // Row 0 holds the column headings, so this shows that the grid has been given new texts
        // too.
        QCOMPARE(QString::fromStdString(window.Grid().Cell(0, 1).text), QStringLiteral("Дата/время"));
        QCOMPARE(colour->windowTitle(), QStringLiteral("Настройка цвета"));
        // The switch must not cost the grid its recordings.
        QCOMPARE(window.Grid().RecordingCount(), 3);
        // The language is global to the process, and the test after this one looks for English
        // text.
        g_LanguageID = kLangEnglish;
    }

    void aSpeedTestReportsItsFiguresAndLeavesTheImageAsItWas() {
        WindowFixture fixture;
        CKVPLAYDlg& window = StartOnCard(fixture);
        QTRY_VERIFY_WITH_TIMEOUT(OpenAndPaused(window), kLongWait);
        const std::string image = fixture.dir.File("card.img");
        const qint64 length = static_cast<qint64>(fs::file_size(image));
        constexpr qint64 kArea = 128ll << 20;  // the test's area at the card's end
        // Hashed before the test starts, so the bytes at the card's end can be compared
        // afterwards.
        const QByteArray areaBefore = RangeMd5(image, length - kArea, kArea);
        const QByteArray tableBefore = RangeMd5(image, 128ll << 20, 1 << 20);

        CToolBoxDlg& toolBox = OpenToolBox(window);
        QTRY_VERIFY_WITH_TIMEOUT(toolBox.Ready(), kLongWait);
        Find<QPushButton>(toolBox, toolbox_ctl::kSpeedTest)->click();
        // The worker is set within the click, so the busy state can be checked without waiting.
        QCOMPARE(toolBox.Worker(), ToolBoxWorker::kSpeedTest);
        // This button is not among those a format disables, so it shows that the speed test blocks
        // the dialog as a whole.
        QVERIFY(!Find<QPushButton>(toolBox, toolbox_ctl::kAbout)->isEnabled());
        QVERIFY(Find<CTextProgressCtrl>(toolBox, toolbox_ctl::kProgress)->isVisible());
        toolBox.close();  // refused while the test runs
        QVERIFY(window.ToolBox() != nullptr && toolBox.isVisible());

        // The figures arrive in one message when the worker ends, and no question comes before it.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.prompts.TextIds(), std::vector<int>{kTextSpeedTestGroup}, kLongWait);
        const std::string& said = fixture.prompts.shown[0].text;
        QVERIFY2(said.find("Read speed :") != std::string::npos && said.find("kB/sec") != std::string::npos,
                 said.c_str());
        // The dialog is given back in full: the buttons work again and the progress bar is hidden.
        QVERIFY(Find<QPushButton>(toolBox, toolbox_ctl::kAbout)->isEnabled());
        QVERIFY(!Find<CTextProgressCtrl>(toolBox, toolbox_ctl::kProgress)->isVisible());
        // Both ranges have to hold the bytes they held before, those of the test's own area
        // included.
        QCOMPARE(RangeMd5(image, length - kArea, kArea), areaBefore);
        QCOMPARE(RangeMd5(image, 128ll << 20, 1 << 20), tableBefore);
        // The same call that was refused during the test now closes the dialog.
        toolBox.close();
        QTRY_VERIFY(window.ToolBox() == nullptr);
    }
};

// Provides main() with a QApplication, which widgets need, and runs the private slots in the order
// of their declaration. The class is declared in a source file, so its moc output has to be
// included below.
QTEST_MAIN(CardDialogsTest)
#include "CardDialogsTest.moc"
