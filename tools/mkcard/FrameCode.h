// FrameCode: every simulated picture says which frame it is.
//
// Each channel's picture (the whole picture, or the left/right half of a
// two-channel picture) carries a band of 24 large cells across its full
// width, from 1/16 to 3/16 of its height — well clear of the date stamp the
// player draws at the bottom. Cell 0 is white and cell 1 black (references),
// cell 2 the channel (black = channel 1, white = channel 2), cells 3..22 the
// frame number (20 bits, most significant first, white = 1) and cell 23 a
// check bit (white when bits 2..22 hold an even number of ones). All
// positions are fractions of the channel picture, so the code survives JPEG
// compression and scaling (half size, doubled height, crops of one channel).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mkcard {

constexpr uint32_t kMaxFrameCodeNumber = (1u << 20) - 1;

// A read-only view of a luma (grey) plane; linesize may exceed width.
struct LumaView {
    const uint8_t* data = nullptr;
    int linesize = 0;
    int width = 0;
    int height = 0;

    // The sub-rectangle [x, x + w) × [0, height) of this view.
    LumaView columns(int x, int w) const { return {data + x, linesize, w, height}; }
};

struct FrameIdentity {
    uint32_t number = 0;  // 0-based frame number in its recording
    int channel = 1;      // 1 = left camera (or the only one), 2 = right camera
    bool operator==(const FrameIdentity&) const = default;
};

// Paints the code for (number, channel) into one channel's luma plane.
void paintFrameCode(uint8_t* luma, int linesize, int width, int height, FrameIdentity identity);

// Reads the code of one channel's picture; nullopt when no valid code is seen.
std::optional<FrameIdentity> readFrameCode(const LumaView& picture);

// Reads each channel of a picture holding `channels` pictures side by side.
std::vector<std::optional<FrameIdentity>> readFrameCodes(const LumaView& picture, int channels);

}  // namespace mkcard
