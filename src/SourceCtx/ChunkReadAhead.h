// ChunkReadAhead: the backup's reads of a recording's chunks, in runs.
//
// The chunks of a recording lie one behind the other in its slot, so one
// read of a window of up to kWindowBytes (about two seconds of recording)
// from a chunk's position serves the chunks behind it too: one positioned
// read, and one size check of the card before it (CStoReader's
// SetDevicePointer64), per window instead of per chunk. Windows end at the
// end of the recording's chunks given to Start, so nothing behind them is
// read.
//
// The kernel reads no more than the windows ask for (its own read-ahead
// would also read the unused rest of the recording's slot, on a card image
// a sparse hole it fills with zeros), and the window behind the one just
// read is fetched in the background while the chunks of this one are
// written.
//
// A window is read only from the card as it is at that moment, through the
// same size check and read as a single chunk. When a window cannot be read
// (the card shrank or went away, a bad sector inside it) Bytes gives
// nothing, for the rest of the recording, and the caller reads each chunk
// alone as it did without read-ahead, so a chunk fails exactly when it would
// have failed on its own.
#pragma once

#include "storage/CStoReader.h"

#include <cstdint>
#include <span>
#include <vector>

class ChunkReadAhead {
public:
    static constexpr uint32_t kWindowBytes = uint32_t{1} << 20;

    // Forgets the window before the chunks of a recording whose chunks end
    // at byte `end` of the card.
    void Start(uint64_t end);

    // The `count` bytes at byte `position` of the card (a multiple of 512,
    // as the card is read from sector boundaries), from the window; a new
    // window is read from `position` when they are not all in it. Empty
    // when the window cannot be read (see above).
    std::span<const uint8_t> Bytes(CStoReader& card, uint64_t position, uint32_t count);

private:
    std::vector<uint8_t> m_window;
    uint64_t m_start = 0;  // card position of m_window's first byte
    uint64_t m_end = 0;    // where the recording's chunks end
    bool m_failed = false;
};
