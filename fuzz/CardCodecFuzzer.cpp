// The card codec's fixed header and side blocks: a 128 MiB card slot (a
// sparse file) holds the fuzzer's sections at the places the recorder uses:
//   0  the 512-byte header        1  the index sector at L + 500 (L from header byte 504)
//   2  the GPS block "KVGI"       3  the G-sensor block "KVGS"    4  the IQ block "KVIQ"
//   5  when 4 bytes or more: the length of the file (LE32), standing in for
//      a card window as long as a damaged table entry makes it
// The vendor header, GPS, G-sensor and IQ data are read and decoded; every
// block stays inside its slot.
#include "base/ByteOrder.h"
#include "container/KVCardAVICodec.h"
#include "FuzzSupport.h"
#include "storage/DiskFileIO.h"

#include <memory>

namespace {

constexpr uint64_t kSlotSize = 0x8000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile slot("orb-fuzz-slot");
    const auto sections = fuzz::SplitSections({data, size}, 6);
    slot.Clear();
    slot.WriteAt(0, sections[0]);
    if (sections[0].size() >= 508) {
        const uint64_t indexSector = uint64_t{avi::LoadLE32(sections[0], 504)} + 500;
        if (indexSector + sections[1].size() <= kSlotSize) slot.WriteAt(indexSector, sections[1]);
    }
    const int64_t blocks[] = {KVCardAVICodec::kGpsBlockOffset, KVCardAVICodec::kGSensorBlockOffset,
                              KVCardAVICodec::kIQBlockOffset};
    for (size_t i = 0; i < 3; ++i) slot.WriteAt(static_cast<uint64_t>(blocks[i]), sections[2 + i]);
    slot.Resize(sections[5].size() >= 4 ? avi::LoadLE32(sections[5], 0) : kSlotSize);

    KVCardAVICodec codec(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>());
    if (codec.Open(slot.path(), 0) != 0) return 0;
    const std::vector<uint8_t> header = codec.GetHeader();
    FUZZ_CHECK(header.empty() || VendorHeader::Decode(header).has_value());
    const std::vector<uint8_t> gps = codec.GetGPS();
    FUZZ_CHECK(gps.size() <= kSlotSize - KVCardAVICodec::kGpsBlockOffset);
    DecodeGpsSamples(gps);
    GSensorHead gsensorHead;
    const std::vector<uint8_t> gsensor = codec.GetGSensor(gsensorHead);
    FUZZ_CHECK(gsensor.size() <= kSlotSize - KVCardAVICodec::kGSensorBlockOffset);
    FUZZ_CHECK(gsensor.empty() || gsensorHead.length == gsensor.size());
    IQHead iqHead;
    const std::vector<uint8_t> iq = codec.GetIQ(iqHead);
    FUZZ_CHECK(iq.size() <= kSlotSize - KVCardAVICodec::kIQBlockOffset);
    codec.Close();
    return 0;
}
