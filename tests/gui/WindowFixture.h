// The main window on a simulator card, for widget tests through the real
// engine: a card image made by mkcard at run time, registered in a catalogue
// of its own (no real devices), the card reader, a sound output on SDL's
// dummy driver, the recording prompts and a settings file in the test's
// folder. Also the event-loop watchdog that tells the longest time the
// window's thread did not come back to its loop.
#pragma once

#include "RecordingPrompts.h"
#include "SimulatorFiles.h"
#include "support/ScratchDir.h"

#include "audio/AudioOutput.h"
#include "gui/KVPLAYDlg.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace window_test {

class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // The test's settings file; the map and G-sensor windows start closed
    // and the map's on-line check asks a port of this computer that does
    // not answer, so that nothing goes to the network.
    SettingsFile Settings() const;
    // Registers a card image as a card the catalogue lists.
    CardDevice AddCard(const std::string& path);
    // Makes the window (once), shows it and waits until it is exposed.
    CKVPLAYDlg& Window();

    orb_test::ScratchDir dir;
    DeviceCatalogue catalogue;
    QDiskSystem reader{catalogue};
    AudioOutput audio;
    RecordingPrompts prompts;

private:
    std::unique_ptr<CKVPLAYDlg> window_;
};

// Starts the window on a card image "card.img" of `spec` with the start-up
// search; OpenAndPaused tells when its first recording is open and paused.
CKVPLAYDlg& StartOnCard(WindowFixture& fixture, const CardSpec& spec = {});
bool OpenAndPaused(CKVPLAYDlg& window);

// Counts the longest gap between the ticks of a 10 ms timer on the window's
// thread: how long the window did not answer.
class EventLoopWatchdog {
public:
    EventLoopWatchdog();
    qint64 LongestGapMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

}  // namespace window_test
