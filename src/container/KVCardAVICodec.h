// KVCardAVICodec: the codec for recordings in the card's 128 MiB slots.
//
// The recorder starts each slot with a fixed 512-byte AVI header and keeps
// three side blocks at fixed places near the slot's end. Each block starts
// with a tag and a 32-bit data length D (the IQ block has 4 more header
// bytes) followed by the data:
//   GPS       0x7FF8000 "KVGI"  8-byte header  32-byte GPS samples
//   G-sensor  0x7FF0000 "KVGS"  8-byte header   8-byte G-sensor samples
//   IQ        0x7FE8000 "KVIQ" 12-byte header  24-byte IQ records
// Fields of the fixed header used here (byte offsets in the slot):
//   48 total frames, 64 width, 68 height, 132 frames per second (one byte),
//   310 start time (6 bytes), 317 G-sensor sensitivity X/Y/Z, 321 group,
//   504 size L of the movie list, L + 508 "idx1" and its size N.
//
// The vendor header is built from those fields: the size in MiB comes from
// the index entry before the last; a recording without a usable index gets
// the damage mark and 0 frames. A block or field that lies outside the slot
// (or file) reads as missing; a side block never reaches past kSlotSize,
// whatever the window or file holds behind it.
#pragma once

#include "container/AVIDec.h"
#include "container/AVIEnc.h"
#include "container/KVCodecInstance.h"
#include "storage/QDiskSystem.h"

#include <memory>

class KVCardAVICodec : private CodecStreams, public AVIDec, public AVIEnc, public KVCodecInstance {
public:
    static constexpr int64_t kSlotSize = 0x8000000;
    static constexpr int64_t kGpsBlockOffset = 0x7FF8000;
    static constexpr int64_t kGSensorBlockOffset = 0x7FF0000;
    static constexpr int64_t kIQBlockOffset = 0x7FE8000;

    // Opens recordings by their table name on `card` (QDiskFileIO windows).
    explicit KVCardAVICodec(QDiskSystem& card = QDiskSystem::Process());
    // Reads a slot through `reader` (a file holding a slot's bytes, say);
    // writes through `writer`.
    KVCardAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer);

    using AVIDec::Close;
    using AVIDec::IsOpen;
    using AVIDec::Open;
    using AVIEnc::Open;

    std::vector<uint8_t> GetGPS() override;
    std::vector<uint8_t> GetGSensor(GSensorHead& head) override;
    std::vector<uint8_t> GetIQ(IQHead& head) override;
    std::vector<uint8_t> GetHeader() override;

private:
    std::vector<uint8_t> ReadSideBlock(uint32_t tag, int64_t offset, uint32_t headerSize);
};
