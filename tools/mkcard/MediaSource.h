// MediaSource: the pictures and the sound of simulated recordings, made once
// and reused: MJPEG frames by (size, number) and ADPCM one-second chunks of
// the tone by (frequency, amplitude, second). Not thread-safe.
#pragma once

#include "mkcard/Adpcm.h"
#include "mkcard/MjpegFrames.h"

#include <map>
#include <utility>
#include <vector>

namespace mkcard {

class MediaSource {
public:
    explicit MediaSource(int quantiser = 8) : m_frames(quantiser) {}

    const Bytes& frame(PictureSize size, uint32_t number) { return m_frames.frame(size, number); }

    // Chunk `second` (0-based) of a tone that starts at second 0: 8192 bytes.
    const Bytes& toneChunk(double frequencyHz, int amplitude, int second);

private:
    struct Tone {
        ImaAdpcmEncoder encoder;
        std::vector<Bytes> chunks;
    };
    MjpegFrames m_frames;
    std::map<std::pair<double, int>, Tone> m_tones;
};

}  // namespace mkcard
