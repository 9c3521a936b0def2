/*
 * Serves chunk reads from a memory window that Start resets for each recording and Bytes refills
 * on a miss, announcing the range that follows to the card.
 */
#include "SourceCtx/ChunkReadAhead.h"

#include <algorithm>

void ChunkReadAhead::Start(uint64_t end) {
    m_window.clear();
    m_start = 0;
    m_end = end;
    m_failed = false;
}

std::span<const uint8_t> ChunkReadAhead::Bytes(CStoReader& card, uint64_t position, uint32_t count) {
    if (m_failed) return {};
    if (position < m_start || position + count > m_start + m_window.size()) {
        // At or past `m_end` nothing is read ahead, yet the window still gets `count` bytes. With
        // 100 KiB left and a 4 KiB chunk, 100 KiB are read.
        const uint64_t ahead = position < m_end ? std::min<uint64_t>(kWindowBytes, m_end - position) : 0;
        m_window.resize(std::max<uint64_t>(ahead, count));
        m_start = position;
        card.ReadExactly();
        if (!card.SetDevicePointer64(position) ||
            !card.ReadDevice(m_window.data(), static_cast<uint32_t>(m_window.size()))) {
            m_failed = true;
            m_window.clear();
            return {};
        }
        const uint64_t next = position + m_window.size();
        if (next < m_end) card.WillRead(next, std::min<uint64_t>(kWindowBytes, m_end - next));
    }
    return std::span<const uint8_t>(m_window).subspan(position - m_start, count);
}
