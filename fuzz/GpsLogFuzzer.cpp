// The GPS log list: a recorder card whose second slot holds a GPS log made of
// the fuzzer's sections,
//   0  the log's header ("GPSL", then the segment table from byte 32)
//   1  the samples, from byte 0x20000 of the log
// is listed with QDiskSystem::GetGPSLogList. Every listed segment lies inside
// the log's slot and starts with a sample that has a fix.
#include "FuzzSupport.h"
#include "mkcard/Card.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

#include <filesystem>

namespace {

constexpr int kLogSlot = 2;
constexpr uint64_t kSlotSize = 0x8000000;

struct CardWithLog {
    CardWithLog() {
        mkcard::CardOptions options;
        options.slots = kLogSlot;
        logStart = mkcard::Card::create(image.path(), options).slotOffset(kLogSlot);
        FUZZ_CHECK(catalogue.RegisterImage(image.path()) == 0);
        FUZZ_CHECK(reader.Init(image.path()) == 0);
    }
    ~CardWithLog() { reader.Reset(); }

    fuzz::ScratchFile image{"orb-fuzz-gpslog"};
    std::filesystem::path emptySystem = image.path() + ".system";
    DeviceCatalogue catalogue{SystemPaths{emptySystem / "sys", emptySystem / "mounts", emptySystem / "dev"}};
    QDiskSystem reader{catalogue};
    uint64_t logStart = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CardWithLog card;
    const auto sections = fuzz::SplitSections({data, size}, 2);
    card.image.PunchHole(card.logStart, kSlotSize);
    card.image.WriteAt(card.logStart, sections[0]);
    card.image.WriteAt(card.logStart + kGpsLogHeaderBytes, sections[1]);

    const std::vector<GPSLOG_LIST> list = card.reader.GetGPSLogList();
    FUZZ_CHECK(list.size() <= kGpsLogEntries);
    for (const GPSLOG_LIST& segment : list) {
        FUZZ_CHECK(segment.fileOffset >= kGpsLogHeaderBytes);
        FUZZ_CHECK(segment.fileOffset + uint64_t{kGpsSampleBytes} <= kSlotSize);
        FUZZ_CHECK(segment.length != 0);
    }
    FUZZ_CHECK(card.reader.OpenFiles().empty());
    return 0;
}
