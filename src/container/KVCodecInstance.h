// KVCodecInstance: the recorder's side data of a recording — GPS samples,
// G-sensor samples and head, IQ data and head, and the 36-byte vendor header.
//
// Every operation returns a new buffer owned by the caller; an empty buffer
// means "no data" (missing or damaged). Record layouts: KVRecords.h.
#pragma once

#include "container/KVRecords.h"
#include "storage/FileIOInstance.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVCodecInstance {
public:
    virtual ~KVCodecInstance() = default;

    // GPS samples, 32 bytes each.
    virtual std::vector<uint8_t> GetGPS() = 0;
    // G-sensor samples, 8 bytes each; `head` gets the G-sensor head.
    virtual std::vector<uint8_t> GetGSensor(GSensorHead& head) = 0;
    // IQ records, 24 bytes each; `head` gets the IQ head.
    virtual std::vector<uint8_t> GetIQ(IQHead& head) = 0;
    // The vendor header (36 bytes when present).
    virtual std::vector<uint8_t> GetHeader() = 0;
};

// The two streams a codec owns: the reader's and the writer's. Codecs
// derive from it first so that the streams outlive the reader and writer
// parts that use them.
class CodecStreams {
protected:
    CodecStreams(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer)
        : readStream_(std::move(reader)), writeStream_(std::move(writer)) {}

    std::unique_ptr<FileIOInstance> readStream_;
    std::unique_ptr<FileIOInstance> writeStream_;
};
