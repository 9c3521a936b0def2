/*
 * Encodes tone chunks on demand and strictly in order, as one encoder per tone carries its state
 * from each second into the next.
 */
#include "mkcard/MediaSource.h"

namespace mkcard {

const Bytes& MediaSource::toneChunk(double frequencyHz, int amplitude, int second) {
    Tone& tone = m_tones[{frequencyHz, amplitude}];
    // Asking for second 5 first also makes seconds 0 to 4.
    while (static_cast<int>(tone.chunks.size()) <= second) {
        const int next = static_cast<int>(tone.chunks.size());
        tone.chunks.push_back(encodeToneChunk(tone.encoder, frequencyHz, amplitude, next));
    }
    return tone.chunks[static_cast<size_t>(second)];
}

}  // namespace mkcard
