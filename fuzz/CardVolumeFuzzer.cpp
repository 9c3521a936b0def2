// The card volume loader on an image: QDiskSystem::Init recognises the card,
// loads the recording table and the lock map, and the listed recordings open
// as windows that never return a byte from outside themselves. The image is a
// sparse file built from the fuzzer's sections:
//   0  sectors 0 and 1 (the PC volume's boot sector, or its pointer sector)
//   1  the recorder volume's boot sector at VBR_START_ADDR
//   2  the recording table and the lock map at the table address the boot
//      sector gives (nowhere when it gives none)
//   3  when 4 bytes or more: the image is cut to that many sectors (LE32)
#include "FuzzSupport.h"
#include "storage/QDiskFileIO.h"
#include "storage/QDiskSystem.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr uint64_t kWindowRoom = 1 << 20;  // behind the table, for the first recordings

// A catalogue that knows no block device: only the registered image.
struct CardUnderTest {
    fuzz::ScratchFile image{"orb-fuzz-card"};
    std::filesystem::path emptySystem = image.path() + ".system";
    DeviceCatalogue catalogue{SystemPaths{emptySystem / "sys", emptySystem / "mounts", emptySystem / "dev"}};
    QDiskSystem reader{catalogue};
};

uint64_t TableAddress(std::span<const uint8_t> bootSection) {
    Sector boot{};
    std::copy_n(bootSection.begin(), std::min<size_t>(bootSection.size(), kSectorSize), boot.begin());
    const BootSectorTypeCode type = BootSectorTypeText(boot, true);
    const uint64_t offset = RecordingTableOffset(boot, type == kBootFat12 || type == kBootFat16);
    return offset == 0 ? 0 : VBR_START_ADDR + offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CardUnderTest card;
    const auto sections = fuzz::SplitSections({data, size}, 4);

    card.image.Clear();
    card.image.WriteAt(0, sections[0].first(std::min<size_t>(sections[0].size(), 2 * kSectorSize)));
    card.image.WriteAt(VBR_START_ADDR, sections[1].first(std::min<size_t>(sections[1].size(), kSectorSize)));
    uint64_t imageSize = VBR_START_ADDR + kSectorSize;
    if (const uint64_t table = TableAddress(sections[1]); table != 0) {
        card.image.WriteAt(
            table, sections[2].first(std::min<size_t>(sections[2].size(), kRecordingTableBytes + kLockMapBytes)));
        imageSize = std::max(imageSize, table + kSettingsSectorOffset + kSectorSize + kWindowRoom);
    }
    if (sections[3].size() >= 4) {
        const uint64_t cut = uint64_t{ReadLe32(sections[3], 0)} * kSectorSize;
        imageSize = std::min(imageSize, cut);
    }
    card.image.Resize(imageSize);

    static const int disk = card.catalogue.RegisterImage(card.image.path());
    FUZZ_CHECK(disk == 0);
    const int result = card.reader.Init(card.image.path());
    FUZZ_CHECK(result == 0 || (result >= -6 && result <= -3));
    if (result != 0) return 0;

    const std::vector<DirFileEntry> entries = card.reader.FileEntries();
    FUZZ_CHECK(entries.size() <= static_cast<size_t>(kRecordingTableSlots));
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 4); ++i) {
        FUZZ_CHECK(entries[i].ListPosition() == i);
        QDiskFileIO file(card.reader);
        if (!file.Open(entries[i].LookupText(), "r")) continue;
        uint8_t buffer[1024];
        file.Read(buffer, 600);
        const int64_t end = file.Tell(FileIOInstance::kEnd);
        FUZZ_CHECK(end == static_cast<int64_t>(file.WindowSize()));
        file.Seek(std::max<int64_t>(end - 4, 0), FileIOInstance::kBegin);
        FUZZ_CHECK(file.Read(buffer, 8) == 0);
        file.Close();
    }
    FUZZ_CHECK(card.reader.OpenFiles().empty());
    card.reader.Reset();
    return 0;
}
