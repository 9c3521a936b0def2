/*
 * Checks a transfer against the card's size before positioning the reader and moving the bytes, so
 * a refused one never reaches the device.
 */
#include "cardprep/SectorIo.h"

#include <limits>
#include <optional>

namespace {

bool InsideCard(const CStoReader& device, uint64_t offset, size_t count) {
    if (count > std::numeric_limits<uint32_t>::max()) return false;
    std::optional<uint64_t> size = device.DiskSizeBytes();
    // Subtracting instead of adding keeps a huge offset from overflowing; an unknown size refuses
    // the transfer.
    return size && offset <= *size && count <= *size - offset;
}

}  // namespace

bool ReadAt(CStoReader& device, uint64_t offset, std::span<uint8_t> bytes) {
    device.ClearLastError();
    return InsideCard(device, offset, bytes.size()) && device.SetDevicePointer64(offset) &&
           device.ReadDevice(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool WriteAt(CStoReader& device, uint64_t offset, std::span<const uint8_t> bytes) {
    device.ClearLastError();
    return InsideCard(device, offset, bytes.size()) && device.SetDevicePointer64(offset) &&
           device.WriteDevice(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
