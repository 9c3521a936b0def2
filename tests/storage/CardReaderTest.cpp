// The card reader on recorder card images made by the recorder simulator:
// Init and its result codes, the recording table with its gaps and lock
// map, recordings opened by name, the GPS log list.
#include "StorageTestSupport.h"
#include "mkcard/Card.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace storage_test;
namespace fs = std::filesystem;

namespace {

// A card image, a catalogue that knows it and a card reader.
class CardReader : public testing::Test {
public:
    // The watcher thread that a successful Init starts has to end while the fixture's members
    // still exist, because a reader destroyed with a live watcher prints a panic line. Tests that
    // never open a card come through here too, so Reset must accept that.
    void TearDown() override { reader.Reset(); }

    // Init gives -1 for a drive key the catalogue does not know, hence the registration. The
    // helper can be called again in one test, since emplace replaces the earlier card. The ASSERT
    // leaves only this helper, so the calling test goes on after a failure.
    void MakeCard(int slots = 0) {
        mkcard::CardOptions options;
        options.slots = slots;
        card.emplace(mkcard::Card::create(image, options));
        std::string error;
        ASSERT_GE(catalogue.RegisterImage(image, &error), 0) << error;
    }

    // The offset counts from the start of the image. The card is an optional, so MakeCard must
    // come first.
    void Patch(uint64_t offset, std::vector<uint8_t> bytes) { card->image().write(offset, bytes); }

    static std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

    // Init, and the traces it wrote.
    int InitTraced(std::string* traces) {
        TraceCapture capture;
        int result = reader.Init(image);
        *traces = capture.Text();
        return result;
    }

    // Members are built in this order and depend on it: the fake system lives inside the scratch
    // folder, the catalogue takes its paths from the system, and the reader is built on the
    // catalogue.
    ScratchDir dir;
    FakeSystem system{dir.path() / "system"};
    DeviceCatalogue catalogue{system.Paths()};
    QDiskSystem reader{catalogue};
    std::string image = dir.File("card.img");
    std::optional<mkcard::Card> card;
};

std::vector<std::string> Names(const std::vector<DirFileEntry>& entries) {
    std::vector<std::string> names;
    for (const DirFileEntry& entry : entries) names.push_back(entry.Name());
    return names;
}

}  // namespace

TEST_F(CardReader, InitOpensAFreshCardAndResetForgetsIt) {
    MakeCard();
    std::string traces;
    ASSERT_EQ(InitTraced(&traces), 0) << traces;
    EXPECT_NE(traces.find("QDiskSystem::Init() - Open drive " + image + " , Physical ID 0 , Partition ID 0 \n"),
              std::string::npos)
        << traces;
    EXPECT_EQ(reader.PhysicalDiskNumber(), 0);
    EXPECT_EQ(reader.PartitionNumber(), 0);
    EXPECT_EQ(reader.DiskSectors(), mkcard::kDefaultCardSize / 512);
    EXPECT_EQ(reader.DriveKey(), image);
    EXPECT_EQ(reader.FirstVolumeType(), '1');
    EXPECT_EQ(reader.RecorderVolumeType(), '3');
    EXPECT_EQ(reader.TableAddress(), card->tableAddress());
    // TableAddress counts from the start of the image and GetTableOffset from the start of the
    // recorder volume, so the two differ by VBR_START_ADDR.
    EXPECT_EQ(reader.GetTableOffset(), card->tableAddress() - VBR_START_ADDR);
    EXPECT_EQ(reader.FileEntries().size(), static_cast<size_t>(card->slotCount()));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_TRUE(reader.WatcherAlive());

    reader.Reset();
    // Reset ends the watcher and gives up the disk number, yet the handle survives it, so IsOpen
    // alone does not tell whether a card is in use.
    EXPECT_EQ(reader.PhysicalDiskNumber(), -1);
    EXPECT_FALSE(reader.WatcherAlive());
    EXPECT_TRUE(reader.IsOpen()) << "the own handle stays open until the next Init";
    EXPECT_FALSE(reader.CheckKVDisk()) << "no card";

    ASSERT_EQ(reader.Init(image), 0) << "a card can be opened again";
    EXPECT_EQ(reader.Init(image), 0) << "Init on an open card resets it first";
}

TEST_F(CardReader, ASixtyFourSlotCardListsEverySlotAtItsPlace) {
    MakeCard(64);
    mkcard::RecordingSpec spec;
    spec.frames = 3;
    card->writeRecording(2, spec);
    ASSERT_EQ(reader.Init(image), 0);

    std::vector<DirFileEntry> entries = reader.FileEntries();
    ASSERT_EQ(entries.size(), 64u);
    for (size_t i = 0; i < entries.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "PICT%04d", static_cast<int>(i + 1));
        EXPECT_EQ(entries[i].Name(), name);
        EXPECT_EQ(entries[i].ListPosition(), i);
        EXPECT_EQ(entries[i].SlotSize(), 0x8000000u);
    }

    const uint64_t t = reader.TableAddress();
    QDiskFileIO first(reader), second(reader), last(reader);
    ASSERT_NE(first.Open("PICT0001", "rb"), 0);
    ASSERT_NE(second.Open("PICT0002", "rb"), 0);
    ASSERT_NE(last.Open("PICT0064", "r"), 0);
    // Slot n starts at the table address + 32768 + (n - 1) * 0x8000000, so slot 2 lies 128 MiB
    // after slot 1 and slot 64 lies 63 times that distance after it.
    EXPECT_EQ(first.WindowBase(), t + 32768);
    EXPECT_EQ(second.WindowBase(), t + 32768 + 0x8000000);
    EXPECT_EQ(second.WindowBase(), card->slotOffset(2));
    EXPECT_EQ(last.WindowBase(), card->slotOffset(64));
    EXPECT_EQ(second.Tell(FileIOInstance::kEnd), 0x8000000);

    std::vector<uint8_t> header(512);
    ASSERT_EQ(second.Read(header.data(), 512), 512u);
    EXPECT_EQ(header, ReadFileBytes(image, card->slotOffset(2), 512));
    EXPECT_EQ(std::memcmp(header.data(), "RIFF", 4), 0);

    // The window ends where slot 3 begins.
    std::vector<uint8_t> tail(8);
    // Four bytes are left in the window. A read of 8 gives 0 instead of a short count of 4, and it
    // must not move the position, or the read of 4 that follows would cross the end as well.
    second.Seek(0x8000000 - 4, FileIOInstance::kBegin);
    EXPECT_EQ(second.Read(tail.data(), 8), 0u);
    EXPECT_EQ(second.Read(tail.data(), 4), 4u);
}

// A lock pair belongs to a place in the shortened list, not to a slot number. With slots 5, 8 and
// 9 passed over, the list runs 1, 2, 3, 4, 6, 7, 10, 11, 12, so pair 3 is slot 4, pair 5 is slot 7
// and pair 6 is slot 10.
TEST_F(CardReader, PassedOverSlotsLeaveGapsAndLockPairsFollowTheListedOrder) {
    MakeCard(12);
    card->setEntryAttribute(5, 0x10);  // a directory
    card->setEntryAttribute(8, 0xA0);  // archive, but 0x80 set
    card->setEntryAttribute(9, 0x00);  // no archive bit
    card->setEntryStatus(10, 'D');     // deleted, yet still listed by its attribute
    card->setLock(4, 0x08, 0x11);      // pair 3: the fourth listed entry (slot 4)
    card->setLock(6, 0x02);            // pair 5: the sixth listed entry, which is slot 7
    card->setLock(7, 0x01);            // pair 6: slot 10 (not a protection bit)
    ASSERT_EQ(reader.Init(image), 0);

    std::vector<DirFileEntry> entries = reader.FileEntries();
    // DICT0010 is slot 10 with the first byte of its name overwritten by the status 'D'.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"PICT0001", "PICT0002", "PICT0003", "PICT0004", "PICT0006",
                                                        "PICT0007", "DICT0010", "PICT0011", "PICT0012"}));
    ASSERT_EQ(entries.size(), 9u);
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].Name());
        EXPECT_EQ(entries[k].ListPosition(), k);
        EXPECT_EQ(entries[k].IsLocked(), k == 3 || k == 5);
    }
    EXPECT_EQ(entries[3].Attribute(), 0x08);
    EXPECT_EQ(entries[3].LockByte0(), 0x11);
    EXPECT_EQ(entries[5].Attribute(), 0x02);
    EXPECT_EQ(entries[6].Attribute(), 0x01);
    EXPECT_EQ(entries[0].Attribute(), 0x00) << "the attribute is replaced by the lock flags";

    // LoadFileEntry alone reloads the table after a card job changed it.
    card->setEntryAttribute(5, 0x20);
    card->setLock(4, 0x00);
    ASSERT_TRUE(reader.LoadFileEntry());
    entries = reader.FileEntries();
    // Slot 5 now takes position 4 and pushes the later entries back by one. The lock pairs stay
    // where they are, so by the same rule pair 5 now falls on slot 6.
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[4].Name(), "PICT0005");
    EXPECT_FALSE(entries[3].IsLocked());
}

// PICT0003 is kept off the list by its attribute, PICT0006 fails through its start cluster. The
// patch covers bytes 20 to 27 of the 32-byte directory entry at index 5: high cluster word 0, time
// and date 0, low cluster word 1. FAT data clusters start at 2.
TEST_F(CardReader, OpenByNameComparesTheFirstEightCharacters) {
    MakeCard(8);
    card->setEntryAttribute(3, 0x10);
    // Slot 6 names cluster 1, which holds no data.
    Patch(card->tableAddress() + 5 * 32 + 20, {0, 0, 0, 0, 0, 0, 1, 0});
    {
        QDiskFileIO file(reader);
        // OpenByName reports failure as -1, while Open on the file object reports it as 0.
        EXPECT_EQ(reader.OpenByName("PICT0001", file, 'r'), -1) << "no table loaded";
    }
    ASSERT_EQ(reader.Init(image), 0);

    struct Case {
        const char* name;
        bool opens;
    };
    const Case cases[] = {
        {"PICT0007", true},  {"PICT0007.AVI", true}, {"PICT0007AVI", true}, {"pict0007", false}, {"PICT007", false},
        {"PICT0003", false}, {"PICT0006", false},    {"PICT0009", false},   {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No Close is called on these files. The destructor closes them at the end of each round,
        // and the empty list after the loop depends on that.
        QDiskFileIO file(reader);
        EXPECT_EQ(file.Open(c.name, "r") != 0, c.opens);
        EXPECT_EQ(file.IsOpen(), c.opens);
    }
    EXPECT_TRUE(reader.OpenFiles().empty()) << "closed files leave the list";
}

TEST_F(CardReader, TheOpenFileListFollowsOpensClosesAndReset) {
    MakeCard(4);
    ASSERT_EQ(reader.Init(image), 0);
    QDiskFileIO a(reader), b(reader);
    ASSERT_NE(a.Open("PICT0001", "r"), 0);
    ASSERT_NE(b.Open("PICT0002", "w"), 0);
    std::vector<IO_LIST> open = reader.OpenFiles();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].file, &a);
    EXPECT_EQ(open[0].mode, 'r');
    EXPECT_EQ(open[1].file, &b);
    EXPECT_EQ(open[1].mode, 'w');

    EXPECT_EQ(a.Close(), 0);
    ASSERT_EQ(reader.OpenFiles().size(), 1u);
    EXPECT_EQ(reader.OpenFiles()[0].file, &b);

    ASSERT_NE(a.Open("PICT0003", "r"), 0);
    // Both files are open here. Reset takes their handles away but does not own the objects, so
    // later calls must fail softly: Read gives 0 and Close still gives 0, which for Close means
    // success.
    reader.Reset();
    EXPECT_TRUE(reader.OpenFiles().empty());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(b.IsOpen());
    uint8_t byte;
    EXPECT_EQ(b.Read(&byte, 1), 0u) << "the file object stays valid without its handle";
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(a.Open("PICT0001", "r"), 0) << "no card open";
}

TEST_F(CardReader, WritesThroughARecordingWindowStayInsideIt) {
    MakeCard(4);
    ASSERT_EQ(reader.Init(image), 0);
    QDiskFileIO file(reader);
    ASSERT_NE(file.Open("PICT0002", "w"), 0);
    const std::vector<uint8_t> sector(512, 0x42);
    file.Seek(1024, FileIOInstance::kBegin);
    ASSERT_EQ(file.Write(sector.data(), 512), 512);
    EXPECT_EQ(ReadFileBytes(image, card->slotOffset(2) + 1024, 512), sector);
    // This write ends exactly at the window's end and is allowed. The next one would start there
    // and is refused with -1, where a read across the end gives 0.
    file.Seek(0x8000000 - 512, FileIOInstance::kBegin);
    ASSERT_EQ(file.Write(sector.data(), 512), 512);
    EXPECT_EQ(file.Write(sector.data(), 512), -1) << "the next sector is slot 3's";
    EXPECT_EQ(ReadFileBytes(image, card->slotOffset(3), 512), std::vector<uint8_t>(512, 0));
}

TEST_F(CardReader, EveryInitResultCodeComesWithItsTrace) {
    struct Case {
        const char* what;
        std::function<void(CardReader&)> damage;
        int result;
        const char* trace;
    };
    // Being constexpr, its value can be used in the lambdas below without a capture.
    constexpr uint64_t vbr = VBR_START_ADDR;
    // Offsets below 512 lie in sector 0 of the image, those written as vbr + n in the recorder
    // volume's boot sector. In a FAT boot sector the FAT12/16 label is at 43 and its type text at
    // 54, while the FAT32 type text is at 82.
    const Case cases[] = {
        {"unknown drive key", [](CardReader& t) { t.image = t.dir.File("other.img"); }, -1,
         "QDiskSystem::Init() - Open drive "},
        {"image deleted", [](CardReader& t) { fs::remove(t.image); }, -1, " failed \n"},
        {"no MBR signature",
         [](CardReader& t) {
             t.Patch(510, {0, 0});
         },
         -3, "QDiskSystem::LoadMBR() - Signature !=0xAA55 \n"},
        {"image shorter than a sector", [](CardReader& t) { fs::resize_file(t.image, 100); }, -3,
         "QDiskSystem::LoadMBR() - Read MBR data failed \n"},
        {"first volume of unknown type", [](CardReader& t) { t.Patch(54, Text("NTFS ")); }, -4,
         "QDiskSystem::LoadVBR() - Unknown File System Type 1\n"},
        {"total sectors 0 and an empty sector 1",
         [](CardReader& t) {
             // Bytes 32 to 35 hold the 32-bit total sector count. With 0 there the reader turns to
             // sector 1, where it finds no known type either.
             t.Patch(32, {0, 0, 0, 0});
         },
         -4, "QDiskSystem::LoadVBR() - Unknown File System Type 1\n"},
        {"sector 1 without signature",
         [](CardReader& t) {
             // Copying 510 bytes gives sector 1 everything but its signature. The copy must be
             // taken before the total in sector 0 is zeroed, or sector 1 would carry the zero too.
             std::vector<uint8_t> copy = ReadFileBytes(t.image, 0, 510);
             t.Patch(512, copy);
             t.Patch(32, {0, 0, 0, 0});
         },
         -4, "QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 1-2\n"},
        {"recorder volume is NTFS",
         [](CardReader& t) {
             t.Patch(vbr + 3, Text("NTFS    "));
             t.Patch(vbr + 82, Text("        "));
         },
         -4, "QDiskSystem::LoadVBR() - Unknown File System Type 2\n"},
        {"recorder volume without signature",
         [](CardReader& t) {
             t.Patch(vbr + 510, {0, 0});
         },
         -4, "QDiskSystem::LoadVBR() - bs_fat_1.bs_fat1.Signature !=0xAA55 2-3\n"},
        {"image ends before the recorder volume", [](CardReader& t) { fs::resize_file(t.image, 64 << 20); }, -4,
         "QDiskSystem::LoadVBR() - Read Second Partition Failed \n"},
        {"label not KVFS", [](CardReader& t) { t.Patch(43, Text("NO NAME    ")); }, -5,
         "QDiskSystem::Init() - Not KV Disk Format \n"},
        {"4096 bytes per sector",
         [](CardReader& t) {
             // The field is little-endian: 0x00, 0x10 reads as 0x1000, which is 4096.
             t.Patch(vbr + 11, {0x00, 0x10});
         },
         -6, "QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n"},
        {"FAT32 size above 0xFFFFF",
         [](CardReader& t) {
             // Bytes 36 to 39 hold the sectors per FAT: 0, 0, 0x10, 0 reads as 0x100000, one more
             // than 0xFFFFF.
             t.Patch(vbr + 36, {0, 0, 0x10, 0});
         },
         -6, "QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n"},
        {"image ends inside the table", [](CardReader& t) { fs::resize_file(t.image, t.card->tableAddress() + 4096); },
         -6, "QDiskSystem::LoadFileEntry() - Read File Entry Failed \n"},
    };
    // These are the lines Init itself must leave for a result, next to the one for the failing
    // step. The lookup uses at(), which throws for a result without an entry, so a new code needs
    // one here.
    const std::map<int, std::string> initTraces = {
        {-1, "QDiskSystem::Init() - Open drive " + dir.File("")}, {-3, "QDiskSystem::Init() - Load MBR failed \n"},
        {-4, "QDiskSystem::Init() - Load VBR failed \n"},         {-5, "QDiskSystem::Init() - Not KV Disk Format \n"},
        {-6, "QDiskSystem::Init() - Load file entry failed \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves the path pointing elsewhere. Setting it back and making the card
        // anew undoes the previous damage.
        image = dir.File("card.img");
        MakeCard(4);
        c.damage(*this);
        std::string traces;
        EXPECT_EQ(InitTraced(&traces), c.result) << traces;
        EXPECT_NE(traces.find(c.trace), std::string::npos) << traces;
        EXPECT_NE(traces.find(initTraces.at(c.result)), std::string::npos) << traces;
        EXPECT_EQ(reader.PhysicalDiskNumber(), -1);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(reader.WatcherAlive());
    }
}

TEST_F(CardReader, ACardThatCannotBeOpenedGivesMinusTwo) {
    // A card reader with a medium whose device node does not exist.
    system.AddDisk({"sdx", true, 8388608, "8:96", "", "", ""});
    // The disk was added after the fixture built its catalogue, so a rescan is needed before the
    // path resolves. A drive that resolves but cannot be opened is what separates -2 from -1.
    catalogue.Refresh();
    std::string traces;
    {
        TraceCapture capture;
        EXPECT_EQ(reader.Init(system.DevicePath("sdx")), -2);
        traces = capture.Text();
    }
    EXPECT_NE(traces.find("QDiskSystem::Init() - Open Physical ID 0 failed \n"), std::string::npos) << traces;
    EXPECT_NE(traces.find("QDiskFileIO::OpenDevice - CreateFile GetLastError= 2\n"), std::string::npos);
}

TEST_F(CardReader, AccessDeniedGivesMinusEight) {
    MakeCard(2);
    // As root, drop to an ordinary user in a child process; otherwise take
    // the write permission away.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(image, geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Status
        // 100 keeps a failed drop apart from the expected 8.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        // An exit status holds only 0 to 255, so -8 travels as 8. _exit also skips destructors and
        // exit handlers, which belong to the parent.
        _exit(-reader.Init(image));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 8);
}

TEST_F(CardReader, AMissingLockMapLeavesEveryRecordingUnlocked) {
    MakeCard(4);
    card->setLock(1, 0x08);
    // The cut leaves the table readable but takes away the lock map with the flag just set. A cut
    // at 4096 would hit the table itself and give -6.
    fs::resize_file(image, card->tableAddress() + 8192);
    std::string traces;
    ASSERT_EQ(InitTraced(&traces), 0) << traces;
    EXPECT_NE(traces.find("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n"), std::string::npos);
    for (const DirFileEntry& entry : reader.FileEntries()) {
        EXPECT_EQ(entry.Attribute(), 0);
        EXPECT_EQ(entry.LockByte0(), 0);
    }
    QDiskFileIO file(reader);
    ASSERT_NE(file.Open("PICT0001", "r"), 0);
    uint8_t byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u) << "the slot lies beyond the end of the image";
    reader.Reset();
}

TEST_F(CardReader, TheGpsLogListHoldsSegmentsWithAFixInTimeOrder) {
    MakeCard(6);
    EXPECT_EQ(reader.Init(image), 0);
    EXPECT_TRUE(reader.GetGPSLogList().empty()) << "no slot holds a GPS log";
    reader.Reset();

    // Three samples, one second apart. Only the first takes the given status, so segment 2 has
    // fixes later on and is still left out of the list: the first sample decides.
    auto segment = [](mkcard::DateTime start, mkcard::GpsStatus first) {
        std::vector<mkcard::GpsSample> samples;
        for (int s = 0; s < 3; ++s) {
            mkcard::GpsSample sample;
            sample.frame = static_cast<uint16_t>(s);
            sample.status = s == 0 ? first : mkcard::GpsStatus::A;
            sample.fix = {24.5 + s * 0.001, 121.5, 40, 90};
            sample.time = start.plusSeconds(s);
            samples.push_back(sample);
        }
        return samples;
    };
    mkcard::GpsLogSpec spec;
    spec.segments = {
        segment({2024, 5, 17, 18, 0, 0}, mkcard::GpsStatus::A),  // 0: evening
        segment({2024, 5, 17, 8, 0, 0}, mkcard::GpsStatus::A),   // 1: morning of the same day
        segment({2024, 5, 17, 12, 0, 0}, mkcard::GpsStatus::V),  // 2: starts without a fix
        segment({2024, 5, 16, 9, 30, 0}, mkcard::GpsStatus::A),  // 3: the day before
    };
    spec.tablePositions = {0, 5, 7, 100};
    const mkcard::GpsLogLayout layout = card->writeGpsLog(4, spec);
    ASSERT_EQ(reader.Init(image), 0);

    std::vector<GPSLOG_LIST> list = reader.GetGPSLogList();
    ASSERT_EQ(list.size(), 3u);
    // Indexes into spec.segments by start time: 16 May 09:30, 17 May 08:00, 17 May 18:00.
    const size_t order[] = {3, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const size_t s = order[i];
        EXPECT_EQ(list[i].startTime, spec.segments[s][0].time.bytes());
        EXPECT_EQ(list[i].fileOffset, layout.segmentOffsets[s]);
        EXPECT_EQ(list[i].length, layout.segmentLengths[s]);
    }
    EXPECT_EQ(reader.OpenFiles().size(), 0u) << "the log is closed again";
}
