// orb-bench-clip: a clip of card recordings as H.264/AAC in MP4, made by the
// export library (ExportClip) the way the command-line tool and the window
// make it. Its reference is ffmpeg's command line re-encoding the same
// recording with the same encoder settings (libx264 "veryfast", CRF 23, AAC).
#include "BenchSupport.h"

#include "export/ClipExport.h"
#include "playback/MediaPlayCtrl.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <cstdio>

namespace {

constexpr const char* kUsage =
    "Usage: orb-bench-clip CARD.img OUTPUT.mp4 [--first P] [--count N] [--channel C] [--overlay]\n"
    "                      [--threads T]\n"
    "\n"
    "Exports N recordings (default 1) of the card's list, from list position P\n"
    "(default 0), as one clip and prints\n"
    "  seconds=S cpu_seconds=C frames=F\n"
    "(wall time and CPU time of all threads). --channel 0 both cameras (the\n"
    "default), 1 or 2 one camera; --overlay burns in date, speed and position;\n"
    "--threads T encoder threads (0, the default: as many as the machine has).\n";

}  // namespace

// Opens the card and lists its recordings without the engine object, builds one clip request from
// the options and times ExportClip alone.
int main(int argc, char** argv) {
    const bench::Arguments arguments(argc, argv, kUsage, {"--first", "--count", "--channel", "--threads"},
                                     {"--overlay"});
    if (arguments.Positional().size() != 2) arguments.Usage("a card image and an output file, please");
    const std::string image = arguments.Positional()[0];

    DeviceCatalogue catalogue;
    std::string error;
    // The card reader works on this same catalogue, so the image is registered there before Init
    // is given its path.
    if (catalogue.RegisterImage(image, &error) < 0) bench::Fail("cannot register " + image + ": " + error);
    QDiskSystem card(catalogue);
    if (card.Init(image) != 0) bench::Fail(image + " is not a recorder card");
    // The player has no owner and never plays; it is here to supply the recording list.
    MediaPlayCtrl player(nullptr, nullptr, card);
    player.SetSourceKind(MediaPlayCtrl::kSourceCard);
    player.LoadFileList(std::string());
    const RecordingSource source = RecordingSource::OfPlayer(player, card);

    ClipRequest request;
    const long first = arguments.Number("--first", 0);
    // With --first 2 --count 3 the request holds positions 2, 3 and 4; the minimum of 1 keeps it
    // from being empty.
    for (long k = 0; k < arguments.Number("--count", 1, 1); ++k)
        request.recordings.push_back(static_cast<int>(first + k));
    request.output = arguments.Positional()[1];
    // Both cameras are 0 here, whereas orb-bench-backup uses 3 for them.
    request.channel = static_cast<ClipChannel>(arguments.Number("--channel", 0));
    request.overlay = arguments.Has("--overlay");
    request.threads = static_cast<int>(arguments.Number("--threads", 0));

    // Started after the listing, so opening the card does not count.
    const bench::Stopwatch clock;
    const double cpuStart = bench::ProcessCpuSeconds();
    const ExportOutcome outcome = ExportClip(source, request);
    const double seconds = clock.Seconds();
    // Covers all threads, so it can exceed the wall time when several encode at once.
    const double cpuSeconds = bench::ProcessCpuSeconds() - cpuStart;
    // Comes before the outcome check because Fail leaves through std::exit, which runs no
    // destructors of main's locals; the card is thus reset after a failed export too.
    card.Reset();
    if (!outcome.Done()) bench::Fail(std::string(ExportResultName(outcome.result)) + ": " + outcome.detail);
    std::printf("seconds=%.6f cpu_seconds=%.6f frames=%lld\n", seconds, cpuSeconds,
                static_cast<long long>(outcome.items));
    return 0;
}
