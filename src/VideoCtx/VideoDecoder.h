// The video output's decoder: one FFmpeg video decoder (send/receive API)
// for the recorder's decoder ids, fed one compressed picture at a time.
#pragma once

#include "VideoCtx/FfmpegPtr.h"

#include <cstdint>
#include <span>
#include <vector>

class VideoDecoder {
public:
    enum class OpenResult { Opened, NotFound, NotOpened };

    // Frees the previous decoder and opens one for `decoderId` (kDecoderMjpeg
    // or kDecoderH264) with the given extra data. The id and the extra-data
    // size are remembered even when opening fails, so that the same frames do
    // not retry it.
    OpenResult Open(uint32_t decoderId, std::span<const uint8_t> extraData);

    uint32_t DecoderId() const { return m_decoderId; }
    uint32_t ExtraDataSize() const { return m_extraDataSize; }

    // Decodes one compressed picture. Returns the decoded picture, valid until
    // the next call, or null when the data gives no complete, undamaged picture.
    AVFrame* Decode(std::span<const uint8_t> data);

private:
    uint32_t m_decoderId = 0;
    uint32_t m_extraDataSize = 0;
    CodecContextPtr m_context;
    FramePtr m_frame;
    PacketPtr m_packet;
    std::vector<uint8_t> m_input;  // the picture with FFmpeg's zero padding behind it
};
