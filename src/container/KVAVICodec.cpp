/*
 * Finds and writes the recorder's side data behind the RIFF chunk of an AVI file. The getters
 * share FindVendorChunk, which walks the top-level chunks from the end of the RIFF chunk on each
 * call and keeps no position between calls. The writers append through AVIEnc::WriteChunk, so
 * their call order becomes the file order. When the vendor header is missing and the walk found
 * the file cut, GetHeader falls back to one built from the AVI headers.
 */
#include "container/KVAVICodec.h"

#include "container/AviFormat.h"
#include "app/DebugPrint.h"
#include "storage/DiskFileIO.h"

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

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
    // The result is dereferenced unchecked, which relies on Decode accepting any kSize bytes. The
    // padding guarantees that length, so a missing chunk gives a record decoded from zeros.
    return *Record::Decode(ZeroPadded<Record::kSize>(bytes));
}

// The modification time of `path` as a recorder time (local time); zero
// when it cannot be told.
RecordTime ModificationTime(const std::string& path) {
    struct stat status {};
    std::tm local{};
    // tm_year counts from 1900 and the recorder's year byte from 2000, so 100 to 355 are the years
    // that fit: 2024 is 124 here and is stored as 24.
    if (::stat(path.c_str(), &status) != 0 || localtime_r(&status.st_mtime, &local) == nullptr || local.tm_year < 100 ||
        local.tm_year > 355)
        return {};
    return {static_cast<uint8_t>(local.tm_year - 100), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday),       static_cast<uint8_t>(local.tm_hour),
            static_cast<uint8_t>(local.tm_min),        static_cast<uint8_t>(local.tm_sec)};
}

}  // namespace

KVAVICodec::KVAVICodec() : KVAVICodec(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>()) {}

// CodecStreams is the first base, so both streams exist before AVIDec and AVIEnc bind to them and
// outlive the close in AVIEnc's destructor.
KVAVICodec::KVAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer,
                       uint64_t partLimit)
    : CodecStreams(std::move(reader), std::move(writer)), AVIDec(*readStream_), AVIEnc(*writeStream_, partLimit) {
    IndexCutFiles();
}

int KVAVICodec::Open(const std::string& path, int full) {
    // Kept for CutShortHeader, which needs the path for the modification time.
    path_ = path;
    return AVIDec::Open(path, full);
}

std::vector<uint8_t> KVAVICodec::FindVendorChunk(uint32_t id, bool* cut) {
    if (cut != nullptr) *cut = false;
    if (!AVIDec::IsOpen()) return {};
    const int64_t length = FileLength();
    uint8_t head[8];
    if (!ReadAt(0, head, sizeof head) || LoadLE32(head, 0) != kRiff) return {};
    // The RIFF size counts from byte 8: a size of 1000 puts the first vendor chunk at 1008. The
    // sum is 64-bit because the size may use all 32 bits.
    int64_t position = 8 + int64_t{LoadLE32(head, 4)};
    // With a length of 1000, an end at 1008 is cut, and so is one at 995, whose 5 remaining bytes
    // cannot hold a chunk head; an end at exactly 1000 is whole.
    if (cut != nullptr) *cut = position > length || (position < length && position + 8 > length);
    while (position + 8 <= length && ReadAt(position, head, sizeof head)) {
        const uint32_t size = LoadLE32(head, 4);
        if (size != 0 && position + 8 + size > length && cut != nullptr) *cut = true;
        if (size == 0 || position + 8 + size > length) break;
        if (LoadLE32(head, 0) == id) {
            // Checked before the buffer is allocated, and just for the wanted chunk; larger chunks
            // with other ids are stepped over.
            if (size > kMaxVendorChunkSize) break;
            std::vector<uint8_t> data(size);
            if (!ReadAt(position + 8, data.data(), size)) break;
            return data;
        }
        // No padding byte is skipped, as WriteChunk adds none: a 7-byte chunk advances 15 bytes.
        // "AVIX" parts are passed over in the same way.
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

std::vector<uint8_t> KVAVICodec::GetHeader() {
    bool cut = false;
    std::vector<uint8_t> header = FindVendorChunk(kVendorHeaderChunk, &cut);
    // A header that was found is returned even if a chunk ahead of it or the walk itself raised
    // `cut`.
    if (!header.empty() || !cut) return header;
    return CutShortHeader();
}

std::vector<uint8_t> KVAVICodec::CutShortHeader() {
    if (Parse() != 0) return {};
    const VideoFormatRecord* video = VideoFormat();
    VendorHeader header;
    header.pictureFormat = PictureFormatOf(static_cast<uint32_t>(video->width), static_cast<uint32_t>(video->height));
    // The field is one byte; without the cap a rate of 300 would wrap to 44.
    header.framesPerSecond = static_cast<uint8_t>(std::min<uint32_t>(FrameRate(), 255));
    header.startTime = ModificationTime(path_);
    header.totalFrames = TotalFrames();
    header.damage = 1;
    DebugPrint("KVAVICodec::GetHeader - %s is cut short: no vendor header, %u whole frames \n", path_.c_str(),
               header.totalFrames);
    const auto bytes = header.Encode();
    return {bytes.begin(), bytes.end()};
}

int KVAVICodec::WriteGPS(std::span<const uint8_t> samples) { return WriteChunk(kGps, samples); }

int KVAVICodec::WriteGSensor(const GSensorHead& head, std::span<const uint8_t> samples) {
    const auto bytes = head.Encode();
    // A failed head stops the call before the samples are written; a failed second write leaves
    // the head in the file.
    return WriteChunk(kGSensorHead, bytes) == 0 && WriteChunk(kGSensor, samples) == 0 ? 0 : -1;
}

int KVAVICodec::WriteIQ(const IQHead& head, std::span<const uint8_t> data) {
    const auto bytes = head.Encode();
    return WriteChunk(kIQHead, bytes) == 0 && WriteChunk(kIQ, data) == 0 ? 0 : -1;
}

// Belongs after the other vendor chunks: a copy that stops early then loses this one, which lets
// GetHeader notice the damage.
int KVAVICodec::WriteHeader(const VendorHeader& header) {
    const auto bytes = header.Encode();
    return WriteChunk(kVendorHeaderChunk, bytes);
}
