// MediaEncoderInstance: what the card backup needs of a recording writer.
// AVIEnc implements it for AVI files.
#pragma once

#include "container/AviFormat.h"

#include <cstdint>
#include <span>
#include <string>

// Stream handler and compression of the video stream, and the bytes per
// pixel that size the picture (3 for backups).
struct CodecDescriptor {
    uint32_t handler = avi::kHandlerMjpeg;
    uint32_t compression = avi::kHandlerMjpeg;
    uint32_t bytesPerPixel = 3;
};

class MediaEncoderInstance {
public:
    virtual ~MediaEncoderInstance() = default;

    // Creates (or truncates) `path`. A video format code of 0 means no video
    // stream, an audio format code of 0 no audio stream. 0 on success, 1 on
    // failure.
    virtual int Open(const std::string& path, const VideoFormatRecord& video, const CodecDescriptor& codec,
                     uint32_t frameRate, const AudioFormatRecord& audio) = 0;
    // One compressed picture. 0 or -1.
    virtual int WriteVideo(std::span<const uint8_t> frame) = 0;
    // One audio chunk and the raw user block that follows it ("USR1",
    // 16-bit length, payload; empty for none). 0 or -1.
    virtual int WriteAudio(std::span<const uint8_t> audio, std::span<const uint8_t> userBlock) = 0;
    // Writes the index (single part) or closes the last extension part.
    virtual int Finish() = 0;
    // Rewrites the headers and closes the file.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};
