// mkcard: the recorder simulator's command line (see CommandLine.h and
// `mkcard --help`).
#include "OrbVersion.h"
#include "mkcard/CommandLine.h"
#include "mkcard/Demo.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

using namespace mkcard;

// The exit codes, as orbplayer-cli has them: 1 the work failed, 2 wrong
// arguments.
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;

// Creates the card, then writes the recordings in command order, printing a line after each one.
// If a step throws, the lines already printed name the slots that were finished.
void runCard(const cli::CardCommand& c) {
    Card card = Card::create(c.output, c.options);
    // Slots are settled for all recordings before the first is written; slots[k] belongs to
    // c.recordings[k], so both lists must keep the same order.
    const std::vector<int> slots = cli::recordingSlots(c, card.slotCount());
    for (size_t k = 0; k < c.recordings.size(); ++k) {
        const cli::CardRecording& r = c.recordings[k];
        const int slot = slots[k];
        card.writeRecording(slot, r.spec);
        if (r.lockFlags != 0) card.setLock(slot, r.lockFlags);
        // Clearing the header comes last, after the recording has been written and locked, so that
        // a slot can be both locked and deleted.
        if (r.deleted) card.zeroHeader(slot);
        std::printf("PICT%04d  %s  %dx%d  %d fps  %d frames  group field %d%s%s\n", slot, r.spec.start.text().c_str(),
                    r.spec.size.width, r.spec.size.height, r.spec.fps, r.spec.frames, r.spec.group,
                    r.lockFlags != 0 ? "  locked" : "", r.deleted ? "  deleted" : "");
    }
    // Tests whether a slot was given, not its number. Only the slot comes from the command; route
    // and start time of the log are fixed, so its content does not depend on the recordings.
    if (c.gpsLogSlot) {
        card.writeGpsLog(*c.gpsLogSlot, demoGpsLog(Route::cityDrive(), {2024, 5, 16, 0, 0, 0}, 3, 20 * 60));
        std::printf("PICT%04d  GPS log\n", *c.gpsLogSlot);
    }
    std::printf("%s: %d slots, table at 0x%llx\n", c.output.c_str(), card.slotCount(),
                static_cast<unsigned long long>(card.tableAddress()));
}

void runAvi(const cli::AviCommand& c) {
    MediaSource media;
    const PcAviLayout layout = writePcAvi(c.output, c.spec, media);
    std::printf("%s: %d frames, %llu bytes\n", c.output.c_str(), c.spec.recording.frames,
                static_cast<unsigned long long>(layout.fileSize));
}

void runDemo(const cli::DemoCommand& c) {
    // A steady clock keeps the elapsed time right even if the system time is changed during the
    // run. The measured span includes printing the list.
    const auto began = std::chrono::steady_clock::now();
    const DemoCard demo = makeDemoCard(c.output);
    for (const auto& r : demo.recordings)
        std::printf("PICT%04d  group field %d  %s  %dx%d  %d frames%s%s\n", r.slot, r.group, r.start.text().c_str(),
                    r.size.width, r.size.height, r.frames, r.locked ? "  locked" : "", r.damaged ? "  no index" : "");
    std::printf("PICT%04d  GPS log\n", demo.gpsLogSlot);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("%s written in %.1f s\n", c.output.c_str(), static_cast<double>(ms.count()) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    cli::Command command;
    try {
        // Skips the program name in argv[0]. Parsing has its own try block so that bad arguments
        // exit with 2 before any work starts.
        command = cli::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const MkcardError& e) {
        std::cerr << "mkcard: " << e.what() << "\n";
        return kExitBadArguments;
    }
    // From here on an MkcardError means the work failed and exits with 1. The last branch takes
    // whatever is left to be a DemoCommand, so a new command type needs its own branch before it;
    // otherwise std::get throws std::bad_variant_access, which this handler does not catch.
    try {
        if (std::holds_alternative<cli::HelpCommand>(command))
            std::cout << cli::usage();
        else if (std::holds_alternative<cli::VersionCommand>(command))
            std::cout << "mkcard (ORBPlayer) " << kOrbVersion << "\n";
        else if (const auto* card = std::get_if<cli::CardCommand>(&command))
            runCard(*card);
        else if (const auto* avi = std::get_if<cli::AviCommand>(&command))
            runAvi(*avi);
        else
            runDemo(std::get<cli::DemoCommand>(command));
    } catch (const MkcardError& e) {
        std::cerr << "mkcard: " << e.what() << "\n";
        return kExitFailed;
    }
    return 0;
}
