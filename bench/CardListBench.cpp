// orb-bench-cardlist: the time to open a recorder card and list its
// recordings, and the sectors such a listing cannot do without.
//
// Timed: the engine object opening the card (PlayerEngine::OpenCard): the
// password check (the settings sector), QDiskSystem::Init (boot sectors,
// recording table, lock map) and MediaPlayCtrl::LoadFileList of the card
// (each recording's vendor data), as the player opens a card.
//
// --plan reads the card with plain reads of its own and prints the sectors
// that hold what the list shows: the first volume's boot sector, the
// recorder volume's boot sector, the recording table and the lock map, and
// for every recording in the table the sector of its fixed AVI header, the
// sector(s) of the index header behind the movie list and the sector(s) of
// the index entry before the last (where the size of the recording is read).
// One line "FIRST_SECTOR SECTOR_COUNT" per run of adjacent sectors.
//
// --extents prints where each recording's bytes lie: its fixed header and
// the movie data up to the end of its last chunk, and its index (the movie
// list is preallocated to nearly the whole slot, so the index lies far
// behind the data).
#include "BenchSupport.h"

#include "audio/AudioOutput.h"
#include "frontend/PlayerEngine.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: orb-bench-cardlist CARD.img [--plan | --extents]\n"
    "\n"
    "Opens the card image the way the player does (PlayerEngine::OpenCard: the\n"
    "password check, QDiskSystem::Init, MediaPlayCtrl::LoadFileList) and prints\n"
    "  recordings=N seconds=S\n"
    "--plan prints instead the 512-byte sectors the list needs, one run of\n"
    "adjacent sectors per line: FIRST_SECTOR SECTOR_COUNT.\n"
    "--extents prints where each recording's bytes lie, in table order:\n"
    "  DATA_OFFSET DATA_BYTES INDEX_OFFSET INDEX_BYTES\n"
    "(the fixed header and the movie data up to the end of the last chunk, and\n"
    "the index with its chunk header).\n";

constexpr uint64_t kSector = 512;
constexpr uint64_t kRecorderVolume = 0x8000000;
constexpr uint64_t kClusterBytes = 32768;
constexpr int kTableEntries = 256;
constexpr int kEntryBytes = 32;

class Image {
public:
    explicit Image(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) bench::Fail("cannot open " + path + ": " + std::strerror(errno));
    }
    ~Image() { ::close(fd_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    std::vector<uint8_t> Read(uint64_t offset, size_t count) const {
        std::vector<uint8_t> bytes(count);
        if (::pread(fd_, bytes.data(), count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count))
            bench::Fail("cannot read " + std::to_string(count) + " bytes at " + std::to_string(offset));
        return bytes;
    }

private:
    int fd_;
};

uint32_t LE16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) { return LE16(b, at) | LE16(b, at + 2) << 16; }

// Adds the sectors holding bytes [offset, offset + count).
void Need(std::set<uint64_t>& sectors, uint64_t offset, uint64_t count) {
    for (uint64_t s = offset / kSector; s <= (offset + count - 1) / kSector; ++s) sectors.insert(s);
}

// A recording of the card's table, read with plain reads.
struct TableRecording {
    uint64_t offset = 0;       // its slot's first byte on the card
    uint32_t frames = 0;       // total frames of its fixed header
    uint64_t indexHeader = 0;  // where "idx1" and its size lie (frames > 0)
    uint32_t indexBytes = 0;
};

struct CardTable {
    uint64_t address = 0;  // the table's first byte on the card
    std::vector<TableRecording> recordings;
};

CardTable ReadTable(const Image& image) {
    CardTable table;
    const std::vector<uint8_t> boot = image.Read(kRecorderVolume, kSector);
    const uint32_t fatSize = LE16(boot, 22) != 0 ? LE16(boot, 22) : LE32(boot, 36);
    table.address = kRecorderVolume + (uint64_t{LE16(boot, 14)} + uint64_t{boot[16]} * fatSize) * kSector;
    const std::vector<uint8_t> entries = image.Read(table.address, kTableEntries * kEntryBytes);
    for (int i = 0; i < kTableEntries; ++i) {
        const size_t at = static_cast<size_t>(i) * kEntryBytes;
        const uint8_t attribute = entries[at + 11];
        const uint32_t cluster = LE16(entries, at + 20) << 16 | LE16(entries, at + 26);
        if ((attribute & 0x90) != 0 || (attribute & 0x20) == 0 || cluster < 2) continue;
        TableRecording recording;
        recording.offset = table.address + (cluster - 2) * kClusterBytes;
        const std::vector<uint8_t> header = image.Read(recording.offset, kSector);
        recording.frames = LE32(header, 48);
        if (recording.frames > 0) {
            recording.indexHeader = recording.offset + LE32(header, 504) + 508;
            recording.indexBytes = LE32(image.Read(recording.indexHeader, 8), 4);
        }
        table.recordings.push_back(recording);
    }
    return table;
}

void PrintPlan(const std::string& path) {
    const Image image(path);
    const CardTable table = ReadTable(image);
    std::set<uint64_t> sectors;
    Need(sectors, 0, kSector);
    Need(sectors, kRecorderVolume, kSector);
    Need(sectors, table.address, kTableEntries * kEntryBytes + kSector);  // table and lock map
    for (const TableRecording& recording : table.recordings) {
        Need(sectors, recording.offset, kSector);
        if (recording.frames == 0) continue;  // listed as damaged from the header alone
        Need(sectors, recording.indexHeader, 8);
        if (recording.indexBytes >= 32)  // offset and size of the entry before the last
            Need(sectors, recording.indexHeader + 8 + recording.indexBytes - 32 + 8, 8);
    }

    uint64_t first = 0, count = 0;
    for (const uint64_t s : sectors) {
        if (count > 0 && s == first + count) {
            ++count;
            continue;
        }
        if (count > 0)
            std::printf("%llu %llu\n", static_cast<unsigned long long>(first), static_cast<unsigned long long>(count));
        first = s;
        count = 1;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(first), static_cast<unsigned long long>(count));
}

void PrintExtents(const std::string& path) {
    const Image image(path);
    for (const TableRecording& recording : ReadTable(image).recordings) {
        if (recording.frames == 0 || recording.indexBytes < 16) continue;
        // Index offsets count from the "movi" tag, 508 bytes into the slot.
        const std::vector<uint8_t> index = image.Read(recording.indexHeader + 8, recording.indexBytes);
        uint64_t end = 0;
        for (size_t at = 0; at + 16 <= index.size(); at += 16)
            end = std::max<uint64_t>(end, uint64_t{LE32(index, at + 8)} + 8 + LE32(index, at + 12));
        std::printf("%llu %llu %llu %llu\n", static_cast<unsigned long long>(recording.offset),
                    static_cast<unsigned long long>(508 + end), static_cast<unsigned long long>(recording.indexHeader),
                    static_cast<unsigned long long>(8 + recording.indexBytes));
    }
}

void TimeOpenAndList(const std::string& path) {
    DeviceCatalogue catalogue;
    QDiskSystem card(catalogue);
    AudioOutput noSound;
    EngineOptions options;
    options.catalogue = &catalogue;
    options.cardReader = &card;
    options.audio = &noSound;
    PlayerEngine engine(options);
    const SourceClass source = engine.IdentifyCard(path);
    if (!source.card) bench::Fail("cannot use " + path + " as a card image: " + source.refusal.detail);

    const bench::Stopwatch clock;
    const OpenResult opened = engine.OpenCard(*source.card).Result<OpenResult>();
    const double seconds = clock.Seconds();
    if (opened.status != OpenStatus::kOpened && opened.status != OpenStatus::kNoRecordings)
        bench::Fail("the card did not open (step " + std::to_string(static_cast<int>(opened.step)) + ", code " +
                    std::to_string(opened.code) + ")");
    std::printf("recordings=%d seconds=%.6f\n", opened.recordings, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Arguments arguments(argc, argv, kUsage, {}, {"--plan", "--extents"});
    if (arguments.Positional().size() != 1) arguments.Usage("one card image, please");
    if (arguments.Has("--plan"))
        PrintPlan(arguments.Positional()[0]);
    else if (arguments.Has("--extents"))
        PrintExtents(arguments.Positional()[0]);
    else
        TimeOpenAndList(arguments.Positional()[0]);
    return 0;
}
