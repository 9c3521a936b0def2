// KVAVICodec: the codec for recordings kept as AVI files on the PC.
//
// Reads pictures and sound through AVIDec, writes backups through AVIEnc,
// and keeps the recorder's side data in top-level chunks behind the RIFF
// chunk, each {four-character id, 32-bit size, data} without padding:
//   "gps1" GPS samples        "gsrh" G-sensor head (7 bytes)  "gsr1" G-sensor samples
//   "iqdh" IQ head (12 bytes) "iqd1" IQ data                  "kvh1" vendor header (36 bytes)
// The vendor data can be read after Open with `full` 0.
//
// A file cut short (a copy that did not finish: the RIFF chunk or a vendor
// chunk behind it runs past the end of the file) has lost its vendor header,
// which comes last. GetHeader then builds one from the AVI's own headers, as
// the card codec does for a recording on the card, and marks the recording
// damaged: picture format, frame rate, the whole frames (AVIDec indexes them
// again) and, since the start time went with the vendor header, the file's
// modification time as the start. It is traced. Files that were never
// recordings of the recorder (no vendor chunks, not cut) still have no
// header.
#pragma once

#include "container/AVIDec.h"
#include "container/AVIEnc.h"
#include "container/KVCodecInstance.h"

#include <memory>
#include <span>

class KVAVICodec : private CodecStreams, public AVIDec, public AVIEnc, public KVCodecInstance {
public:
    // Vendor chunks larger than this are treated as damaged.
    static constexpr uint32_t kMaxVendorChunkSize = 64u << 20;

    // Reads and writes ordinary files (DiskFileIO).
    KVAVICodec();
    // Reads through `reader`, writes through `writer`.
    KVAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer,
               uint64_t partLimit = AVIEnc::kDefaultPartLimit);

    // Open(path, full) opens for reading, Open(path, descriptors...) for
    // writing; Close and IsOpen name the reading side (the writing side is
    // AVIEnc::Close and AVIEnc::IsOpen, or the MediaEncoderInstance view).
    using AVIDec::Close;
    using AVIDec::IsOpen;
    using AVIEnc::Open;
    int Open(const std::string& path, int full) override;

    std::vector<uint8_t> GetGPS() override;
    std::vector<uint8_t> GetGSensor(GSensorHead& head) override;
    std::vector<uint8_t> GetIQ(IQHead& head) override;
    std::vector<uint8_t> GetHeader() override;

    // The vendor chunks of a backup, written after Finish. 0 or -1.
    int WriteGPS(std::span<const uint8_t> samples);
    int WriteGSensor(const GSensorHead& head, std::span<const uint8_t> samples);
    int WriteIQ(const IQHead& head, std::span<const uint8_t> data);
    int WriteHeader(const VendorHeader& header);

private:
    // Data of the first top-level chunk `id` behind the RIFF chunk; `cut`
    // (when given) tells whether the chunks run past the end of the file.
    std::vector<uint8_t> FindVendorChunk(uint32_t id, bool* cut = nullptr);
    // The vendor header of a file cut short (see above); empty when the file
    // has no movie data.
    std::vector<uint8_t> CutShortHeader();

    std::string path_;  // of the file open for reading
};
