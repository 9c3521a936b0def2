#include "container/KVAVICodec.h"

#include "container/AviFormat.h"
#include "storage/DiskFileIO.h"

#include <algorithm>

using namespace avi;

namespace {

constexpr uint32_t kGps = FourCC("gps1");
constexpr uint32_t kGSensorHead = FourCC("gsrh");
constexpr uint32_t kGSensor = FourCC("gsr1");
constexpr uint32_t kIQHead = FourCC("iqdh");
constexpr uint32_t kIQ = FourCC("iqd1");
constexpr uint32_t kVendorHeaderChunk = FourCC("kvh1");

// The first N bytes of `bytes` (fewer when it is shorter), zero-filled.
template <typename Record>
Record DecodeHead(std::span<const uint8_t> bytes) {
    return *Record::Decode(ZeroPadded<Record::kSize>(bytes));
}

}  // namespace

KVAVICodec::KVAVICodec() : KVAVICodec(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>()) {}

KVAVICodec::KVAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer,
                       uint64_t partLimit)
    : CodecStreams(std::move(reader), std::move(writer)), AVIDec(*readStream_), AVIEnc(*writeStream_, partLimit) {}

std::vector<uint8_t> KVAVICodec::FindVendorChunk(uint32_t id) {
    if (!AVIDec::IsOpen()) return {};
    const int64_t length = FileLength();
    uint8_t head[8];
    if (!ReadAt(0, head, sizeof head) || LoadLE32(head, 0) != kRiff) return {};
    int64_t position = 8 + int64_t{LoadLE32(head, 4)};
    while (position + 8 <= length && ReadAt(position, head, sizeof head)) {
        const uint32_t size = LoadLE32(head, 4);
        if (size == 0 || position + 8 + size > length) break;
        if (LoadLE32(head, 0) == id) {
            if (size > kMaxVendorChunkSize) break;
            std::vector<uint8_t> data(size);
            if (!ReadAt(position + 8, data.data(), size)) break;
            return data;
        }
        position += 8 + int64_t{size};
    }
    return {};
}

std::vector<uint8_t> KVAVICodec::GetGPS() { return FindVendorChunk(kGps); }

std::vector<uint8_t> KVAVICodec::GetGSensor(GSensorHead& head) {
    head = DecodeHead<GSensorHead>(FindVendorChunk(kGSensorHead));
    return FindVendorChunk(kGSensor);
}

std::vector<uint8_t> KVAVICodec::GetIQ(IQHead& head) {
    head = DecodeHead<IQHead>(FindVendorChunk(kIQHead));
    return FindVendorChunk(kIQ);
}

std::vector<uint8_t> KVAVICodec::GetHeader() { return FindVendorChunk(kVendorHeaderChunk); }

int KVAVICodec::WriteGPS(std::span<const uint8_t> samples) { return WriteChunk(kGps, samples); }

int KVAVICodec::WriteGSensor(const GSensorHead& head, std::span<const uint8_t> samples) {
    const auto bytes = head.Encode();
    return WriteChunk(kGSensorHead, bytes) == 0 && WriteChunk(kGSensor, samples) == 0 ? 0 : -1;
}

int KVAVICodec::WriteIQ(const IQHead& head, std::span<const uint8_t> data) {
    const auto bytes = head.Encode();
    return WriteChunk(kIQHead, bytes) == 0 && WriteChunk(kIQ, data) == 0 ? 0 : -1;
}

int KVAVICodec::WriteHeader(const VendorHeader& header) {
    const auto bytes = header.Encode();
    return WriteChunk(kVendorHeaderChunk, bytes);
}
