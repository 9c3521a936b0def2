/*
 * Decides which of four kinds of content a card or image holds by running tests in a fixed order,
 * and the first that succeeds settles the answer. The recorder test precedes the FAT test, and the
 * zero test runs only when both have failed. The first two read through the open device, while the
 * zero test for an image opens the file by its path, because finding holes needs a file
 * descriptor. A read that fails makes its test fail too, so a card that cannot be read at all ends
 * as unknown data.
 */
#include "cardprep/CardContents.h"

#include "cardprep/RecorderVolume.h"
#include "cardprep/SectorIo.h"
#include "storage/CardLayout.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr size_t kPartitionTypeField = 450;   // first partition entry's type byte
constexpr size_t kPartitionStartField = 454;  // its first sector (32 bits)

bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A FAT boot sector at sector 0, or behind the first entry of a partition
// table there.
bool HoldsFatVolume(CStoReader& device, uint64_t bytes) {
    Sector sector{};
    if (!ReadAt(device, 0, sector)) return false;
    // A volume without a partition table is recognised first, since bytes 450 and 454 then belong
    // to its boot code and say nothing about a partition.
    if (BootSectorType(sector) != kNoBootSector) return true;
    if (!HasBootSignature(sector) || sector[kPartitionTypeField] == 0) return false;
    const uint64_t start = ReadLe32(sector, kPartitionStartField);
    // The partition's first sector must lie wholly on the device: with 2048 sectors a start of
    // 2047 passes and 2048 does not. The sum and product are 64-bit, so a large start cannot wrap.
    if (start == 0 || (start + 1) * kSectorSize > bytes) return false;
    Sector boot{};
    return ReadAt(device, start * kSectorSize, boot) && BootSectorType(boot) != kNoBootSector;
}

// True when `length` bytes at `offset` of `fd` read as zeros.
bool RangeIsZero(int fd, uint64_t offset, uint64_t length) {
    std::vector<uint8_t> piece(kMiB);
    while (length > 0) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
        // A short read is fine, as the loop advances by what arrived. An error or an early end of
        // file returns false, so bytes that were not read never count as zeros.
        const ssize_t got = ::pread(fd, piece.data(), count, static_cast<off_t>(offset));
        if (got <= 0) return false;
        if (!AllZero(std::span(piece.data(), static_cast<size_t>(got)))) return false;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// True when the file's data (the parts that are no holes) is all zeros.
bool ImageHoldsOnlyZeros(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    const uint64_t bytes = static_cast<uint64_t>(status.st_size);
    bool zeros = true;
    // Jumps from one data range to the next. With data only from 4 to 5 MiB of a 10 MiB file, one
    // MiB is read, position becomes 5 MiB and the next SEEK_DATA ends with ENXIO. An empty file
    // skips the loop and counts as zeros.
    for (uint64_t position = 0; zeros && position < bytes;) {
        const off_t data = ::lseek(fd, static_cast<off_t>(position), SEEK_DATA);
        if (data < 0) {
            // ENXIO: only a hole follows. Any other error: the file system
            // cannot tell holes, so the rest is read.
            if (errno != ENXIO) zeros = RangeIsZero(fd, position, bytes - position);
            break;
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // Without a known hole the data is taken to reach the end of the file, so more is read but
        // nothing is missed.
        if (hole < 0) hole = static_cast<off_t>(bytes);
        zeros = RangeIsZero(fd, static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data));
        position = static_cast<uint64_t>(hole);
    }
    ::close(fd);
    return zeros;
}

bool DeviceStartsWithZeros(CStoReader& device, uint64_t bytes) {
    std::vector<uint8_t> start(static_cast<size_t>(std::min<uint64_t>(bytes, kMiB)));
    return ReadAt(device, 0, start) && AllZero(start);
}

}  // namespace

const char* CardContentsName(CardContents contents) {
    switch (contents) {
    case CardContents::kRecorderCard:
        return "recorder card";
    case CardContents::kPcFatVolume:
        return "PC FAT volume";
    case CardContents::kBlank:
        return "blank";
    case CardContents::kUnknownData:
        break;
    }
    return "unknown data";
}

CardContents ClassifyCardContents(CStoReader& device, uint64_t bytes, const std::string& imagePath) {
    // A failed label read counts as no label here, and a label without a locatable recorder volume
    // is not enough: such a card goes on to the FAT test.
    if (bytes > VBR_START_ADDR && HasRecorderLabel(device).value_or(false) && LocateRecorderVolume(device))
        return CardContents::kRecorderCard;
    if (bytes >= kSectorSize && HoldsFatVolume(device, bytes)) return CardContents::kPcFatVolume;
    const bool blank = imagePath.empty() ? DeviceStartsWithZeros(device, bytes) : ImageHoldsOnlyZeros(imagePath);
    return blank ? CardContents::kBlank : CardContents::kUnknownData;
}
