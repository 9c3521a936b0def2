// The skin's pictures: what each one is called, its frames and their size,
// and the pixel rules for pictures that replace them.
//
// Every picture is an SVG file of resources/pictures named after it ("Open"
// -> Open.svg), drawn at its size in pixels and rendered at the screen's scale.
// A button picture is a strip of equal frames side by side: 0 normal, 1 mouse
// over, 2 pressed or checked, 3 disabled, and in a five-frame strip 4 the
// mask. A file "UI/<name>.png" or "UI/<name>.bmp" beside the program or in the
// user's data folder replaces a picture by name; its size then sets the
// button's size.
//
// The numbers are the pictures' resource IDs, the numbers the windows name
// them by. Bitmaps and icons count apart: icon 191 (the speaker) is not
// bitmap 191 (the small slider's active channel).
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/LayoutGeometry.h"

#include <cstdint>
#include <span>

enum class PictureKind { kBitmap, kIcon };

struct SkinPicture {
    PictureKind kind = PictureKind::kBitmap;
    int id = 0;
    const char* name = "";  // file stem of the SVG and of a replacing file
    int frames = 1;         // equal frames side by side
    LayoutSize frame;       // one frame, pixels at 1x

    LayoutSize Strip() const { return {frame.width * frames, frame.height}; }
};

std::span<const SkinPicture> AllSkinPictures();
// nullptr for an unknown ID.
const SkinPicture* FindSkinPicture(PictureKind kind, int id);
// The frame size of bitmap `id` (a button picture), {0, 0} when unknown.
LayoutSize BuiltInFrameSize(int id);

// Frames of a button strip.
inline constexpr int kFrameNormal = 0;
inline constexpr int kFrameMouseOver = 1;
inline constexpr int kFramePressed = 2;  // also checked
inline constexpr int kFrameDisabled = 3;
inline constexpr int kFrameMask = 4;  // five-frame strips only

// The number of frames of a replacing file: the count whose frames keep the
// built-in frame's proportions (a 200 x 30 file for a 40 x 30 button has five
// frames, 160 x 30 or 320 x 60 four). Button strips have four frames or five
// with a mask; any other result keeps the built-in count.
int ReplacementFrameCount(const SkinPicture& builtIn, LayoutSize file);

// Frame `frame` of a strip whose frames are `frameSize`.
constexpr LayoutRect StripFrameRect(LayoutSize frameSize, int frame) {
    return LayoutRect::FromSize(frame * frameSize.width, 0, frameSize.width, frameSize.height);
}

// A five-frame strip is drawn through its mask: where the mask is black the
// frame's pixel shows, elsewhere the background. Sets the alpha of `frame`
// (32-bit 0xAARRGGBB pixels) from `mask` (the same number of pixels).
void ApplyStripMask(std::span<uint32_t> frame, std::span<const uint32_t> mask);

// Transparent key colour of the sliders' channels and of transparent static
// pictures loaded from files: opaque pixels (0xAARRGGBB) of exactly the key
// colour become transparent. kKeyFromTopLeft takes the key from the
// picture's first (top-left) pixel; a picture transparent there already
// carries its own transparency and is left as it is.
inline constexpr ColorRef kKeyFromTopLeft{0xFF000000};
inline constexpr ColorRef kTransparentStaticKey{0x0000FF};  // pure red
void ApplyKeyColour(std::span<uint32_t> pixels, ColorRef key);

// The pictures of a bitmap slider: channel and thumb, each with an "active"
// twin (the channel up to the thumb; the thumb while dragged).
struct SliderLook {
    int channel = 0;
    int activeChannel = 0;
    bool channelKeyed = false;  // drawn with the key colour of its top-left pixel
    int thumb = 0;
    int activeThumb = 0;
};

// The position slider (1088) takes the channel of the view's width: 1280 or
// wider 343/346, 848 or wider 342/345, else 341/344; thumb 347/348.
SliderLook PositionSliderLook(int viewWidth);
// The volume slider (1090) and the colour adjust sliders: channel 190/191
// keyed, thumb 192/194.
SliderLook SmallSliderLook();
