// Damaged cards: random bytes, truncated images and hostile sizes in the boot
// sectors, the recording table, the lock map and the GPS log never crash or
// hang the card reader, and reads never leave a recording's window. Each
// iteration damages a simulator card, loads it, opens and reads recordings,
// lists the GPS log, and repairs the card for the next iteration.
#include "StorageTestSupport.h"
#include "mkcard/Card.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

constexpr int kIterations = 3000;

// A stretch of the card that the fuzzer damages, with its intact bytes.
struct Region {
    const char* name;
    uint64_t offset;
    std::vector<uint8_t> intact;
};

class Fuzzer {
public:
    Fuzzer(mkcard::Card& card, std::string path, std::vector<Region> regions, uint32_t seed)
        : card_(card),
          path_(std::move(path)),
          regions_(std::move(regions)),
          cardSize_(fs::file_size(path_)),
          random_(seed) {}

    // Damages the card one or two ways; returns what it did.
    std::string Damage() {
        std::string done = DamageOnce();
        if (Chance(4)) done += " + " + DamageOnce();
        return done;
    }

    // Puts every damaged region back (and the full size after a truncation).
    void Repair() {
        if (truncated_) {
            fs::resize_file(path_, cardSize_);
            for (const Region& region : regions_) card_.image().write(region.offset, region.intact);
            truncated_ = false;
        } else {
            for (size_t index : touched_) card_.image().write(regions_[index].offset, regions_[index].intact);
        }
        touched_.clear();
    }

private:
    bool Chance(int oneIn) { return Below(static_cast<uint64_t>(oneIn)) == 0; }
    uint64_t Below(uint64_t limit) { return std::uniform_int_distribution<uint64_t>(0, limit - 1)(random_); }
    uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }

    // A size or count that breaks naive arithmetic.
    uint32_t Hostile() {
        static const uint32_t values[] = {0,       1,        2,          0x1FF,      0x200,      0xFFFF,    0x10000,
                                          0xFFFFF, 0x100000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
        if (Chance(4)) return static_cast<uint32_t>(random_());
        return values[Below(std::size(values))];
    }

    void Write(size_t index, uint64_t at, std::vector<uint8_t> bytes) {
        const Region& region = regions_[index];
        at = std::min<uint64_t>(at, region.intact.size() - 1);
        bytes.resize(std::min<uint64_t>(bytes.size(), region.intact.size() - at));
        card_.image().write(region.offset + at, bytes);
        touched_.insert(index);
    }

    std::vector<uint8_t> RandomBytes(size_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& b : bytes) b = Byte();
        return bytes;
    }

    static std::vector<uint8_t> Le32(uint32_t value) {
        return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 24)};
    }

    std::string DamageOnce() {
        const size_t index = Below(regions_.size());
        const Region& region = regions_[index];
        const uint64_t size = region.intact.size();
        switch (Below(6)) {
        case 0: {  // a few random bytes anywhere in the region
            const int count = 1 + static_cast<int>(Below(16));
            for (int i = 0; i < count; ++i) Write(index, Below(size), {Byte()});
            return std::string("bytes in ") + region.name;
        }
        case 1: {  // a random run
            const uint64_t length = 1 + Below(std::min<uint64_t>(size, 4096));
            Write(index, Below(size), RandomBytes(length));
            return std::string("run in ") + region.name;
        }
        case 2: {  // a hostile 32-bit value at a 2-byte boundary (sizes, counts, offsets)
            Write(index, Below(size / 2) * 2, Le32(Hostile()));
            return std::string("hostile value in ") + region.name;
        }
        case 3: {  // a hostile value in a field the reader decodes
            static const uint64_t bootFields[] = {11, 14, 16, 22, 32, 36};
            static const uint64_t entryFields[] = {11, 20, 26, 28};
            if (std::string(region.name) == "table") {
                Write(index, Below(256) * 32 + entryFields[Below(4)], Le32(Hostile()));
            } else if (std::string(region.name) == "GPS log header") {
                Write(index, 32 + Below(64) * 8 + Below(2) * 4, Le32(Hostile()));
            } else {
                Write(index, (size > 512 ? Below(size / 512) * 512 : 0) + bootFields[Below(6)], Le32(Hostile()));
            }
            return std::string("hostile field in ") + region.name;
        }
        case 4: {  // a whole region of random bytes (a small one only: large ones cost time)
            if (size > 16384) return DamageOnce();
            Write(index, 0, RandomBytes(size));
            return std::string("random ") + region.name;
        }
        default: {  // truncation inside or just after a region
            const uint64_t at = region.offset + Below(size + 1024);
            fs::resize_file(path_, at);
            truncated_ = true;
            return "truncated at " + std::to_string(at);
        }
        }
    }

    mkcard::Card& card_;
    const std::string path_;
    std::vector<Region> regions_;
    const uint64_t cardSize_;
    std::mt19937_64 random_;
    std::set<size_t> touched_;
    bool truncated_ = false;
};

}  // namespace

TEST(CardFuzz, DamagedCardsNeverCrashHangOrReadOutsideAWindow) {
    ScratchDir dir;
    FakeSystem system(dir.path() / "system");
    DeviceCatalogue catalogue(system.Paths());
    QDiskSystem reader(catalogue);
    const std::string image = dir.File("card.img");

    mkcard::CardOptions options;
    options.slots = 4;
    mkcard::Card card = mkcard::Card::create(image, options);
    mkcard::RecordingSpec recording;
    recording.frames = 2;
    card.writeRecording(1, recording);
    mkcard::GpsLogSpec log;
    for (int segment = 0; segment < 4; ++segment) {
        std::vector<mkcard::GpsSample> samples(3);
        for (size_t s = 0; s < samples.size(); ++s) {
            samples[s].frame = static_cast<uint16_t>(s);
            samples[s].time = mkcard::DateTime{2024, 5, 17 - segment, 8, 0, static_cast<int>(s)};
        }
        log.segments.push_back(samples);
    }
    const mkcard::GpsLogLayout layout = card.writeGpsLog(3, log);
    ASSERT_EQ(catalogue.RegisterImage(image), 0);

    const uint64_t t = card.tableAddress();
    const uint64_t logStart = card.slotOffset(3);
    auto region = [&](const char* name, uint64_t offset, uint64_t size) {
        return Region{name, offset, ReadFileBytes(image, offset, size)};
    };
    Fuzzer fuzzer(card, image,
                  {
                      region("first sectors", 0, 1024),
                      region("recorder boot sector", VBR_START_ADDR, 512),
                      region("table", t, 8192),
                      region("lock map", t + 8192, 512),
                      region("GPS log header", logStart, 0x20000),
                      region("GPS log samples", logStart + 0x20000, layout.segmentOffsets.back() + 96 - 0x20000),
                      region("recording header", card.slotOffset(1), 4096),
                  },
                  20240517);

    std::set<int> results;
    size_t listedLogs = 0;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        const std::string damage = fuzzer.Damage();
        SCOPED_TRACE("iteration " + std::to_string(iteration) + ": " + damage);

        const int result = reader.Init(image);
        results.insert(result);
        ASSERT_TRUE(result == 0 || (result >= -6 && result <= -3)) << result;
        if (result == 0) {
            const std::vector<DirFileEntry> entries = reader.FileEntries();
            ASSERT_LE(entries.size(), 256u);
            for (size_t i = 0; i < std::min<size_t>(entries.size(), 4); ++i) {
                QDiskFileIO file(reader);
                if (!file.Open(entries[i].LookupText(), "r")) continue;
                std::vector<uint8_t> buffer(1024);
                file.Read(buffer.data(), 600);
                const int64_t end = file.Tell(FileIOInstance::kEnd);
                file.Seek(std::max<int64_t>(end - 4, 0), FileIOInstance::kBegin);
                ASSERT_EQ(file.Read(buffer.data(), 8), 0u) << "read past the window's end";
            }
            const std::vector<GPSLOG_LIST> list = reader.GetGPSLogList();
            listedLogs += list.empty() ? 0 : 1;
            for (const GPSLOG_LIST& item : list) ASSERT_GE(item.fileOffset, 0x20000u);
            ASSERT_TRUE(reader.OpenFiles().empty());
            reader.Reset();
        }
        fuzzer.Repair();
    }
    // The damage reached every stage of the loader.
    for (int code : {0, -3, -4, -5, -6}) EXPECT_TRUE(results.count(code)) << "no result " << code;
    EXPECT_GT(listedLogs, 0u);
}
