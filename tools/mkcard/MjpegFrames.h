// MjpegFrames: the MJPEG pictures of simulated recordings.
//
// A picture of width × height shows, per channel, a sky-to-road gradient, a
// bar that moves with the frame number, the frame number in large digits and
// the machine-readable FrameCode band. Two-channel sizes (1280×480, 1440×240,
// 1440×288) hold two such pictures side by side, channel 1 on the left.
// Pictures are encoded with FFmpeg's MJPEG encoder (YUVJ422P, fixed
// quantiser, bit-exact) once per (size, frame number) and then served from a
// cache, so recordings of the same size share their frames. Not thread-safe:
// use one object per thread.
#pragma once

#include "mkcard/Bytes.h"
#include "mkcard/Error.h"
#include "mkcard/FrameCode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace mkcard {

struct PictureSize {
    int width = 640;
    int height = 480;
    bool operator==(const PictureSize&) const = default;
};

// The picture sizes the recorder writes.
const std::vector<PictureSize>& recorderPictureSizes();

// 2 for the side-by-side sizes 1280×480, 1440×240 and 1440×288, else 1.
int pictureChannels(PictureSize size);

class MjpegFrames {
public:
    // quantiser: FFmpeg's fixed MJPEG quantiser (2 = best, 31 = smallest).
    explicit MjpegFrames(int quantiser = 8);
    ~MjpegFrames();
    MjpegFrames(const MjpegFrames&) = delete;
    MjpegFrames& operator=(const MjpegFrames&) = delete;

    // JPEG data of frame `number` (0-based) at `size`; the reference stays
    // valid as long as this object lives.
    const Bytes& frame(PictureSize size, uint32_t number);

    // Number of distinct pictures encoded so far.
    size_t encodedCount() const { return m_cache.size(); }

private:
    struct Encoder;
    Encoder& encoderFor(PictureSize size);

    int m_quantiser;
    std::map<std::pair<int, int>, std::unique_ptr<Encoder>> m_encoders;
    std::map<std::tuple<int, int, uint32_t>, Bytes> m_cache;
};

// A decoded picture's luma plane.
struct DecodedLuma {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;  // width × height, tightly packed
    LumaView view() const { return {luma.data(), width, width, height}; }
};

// Decodes one JPEG with FFmpeg; nullopt when it does not decode.
std::optional<DecodedLuma> decodeJpegLuma(std::span<const uint8_t> jpeg);

// Decodes a JPEG and reads the code of each of its channels.
std::vector<std::optional<FrameIdentity>> readJpegFrameCodes(std::span<const uint8_t> jpeg);

}  // namespace mkcard
