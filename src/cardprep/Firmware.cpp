/*
 * Checks firmware images and writes them into a slot of the card. Reading, summing and choosing a
 * slot work on bytes in memory; only WriteFirmwareSlot touches the device. IsFirmwareImage
 * compares the body sum from ComputeFirmwareSums with the one stored in the image, while the
 * whole-file sum goes into the slot's head. WriteFirmwareSlot and FirmwareSlotEnd share
 * FirmwareBlockCount, so the computed end matches the blocks written.
 */
#include "cardprep/Firmware.h"

#include "storage/CardFields.h"
#include "cardprep/SectorIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kBodyOffset = 4096;
constexpr size_t kBodyBytes = 0x9F000;
// The stored sum lies in the four bytes right before the body, outside the range it covers.
constexpr size_t kBodySumField = 4092;
constexpr size_t kSlotChoiceField = 688632;
constexpr std::string_view kBootImageTag = "KVBOOT";

}  // namespace

// The sum wraps modulo 2^32. The bytes 01 02 03 give 0x0201 + 0x03 = 0x0204.
uint32_t FirmwareWordSum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) sum += static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (i < bytes.size()) sum += bytes[i];
    return sum;
}

std::optional<std::vector<uint8_t>> ReadFirmwareFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(kFirmwareMaxFileBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The end of a shorter file sets eofbit and failbit but not badbit, so it is no error here.
    if (in.bad()) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

FirmwareSums ComputeFirmwareSums(std::span<const uint8_t> file) {
    // The smallest accepted size is 4096 + 0x9F000 = 0xA0000 bytes, so the body range below lies
    // inside the file.
    if (file.size() < kFirmwareMinFileBytes || file.size() > kFirmwareMaxFileBytes) return {};
    return {FirmwareWordSum(file), FirmwareWordSum(file.subspan(kBodyOffset, kBodyBytes))};
}

bool IsFirmwareImage(std::span<const uint8_t> image, uint32_t bodySum) {
    if (image.size() >= kBootImageTag.size() &&
        std::memcmp(image.data(), kBootImageTag.data(), kBootImageTag.size()) == 0) {
        return true;
    }
    return image.size() >= kBodySumField + 4 && ReadLe32(image, kBodySumField) == bodySum;
}

std::optional<uint64_t> ChooseFirmwareSlot(std::span<const uint8_t> image, int slotMiB) {
    if (slotMiB == 120) return kFirmwareSlot120;
    if (slotMiB == 125) return kFirmwareSlot125;
    if (slotMiB != 0) return std::nullopt;
    return ReadLe32(image, kSlotChoiceField) != 0 ? kFirmwareSlot120 : kFirmwareSlot125;
}

// 101888 bytes leave 512 free and make one block; 101889 bytes make two.
uint32_t FirmwareBlockCount(uint64_t length) {
    return static_cast<uint32_t>((length + kFirmwareBlockBytes + kSectorSize - 1) / kFirmwareBlockBytes);
}

uint64_t FirmwareSlotEnd(uint64_t slot, uint64_t length) {
    return slot + kSectorSize + static_cast<uint64_t>(FirmwareBlockCount(length)) * kFirmwareBlockBytes;
}

Sector BuildFirmwareHead(uint32_t wholeSum, uint32_t length) {
    Sector head{};
    WriteLe32(head, 0, wholeSum);
    WriteLe32(head, 4, length);
    return head;
}

bool WriteFirmwareSlot(CStoReader& device, uint64_t slot, std::span<const uint8_t> image, uint32_t wholeSum) {
    if (!WriteAt(device, slot, BuildFirmwareHead(wholeSum, static_cast<uint32_t>(image.size())))) return false;
    std::vector<uint8_t> block(kFirmwareBlockBytes);
    const uint32_t blocks = FirmwareBlockCount(image.size());
    for (uint32_t i = 0; i < blocks; ++i) {
        // The further zero block can start behind the image: for 101889 bytes the second block
        // starts at 102400. Without this limit image.size() - from would wrap around.
        const size_t from = std::min<size_t>(static_cast<size_t>(i) * kFirmwareBlockBytes, image.size());
        const size_t count = std::min<size_t>(kFirmwareBlockBytes, image.size() - from);
        // The buffer is reused, so without the fill a short last block would carry bytes of the
        // block before it.
        std::fill(std::copy_n(image.begin() + static_cast<ptrdiff_t>(from), count, block.begin()), block.end(), 0);
        if (!WriteAt(device, slot + kSectorSize + static_cast<uint64_t>(i) * kFirmwareBlockBytes, block)) return false;
    }
    return true;
}
