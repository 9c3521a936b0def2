/*
 * Reads side data and a vendor header out of a card slot, where everything sits at a fixed offset,
 * so nothing is searched for. The GPS, G-sensor and IQ getters go through ReadSideBlock, which
 * checks tag and length before it returns the data without its block header. GetHeader instead
 * combines fields of the first sector with the index behind the movie list. Pictures and sound
 * come from AVIDec, and neither getter group depends on the other having run.
 */
#include "container/KVCardAVICodec.h"

#include "container/AviFormat.h"
#include "app/DebugPrint.h"
#include "storage/QDiskFileIO.h"

#include <algorithm>
#include <array>

using namespace avi;

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kGpsTag = FourCC("KVGI");
constexpr uint32_t kGSensorTag = FourCC("KVGS");
constexpr uint32_t kIQTag = FourCC("KVIQ");
constexpr uint32_t kBlockHeaderSize = 8;
constexpr uint32_t kIQBlockHeaderSize = 12;

// Fixed header offsets.
constexpr size_t kTotalFramesAt = 48;
constexpr size_t kWidthAt = 64;
constexpr size_t kHeightAt = 68;
constexpr size_t kFrameRateAt = 132;
constexpr size_t kStartTimeAt = 310;
// An int64_t because it is passed to ReadAt as a file offset, while the size_t constants index the
// sector already read.
constexpr int64_t kSensitivityAt = 317;
constexpr size_t kGroupAt = 321;
constexpr size_t kMovieSizeAt = 504;

// Added to the end of the movie data for the header, index and padding.
constexpr uint64_t kSizeOverhead = 66048;

}  // namespace

KVCardAVICodec::KVCardAVICodec(QDiskSystem& card)
    : KVCardAVICodec(std::make_unique<QDiskFileIO>(card), std::make_unique<QDiskFileIO>(card)) {}

// The streams come first here too, since AVIDec and AVIEnc hold references to them.
KVCardAVICodec::KVCardAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer)
    : CodecStreams(std::move(reader), std::move(writer)), AVIDec(*readStream_), AVIEnc(*writeStream_) {}

// Reads one sector to check the block header and takes short data straight from it. With an 8-byte
// header 504 data bytes fit, so 15 GPS samples (480 bytes) need one read and 16 (512 bytes) need a
// second.
std::vector<uint8_t> KVCardAVICodec::ReadSideBlock(uint32_t tag, int64_t offset, uint32_t headerSize) {
    if (!AVIDec::IsOpen()) return {};
    // A window longer than a slot (a hostile table entry) does not make room
    // for longer blocks.
    const int64_t end = std::min(FileLength(), kSlotSize);
    std::array<uint8_t, kSector> sector;
    if (offset + kSector > end || !ReadAt(offset, sector.data(), kSector) || LoadLE32(sector, 0) != tag) return {};
    const uint32_t length = LoadLE32(sector, 4);
    // The length comes from the card, so it is bounded before the allocation, in 64 bits so that a
    // huge value cannot wrap. A GPS block may hold at most 32768 - 8 = 32760 bytes. The 32-bit sum
    // below relies on this check.
    if (length == 0 || offset + headerSize + int64_t{length} > end) return {};
    std::vector<uint8_t> data(length);
    if (headerSize + length <= kSector) {
        std::copy_n(sector.begin() + headerSize, length, data.begin());
        return data;
    }
    if (!ReadAt(offset + headerSize, data.data(), length)) return {};
    return data;
}

std::vector<uint8_t> KVCardAVICodec::GetGPS() { return ReadSideBlock(kGpsTag, kGpsBlockOffset, kBlockHeaderSize); }

std::vector<uint8_t> KVCardAVICodec::GetGSensor(GSensorHead& head) {
    head = GSensorHead{};
    std::vector<uint8_t> data = ReadSideBlock(kGSensorTag, kGSensorBlockOffset, kBlockHeaderSize);
    if (data.empty()) return data;
    // The block stores no separate head: the length is the byte count of the data, and the
    // sensitivity comes from the fixed header. If that read fails, the samples are still returned
    // with zero sensitivity.
    head.length = static_cast<uint32_t>(data.size());
    if (!ReadAt(kSensitivityAt, head.sensitivity.data(), static_cast<uint32_t>(head.sensitivity.size()))) {
        DebugTrace("KVCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n");
        head.sensitivity = {};
    }
    return data;
}

std::vector<uint8_t> KVCardAVICodec::GetIQ(IQHead& head) {
    head = IQHead{};
    std::vector<uint8_t> data = ReadSideBlock(kIQTag, kIQBlockOffset, kIQBlockHeaderSize);
    if (data.empty()) return data;
    std::array<uint8_t, IQHead::kSize> bytes{};
    // ReadSideBlock strips the 12 header bytes, so they are read again here, tag and length
    // included. On failure the head stays at its defaults and the data is still returned.
    if (ReadAt(kIQBlockOffset, bytes.data(), IQHead::kSize))
        head = *IQHead::Decode(bytes);
    else
        DebugTrace("KVCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n");
    return data;
}

std::vector<uint8_t> KVCardAVICodec::GetHeader() {
    if (!AVIDec::IsOpen()) return {};
    std::array<uint8_t, kSector> fixed;
    if (!ReadAt(0, fixed.data(), kSector)) return {};

    VendorHeader header;
    header.startTime = RecordTime::Decode(std::span(fixed).subspan<kStartTimeAt, RecordTime::kSize>());
    header.framesPerSecond = fixed[kFrameRateAt];
    header.group = fixed[kGroupAt];
    // Also serves as the mark of a usable recording: the checks below set it to 0, and the damage
    // flag is derived from it at the end.
    uint32_t totalFrames = LoadLE32(fixed, kTotalFramesAt);
    const uint32_t width = LoadLE32(fixed, kWidthAt);
    const uint32_t height = LoadLE32(fixed, kHeightAt);

    if (totalFrames > 0) {
        // The "idx1" header sits right behind the movie list: at L + 508,
        // read here as bytes 8-15 of the sector at L + 500.
        const int64_t at = int64_t{LoadLE32(fixed, kMovieSizeAt)} + 500;
        // With L = 1,048,076 this sector starts at 1,048,576, the "idx1" tag at 1,048,584 and the
        // first entry at 1,048,592.
        std::array<uint8_t, kSector> tail;
        if (at + kSector > FileLength()) {
            totalFrames = 0;
        } else if (!ReadAt(at, tail.data(), kSector)) {
            // A failed read inside the file gives no header at all, unlike a missing index, which
            // gives a damaged one.
            return {};
        } else if (LoadLE32(tail, 8) != kIdx1) {
            totalFrames = 0;
        } else {
            // The entry before the last ends at byte N of the index bytes
            // read from `at` (entries start at byte 16).
            const uint32_t indexBytes = LoadLE32(tail, 12);
            // Rounds up to whole sectors, with a full extra one on an exact multiple: 1000 bytes
            // give 1024, and 1024 give 1536.
            const uint64_t span = (uint64_t{indexBytes} / kSector + 1) * kSector;
            // Requires fewer than three entries per frame and at least two entries, so that one
            // before the last exists. When the test fails, sizeMiB keeps its default.
            if (indexBytes / 16 < 3 * uint64_t{totalFrames} && indexBytes >= 32 &&
                at + static_cast<int64_t>(span) <= FileLength()) {
                std::array<uint8_t, 16> entry;
                // For 64 index bytes the entries start at 16, 32, 48 and 64 from `at`; 64 - 16 =
                // 48 is the third of the four.
                if (!ReadAt(at + indexBytes - 16, entry.data(), entry.size())) return {};
                const uint64_t end = uint64_t{LoadLE32(entry, 8)} + LoadLE32(entry, 12);
                // An end of 104,791,552 plus the overhead is 104,857,600, which is 100 MiB;
                // fractions are dropped. Two 32-bit values add up to about 8192 MiB at most, so
                // the cast loses nothing.
                header.sizeMiB = static_cast<uint16_t>((end + kSizeOverhead) / 1048576);
            }
        }
    }
    header.pictureFormat = PictureFormatOf(width, height);
    header.damage = totalFrames == 0 ? 1 : 0;
    header.totalFrames = totalFrames;
    const auto bytes = header.Encode();
    return {bytes.begin(), bytes.end()};
}
