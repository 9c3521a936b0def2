// orb-bench-backup: a group backup from a card image, driven through the
// engine object (PlayerEngine::BackupFATByGroup, job AVI_EVENT_RECORD_BY_GROUP)
// on the card it has opened, as the player starts it, on recordings chosen
// from the player's list.
//
// The time runs from the job's start (which includes the job's card scan)
// to its end (the job's outcome); opening the card is not part of it. The backup mode follows from the first recording's
// picture size: field-rate pictures (1440x240 ...) are re-encoded at twice
// their height, everything else is copied.
#include "BenchSupport.h"

#include "SourceCtx/CSourceBoxCtx.h"
#include "audio/AudioOutput.h"
#include "frontend/PlayerEngine.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace {

constexpr const char* kUsage =
    "Usage: orb-bench-backup CARD.img OUTPUT_BASE [--skip S] [--count N] [--channel C]\n"
    "\n"
    "Backs up N recordings (default 14) of the card's list, after the first S\n"
    "(default 0), to OUTPUT_BASE-0.avi, OUTPUT_BASE-1.avi ... (14 recordings a\n"
    "file) and prints\n"
    "  seconds=S cpu_seconds=C outputs=K output_bytes=B\n"
    "(seconds of wall time and of CPU time, all threads, from the job's start\n"
    "to its end)\n"
    "--channel C is the channel selection (3 both, the default; 1 or 2 cut one\n"
    "camera out of side-by-side pictures).\n";

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments(argc, argv, kUsage, {"--skip", "--count", "--channel"});
    if (arguments.Positional().size() != 2) arguments.Usage("a card image and an output base, please");
    const std::string image = arguments.Positional()[0];
    const std::string base = arguments.Positional()[1];

    // The engine on a catalogue of its own, and without a sound device.
    DeviceCatalogue catalogue;
    QDiskSystem cardReader(catalogue);
    AudioOutput noSound;
    EngineOptions options;
    options.catalogue = &catalogue;
    options.cardReader = &cardReader;
    options.audio = &noSound;
    PlayerEngine engine(options);
    const OpenResult opened = engine.OpenSource({image}).Result<OpenResult>();
    if (opened.status != OpenStatus::kOpened)
        bench::Fail("cannot open " + image + " as a card with recordings");
    const auto channels = static_cast<JobChannels>(arguments.Number("--channel", 3, 1));

    JobRecord record;
    record.skip = static_cast<int32_t>(arguments.Number("--skip", 0));
    record.listPosition = record.skip;
    record.count = static_cast<int32_t>(arguments.Number("--count", CSourceBoxCtx::kRecordingsPerOutput, 1));
    if (!record.SetPath(base)) bench::Fail("the output base is too long or not UTF-8: " + base);
    // The chosen recordings, named as the player lists them.
    const std::vector<KVFileInfo> infos = engine.Recordings();
    if (static_cast<size_t>(record.skip) + static_cast<size_t>(record.count) > infos.size())
        bench::Fail("the card lists " + std::to_string(infos.size()) + " recordings");
    for (int k = 0; k < record.count; ++k) {
        const KVFileInfo& info = infos[static_cast<size_t>(record.skip + k)];
        record.recordings.push_back({info.header.slot, info.path, info.header.startTime});
    }
    record.firstSlot = record.recordings.front().slot;

    const bench::Stopwatch clock;
    const double cpuStart = bench::ProcessCpuSeconds();
    const JobOutcome outcome =
        engine.BackupFATByGroup(GroupJob::kBackup, {record}, channels).Result<JobOutcome>();
    const double seconds = clock.Seconds();
    const double cpuSeconds = bench::ProcessCpuSeconds() - cpuStart;
    if (!outcome.Done()) bench::Fail("the backup failed: " + outcome.status.Describe());

    int outputs = 0;
    uintmax_t bytes = 0;
    for (std::error_code missing;; ++outputs) {
        const uintmax_t size = std::filesystem::file_size(base + "-" + std::to_string(outputs) + ".avi", missing);
        if (missing) break;
        bytes += size;
    }
    std::printf("seconds=%.6f cpu_seconds=%.6f outputs=%d output_bytes=%ju\n", seconds, cpuSeconds, outputs, bytes);
    return 0;
}
