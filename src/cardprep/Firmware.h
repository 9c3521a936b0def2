// Firmware: recorder firmware images and the card's two firmware slots.
//
// Checks (made on the chosen file): the word sum of a byte range is the
// 32-bit sum of its 16-bit little-endian words, an odd length extended by
// one zero byte. The whole-file sum covers the file, the body sum the
// 0x9F000 bytes from offset 4096. Files shorter than 0xA0000 or longer than
// 0x7FFE00 bytes are refused with both sums 0. An image is accepted when its
// 32-bit value at offset 4092 equals the body sum, or when it begins with
// "KVBOOT".
//
// Slot (at 120 MiB or 125 MiB of the card): one 512-byte head {32-bit
// whole-file sum, 32-bit image length, zeros}, then the image in blocks of
// 102400 bytes, the bytes of a block beyond the image zero. The number of
// blocks is (length + 102911) / 102400, so a further zero block follows when
// fewer than 512 bytes of the last block would be free. A slot whose head
// sector is all 0xFF bytes is empty.
#pragma once

#include "storage/CStoReader.h"
#include "storage/CardLayout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr uint64_t kFirmwareSlot120 = 0x7800000;
constexpr uint64_t kFirmwareSlot125 = 0x7D00000;
constexpr uint32_t kFirmwareBlockBytes = 102400;
constexpr size_t kFirmwareMinFileBytes = 0xA0000;
constexpr size_t kFirmwareMaxFileBytes = 0x7FFE00;

uint32_t FirmwareWordSum(std::span<const uint8_t> bytes);

struct FirmwareSums {
    uint32_t whole = 0;
    uint32_t body = 0;
};

// The sums of a firmware file; both 0 for a file of a refused size.
FirmwareSums ComputeFirmwareSums(std::span<const uint8_t> file);

// Reads the firmware file at `path` for an upload (the upload pads it to
// whole sectors). A file longer than kFirmwareMaxFileBytes is read only one
// byte past that length, which is enough for its sums to refuse it. nullopt,
// with `error` naming the cause (the system's words), when the file cannot
// be read.
std::optional<std::vector<uint8_t>> ReadFirmwareFile(const std::string& path, std::string& error);

bool IsFirmwareImage(std::span<const uint8_t> image, uint32_t bodySum);

// The slot's byte offset: 120 or 125 (MiB) name their slot; 0 chooses the
// 120 MiB slot when the image's 32-bit value at offset 688632 is present and
// not 0, else the 125 MiB slot. nullopt for any other value.
std::optional<uint64_t> ChooseFirmwareSlot(std::span<const uint8_t> image, int slotMiB);

uint32_t FirmwareBlockCount(uint64_t length);

// Byte offset just behind the slot's last block.
uint64_t FirmwareSlotEnd(uint64_t slot, uint64_t length);

Sector BuildFirmwareHead(uint32_t wholeSum, uint32_t length);

// Writes the head and the blocks of `image` at `slot`.
bool WriteFirmwareSlot(CStoReader& device, uint64_t slot, std::span<const uint8_t> image, uint32_t wholeSum);
