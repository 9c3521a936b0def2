/*
 * Builds the surroundings of one main window out of a scratch folder: an empty device tree, silent
 * sound and a settings file, and takes them down again window first. The window is made at the
 * first call of Window() from pointers to the fixture's members, so the fixture has to outlive
 * every use of it. StartOnCard shows the order of calls: write the image, register it, make the
 * window, then start the search.
 */
#include "WindowFixture.h"

#include "app/Language.h"
#include "audio/SdlPcmDevice.h"

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace window_test {

namespace {

// A system without block devices and without mounts: only the images the
// test registers are cards.
SystemPaths EmptySystem(const orb_test::ScratchDir& dir) {
    std::filesystem::create_directories(dir.path() / "sys" / "block");
    std::filesystem::create_directories(dir.path() / "dev");
    std::ofstream(dir.File("mounts")).flush();
    return SystemPaths{dir.File("sys"), dir.File("mounts"), dir.File("dev")};
}

}  // namespace

WindowFixture::WindowFixture() : catalogue(EmptySystem(dir)) {
    // SDL reads the driver name when its audio starts, so this has to come before the device is
    // opened.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_LanguageID = kLangEnglish;
    audio.CreateDevice(OpenSdlPcmDevice());
    const SettingsFile settings = Settings();
    settings.Write(kMapEnableKey, "0");
    settings.Write(kGsensorEnableKey, "0");
    settings.Write(kMapSiteKey, "http://127.0.0.1:9/");
}

SettingsFile WindowFixture::Settings() const { return SettingsFile(dir.path() / "Default_Folder.ini"); }

WindowFixture::~WindowFixture() {
    // The window holds pointers to the reader, the catalogue and the audio, so it goes before the
    // reader is reset.
    window_.reset();
    reader.Reset();
}

CardDevice WindowFixture::AddCard(const std::string& path) {
    const int number = catalogue.RegisterImage(path);
    // A number the catalogue does not list gives a default CardDevice instead of an error.
    return catalogue.Entry(number).value_or(CardDevice{});
}

CKVPLAYDlg& WindowFixture::Window() {
    if (!window_) {
        MainWindowOptions options;
        options.prompts = &prompts;
        options.settingsFile = Settings().Path();
        options.catalogue = &catalogue;
        options.cardReader = &reader;
        options.audio = &audio;
        window_ = std::make_unique<CKVPLAYDlg>(options);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) qWarning("the main window was not exposed");
    }
    return *window_;
}

CKVPLAYDlg& StartOnCard(WindowFixture& fixture, const CardSpec& spec) {
    const std::string image = fixture.dir.File("card.img");
    MakeCard(image, spec);
    fixture.AddCard(image);
    CKVPLAYDlg& window = fixture.Window();
    window.SearchCardAtStartup();
    return window;
}

bool OpenAndPaused(CKVPLAYDlg& window) { return window.SourceOpen() && window.Idle() && window.Paused(); }

EventLoopWatchdog::EventLoopWatchdog() {
    clock_.start();
    timer_.setInterval(10);
    // A blocked loop delays the next tick, and the delay shows as the gap: ticks at 10, 20 and 95
    // ms give 75. A gap still running is not counted until the tick that ends it, so let the loop
    // run before reading the result.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    });
    timer_.start();
}

}  // namespace window_test
