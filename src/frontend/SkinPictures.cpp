/*
 * Holds the table of built-in pictures and the rules for using files in their place. Lookups
 * search the table by kind and ID, and the frame sizes found there are the layout's default button
 * sizes. For a replacing file, the frame count is worked out from its proportions, and the two
 * pixel functions then edit a caller's buffer in place to set transparency. The slider functions
 * return picture IDs only, to be looked up separately.
 */
#include "frontend/SkinPictures.h"

#include <algorithm>
#include <cmath>

namespace {

// The widths go with the layout's steps: 40 in a 45-pixel step leaves a gap of 5, while 24 in a
// 24-pixel step makes the buttons touch.
constexpr LayoutSize kMainButton{40, 30};  // bottom rows at 45-pixel steps
constexpr LayoutSize kToolButton{24, 30};  // group 4, 24-pixel steps
constexpr LayoutSize kTitleButton{24, 24};
constexpr LayoutSize kViewSizeButton{24, 16};  // 16 pixels above the view
constexpr LayoutSize kUnitButton{36, 16};
constexpr LayoutSize kCompass{27, 27};
constexpr int kPositionChannelHeight = 11;  // the position slider's strip

constexpr PictureKind B = PictureKind::kBitmap;
constexpr PictureKind I = PictureKind::kIcon;

// Each pair of kind and ID must be unique, because the search stops at the first match; the order
// is otherwise free. The size is that of one frame, so a four-frame 40 x 30 entry describes a 160
// x 30 strip.
constexpr SkinPicture kPictures[] = {
    {B, 148, "bg", 1, {96, 96}},
    {B, 149, "Stop", 4, kMainButton},
    {B, 151, "Exit", 4, kTitleButton},
    {B, 152, "Pause", 4, kMainButton},
    {B, 153, "Play", 4, kMainButton},
    {B, 154, "Save", 4, kMainButton},
    {B, 155, "Min", 4, kTitleButton},
    {B, 159, "Next", 4, kMainButton},
    {B, 160, "Back", 4, kMainButton},
    {B, 161, "ToolBox", 4, kMainButton},
    {B, 162, "Open", 4, kMainButton},
    {B, 165, "ListIcons", 8, {16, 16}},
    {B, 177, "ViewLarge", 4, kViewSizeButton},
    {B, 178, "ViewMedium", 4, kViewSizeButton},
    {B, 179, "ViewSmall", 4, kViewSizeButton},
    {B, 189, "Delete", 4, kMainButton},
    {B, 190, "SliderChannel", 1, {100, 13}},
    {B, 191, "SliderChannelActive", 1, {100, 13}},
    {B, 192, "SliderThumb", 1, {9, 13}},
    {B, 194, "SliderThumbActive", 1, {9, 13}},
    {B, 195, "Map", 4, kToolButton},
    {B, 196, "GSensor", 4, kToolButton},
    {B, 198, "Unlock", 4, kToolButton},
    {B, 199, "Logo", 1, {150, 28}},
    {B, 200, "GpsData", 1, {36, 24}},
    {B, 201, "GpsNoData", 1, {36, 24}},
    {B, 202, "UnitKmh", 4, kUnitButton},  // on 1119, shown while the unit is km/h
    {B, 203, "UnitMph", 4, kUnitButton},  // on 1120, shown while the unit is mph
    {B, 204, "RepairVideo", 4, kToolButton},
    {B, 223, "GSensorScale", 1, {160, 35}},
    {B, 224, "Dock", 4, {16, 16}},
    {B, 246, "Kml", 4, kToolButton},
    {B, 248, "CompassN", 1, kCompass},
    {B, 249, "CompassNE", 1, kCompass},
    {B, 250, "CompassE", 1, kCompass},
    {B, 251, "CompassSE", 1, kCompass},
    {B, 252, "CompassS", 1, kCompass},
    {B, 253, "CompassSW", 1, kCompass},
    {B, 254, "CompassW", 1, kCompass},
    {B, 255, "CompassNW", 1, kCompass},
    {B, 256, "Rotate", 4, kToolButton},
    {B, 257, "RepeatOff", 4, kToolButton},
    {B, 258, "RepeatOn", 4, kToolButton},
    {B, 273, "ColourAdjust", 4, kToolButton},
    {B, 274, "Reset", 4, kTitleButton},
    {B, 341, "PositionChannel640", 1, {640, kPositionChannelHeight}},
    {B, 342, "PositionChannel848", 1, {848, kPositionChannelHeight}},
    {B, 343, "PositionChannel1280", 1, {1280, kPositionChannelHeight}},
    {B, 344, "PositionChannelActive640", 1, {640, kPositionChannelHeight}},
    {B, 345, "PositionChannelActive848", 1, {848, kPositionChannelHeight}},
    {B, 346, "PositionChannelActive1280", 1, {1280, kPositionChannelHeight}},
    {B, 347, "PositionThumb", 1, {11, 11}},
    {B, 348, "PositionThumbActive", 1, {11, 11}},
    {B, 1005, "Snapshot", 4, kMainButton},
    {I, 133, "AppIcon", 1, {32, 32}},
    {I, 191, "Speaker", 1, {16, 16}},
};

}  // namespace

std::span<const SkinPicture> AllSkinPictures() { return kPictures; }

const SkinPicture* FindSkinPicture(PictureKind kind, int id) {
    const auto* found = std::find_if(std::begin(kPictures), std::end(kPictures), [&](const SkinPicture& picture) {
        return picture.kind == kind && picture.id == id;
    });
    return found == std::end(kPictures) ? nullptr : found;
}

// Searches bitmaps only, so 191 gives the slider channel's 100 x 13, not the speaker icon's 16 x
// 16.
LayoutSize BuiltInFrameSize(int id) {
    const SkinPicture* picture = FindSkinPicture(PictureKind::kBitmap, id);
    return picture ? picture->frame : LayoutSize{};
}

// The early return also keeps zero out of the divisor. For a 24 x 30 button, a 120 x 30 file gives
// 5 frames and a 100 x 30 file 4.17, rounded to 4; an 80 x 30 file rounds to 3, so the built-in
// count stays.
int ReplacementFrameCount(const SkinPicture& builtIn, LayoutSize file) {
    if (builtIn.frames < 4 || file.height <= 0 || builtIn.frame.width <= 0) return builtIn.frames;
    // The width of `file` in frames of the built-in proportions.
    const double frames = static_cast<double>(file.width) * builtIn.frame.height /
                          (static_cast<double>(file.height) * builtIn.frame.width);
    const int rounded = static_cast<int>(std::lround(frames));
    return rounded == 4 || rounded == 5 ? rounded : builtIn.frames;
}

void ApplyStripMask(std::span<uint32_t> frame, std::span<const uint32_t> mask) {
    const size_t count = std::min(frame.size(), mask.size());
    for (size_t k = 0; k < count; ++k) {
        // The mask's alpha is ignored and only exact black counts: 0xFF010101 already hides the
        // pixel. Hidden pixels lose their colour as well as their alpha.
        const bool shows = (mask[k] & 0x00FFFFFFu) == 0;
        frame[k] = shows ? (frame[k] | 0xFF000000u) : 0;
    }
}

void ApplyKeyColour(std::span<uint32_t> pixels, ColorRef key) {
    if (pixels.empty()) return;
    const Rgb rgb = ToRgb(key);
    // Must be a copy: with kKeyFromTopLeft the loop clears pixels[0] first, and a reference would
    // then compare the rest with 0. A fixed key is given full alpha, so the opacity test below can
    // stop only a key taken from the picture.
    const uint32_t keyPixel = key == kKeyFromTopLeft
                                  ? pixels[0]
                                  : 0xFF000000u | uint32_t{rgb.red} << 16 | uint32_t{rgb.green} << 8 | rgb.blue;
    // A picture that is transparent at its top-left corner carries its own
    // transparency; only opaque pixels match a key.
    if (keyPixel >> 24 != 0xFF) return;
    for (uint32_t& pixel : pixels)
        if (pixel == keyPixel) pixel = 0;
}

// Tested from the widest down, so a width between two channels takes the narrower one: 1000 gets
// the 848 pictures.
SliderLook PositionSliderLook(int viewWidth) {
    if (viewWidth >= 1280) return {343, 346, false, 347, 348};
    if (viewWidth >= 848) return {342, 345, false, 347, 348};
    return {341, 344, false, 347, 348};
}

SliderLook SmallSliderLook() { return {190, 191, true, 192, 194}; }
