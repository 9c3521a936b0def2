// The skin's small models: the bitmap slider's pixel and value formulas,
// dragging and keys; the skinned button's frames per state and its check
// modes; picture strips, masks and key colours; the nine-part background; the
// colour adjust panel; the job progress bar; and that every picture the skin names is drawn, at the
// size the skin expects.
#include "frontend/BitmapSliderModel.h"
#include "frontend/ColourAdjustModel.h"
#include "frontend/SkinBackground.h"
#include "frontend/SkinButtonModel.h"
#include "frontend/SkinControls.h"
#include "frontend/SkinPictures.h"
#include "frontend/TextProgressModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds a slider with no margins and no explicit direction or position. Tests that need those set
// them on the returned model before asking for pixels.
BitmapSliderModel Slider(LayoutSize size, LayoutSize thumb, int minimum, int maximum) {
    BitmapSliderModel slider;
    slider.SetSize(size);
    slider.SetThumbSize(thumb);
    slider.SetRange(minimum, maximum);
    return slider;
}

// One row of the end-point table. Pixels run along the slider's direction and name the middle of
// the thumb, not its edge, so the ends depend on the thumb's size as well as on the margins.
struct SliderCase {
    // Becomes the suffix of the generated test's name, so it has to be unique in the table and use
    // only letters, digits and underscores.
    const char* name;
    LayoutSize size;
    LayoutSize thumb;
    LayoutRect margins;  // left, top, right, bottom
    // When true, the height of the size and thumb and the top and bottom margins count, instead of
    // the width and the left and right margins.
    bool vertical;
    int minimum;
    int maximum;
    // Leading margin plus half the thumb, rounded down: 11 / 2 = 5 for the position slider, 3 + 10
    // / 2 = 8 with margins, 4 + 13 / 2 = 10 for the vertical one.
    int lowPixel;   // pixel of the minimum
    // Length less the trailing margin and the thumb, plus half the thumb: 640 - 11 + 5 = 634, 100
    // - 5 - 10 + 5 = 90 with margins, 120 - 6 - 13 + 6 = 107 for the vertical one.
    int highPixel;  // pixel of the maximum
};

class BitmapSliderEndsTest : public ::testing::TestWithParam<SliderCase> {};

// Checks both directions of the formula at the ends only, because with more values than pixels, as
// in 9000 frames over 1270 thumb places, values in between share a pixel and cannot all come back.
TEST_P(BitmapSliderEndsTest, BothEndsRoundTrip) {
    const SliderCase& c = GetParam();
    BitmapSliderModel slider = Slider(c.size, c.thumb, c.minimum, c.maximum);
    slider.SetMargins(c.margins.left, c.margins.top, c.margins.right, c.margins.bottom);
    slider.SetVertical(c.vertical);
    EXPECT_EQ(slider.PixelOf(c.minimum), c.lowPixel);
    EXPECT_EQ(slider.PixelOf(c.maximum), c.highPixel);
    EXPECT_EQ(slider.ValueOf(c.lowPixel), c.minimum);
    EXPECT_EQ(slider.ValueOf(c.highPixel), c.maximum);
    // SetPos returns the thumb's new pixel. Going to the maximum first makes sure that the return
    // to the minimum is a real move.
    EXPECT_EQ(slider.SetPos(c.maximum), c.highPixel);
    EXPECT_EQ(slider.SetPos(c.minimum), c.lowPixel);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapSliderEndsTest,
                         ::testing::Values(
                             // The position slider under the small view: a 300-frame recording.
                             SliderCase{"position_small", {640, 11}, {11, 11}, {}, false, 0, 299, 5, 634},
                             // Five minutes at 30 frames per second: more values than pixels.
                             SliderCase{"position_long", {1280, 11}, {11, 11}, {}, false, 0, 8999, 5, 1274},
                             SliderCase{"volume", {100, 13}, {9, 13}, {}, false, 0, 10, 4, 95},
                             SliderCase{"contrast", {100, 13}, {9, 13}, {}, false, -80, 100, 4, 95},
                             SliderCase{"margins", {100, 13}, {10, 13}, {3, 0, 5, 0}, false, -100, 100, 8, 90},
                             SliderCase{"vertical", {13, 120}, {9, 13}, {0, 4, 0, 6}, true, 0, 50, 10, 107}),
                         [](const ::testing::TestParamInfo<SliderCase>& info) { return std::string(info.param.name); });

// The round trip needs at least as many pixels of travel as steps in the range. Here 629 pixels
// serve 299 steps, and 191 pixels serve 180 steps. Value 1 lies 2.1 pixels along the first track,
// so rounding down in both directions would turn it back into 0 and fail.
TEST(BitmapSliderTest, EveryValueRoundTripsWhenTheTrackHasAPixelPerValue) {
    BitmapSliderModel slider = Slider({640, 11}, {11, 11}, 0, 299);
    for (int value = 0; value <= 299; ++value) ASSERT_EQ(slider.ValueOf(slider.PixelOf(value)), value);
    BitmapSliderModel contrast = Slider({200, 13}, {9, 13}, -80, 100);
    for (int value = -80; value <= 100; ++value) ASSERT_EQ(contrast.ValueOf(contrast.PixelOf(value)), value);
}

// Two cases with nothing to divide by or travel along: a range with a single value, and a track of
// 8 pixels under a thumb of 11. In both, the thumb stays at half its own width, pixel 5, and
// pixels map to the minimum.
TEST(BitmapSliderTest, EmptyRangeOrTooShortKeepsTheThumbAtTheStart) {
    // A one-frame recording: range 0 to 0.
    BitmapSliderModel slider = Slider({640, 11}, {11, 11}, 0, 0);
    // The position 7 is clamped to 0, the only value in the range, so the returned pixel is the
    // start.
    EXPECT_EQ(slider.SetPos(7), 5);
    EXPECT_EQ(slider.GetPos(), 0);
    EXPECT_EQ(slider.ValueOf(300), 0);
    slider.MouseDown(300);
    EXPECT_FALSE(slider.MouseMove(400));
    // A press and release still ends in a notice, even though the position could not change.
    EXPECT_EQ(slider.MouseUp()->position, 0);

    BitmapSliderModel tiny = Slider({8, 11}, {11, 11}, 0, 10);
    EXPECT_EQ(tiny.PixelOf(10), 5);
    EXPECT_EQ(tiny.ValueOf(7), 0);
}

TEST(BitmapSliderTest, SetPosClampsAndSetRangeKeepsThePositionInside) {
    BitmapSliderModel slider = Slider({100, 13}, {9, 13}, -80, 100);
    slider.SetPos(-120);
    EXPECT_EQ(slider.GetPos(), -80);
    slider.SetPos(150);
    EXPECT_EQ(slider.GetPos(), 100);
    slider.SetRange(0, 10);
    // The old position 100 lies outside the new range 0 to 10, so it is pulled to the nearer end
    // and the thumb stays at the far pixel, 95.
    EXPECT_EQ(slider.GetPos(), 10);
    EXPECT_EQ(slider.ThumbPixel(), 95);
    // The rectangle starts half a thumb before the thumb's pixel: 95 - 4 = 91.
    EXPECT_EQ(slider.ThumbRect(), LayoutRect::FromSize(91, 0, 9, 13));
    // The setter returns the page size it replaces, so 20 is the default and 25 is only seen by
    // the getter afterwards.
    EXPECT_EQ(slider.SetPageSize(25), 20);
    EXPECT_EQ(slider.PageSize(), 25);
}

// A press on the thumb remembers how far from its middle it was grabbed, and later moves subtract
// that distance. Without it the thumb would jump by 3 pixels at the first move.
TEST(BitmapSliderTest, DragFromTheThumbKeepsTheGrabOffset) {
    BitmapSliderModel slider = Slider({640, 11}, {11, 11}, 0, 299);
    slider.SetPos(100);
    // 100 of 299 steps over 629 pixels is 210.4, and the start pixel 5 brings it to 215.
    const int thumb = slider.ThumbPixel();  // 215
    slider.MouseDown(thumb + 3);
    EXPECT_TRUE(slider.Dragging());
    EXPECT_EQ(slider.GetPos(), 100);  // no jump
    // The mouse goes to 260, which less the grab offset of 3 puts the thumb at 257.
    const auto drag = slider.MouseMove(thumb + 3 + 42);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->message, UM_SLIDER_DRAG);
    EXPECT_EQ(slider.ThumbPixel(), thumb + 42);
    EXPECT_EQ(drag->position, slider.ValueOf(thumb + 42));
    EXPECT_FALSE(slider.MouseMove(thumb + 3 + 42));  // the thumb did not move
    // Past the end: clamped to the maximum, reported once.
    EXPECT_EQ(slider.MouseMove(2000)->position, 299);
    // The thumb already rests at the end, so moving further out gives no new notice. A notice
    // comes only when the thumb moves.
    EXPECT_FALSE(slider.MouseMove(2100));
    const auto drop = slider.MouseUp();
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->message, UM_SLIDER_DROP);
    EXPECT_EQ(drop->position, 299);
    EXPECT_FALSE(slider.Dragging());
    // The first release ended the drag, so a second one has nothing to report.
    EXPECT_FALSE(slider.MouseUp());
}

// The thumb starts around pixel 5, so a press at 320 misses it. The position changes on the press
// itself, without waiting for a move, and the release then reports that same position.
TEST(BitmapSliderTest, ClickFarFromTheThumbJumpsAtOnce) {
    BitmapSliderModel slider = Slider({640, 11}, {11, 11}, 0, 299);
    slider.MouseDown(320);
    EXPECT_EQ(slider.GetPos(), slider.ValueOf(320));
    EXPECT_EQ(slider.ThumbPixel(), 320);
    const auto drop = slider.MouseUp();
    EXPECT_EQ(drop->message, UM_SLIDER_DROP);
    EXPECT_EQ(drop->position, slider.ValueOf(320));
}

// Arrow keys step by 1 and page keys by the default page of 20, with right and down raising the
// value. Each key gives a finished change, so the notice is a drop and never a drag. Page down at
// 100 and left at 0 are clamped, yet still give a notice.
TEST(BitmapSliderTest, KeysMoveThePositionAndPostDropOnly) {
    BitmapSliderModel slider = Slider({100, 13}, {9, 13}, 0, 100);
    slider.SetPos(50);
    const std::pair<SliderKey, int> steps[] = {
        {SliderKey::kPageDown, 70}, {SliderKey::kPageUp, 50}, {SliderKey::kRight, 51}, {SliderKey::kDown, 52},
        {SliderKey::kLeft, 51},     {SliderKey::kUp, 50},     {SliderKey::kEnd, 100},  {SliderKey::kPageDown, 100},
        {SliderKey::kHome, 0},      {SliderKey::kLeft, 0},
    };
    for (const auto& [key, position] : steps) {
        const auto notice = slider.Key(key);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->message, UM_SLIDER_DROP);
        EXPECT_EQ(notice->position, position);
    }
}

// Disabling in the middle of a drag drops it silently: the release that follows returns nothing,
// so a caller that waits for a drop notice will not get one in this case.
TEST(BitmapSliderTest, DisabledSliderIgnoresInputAndDisablingEndsADrag) {
    BitmapSliderModel slider = Slider({100, 13}, {9, 13}, 0, 10);
    slider.MouseDown(50);
    slider.Enable(false);
    EXPECT_FALSE(slider.Dragging());
    EXPECT_FALSE(slider.MouseUp());
    slider.MouseDown(90);
    EXPECT_FALSE(slider.Dragging());
    EXPECT_FALSE(slider.Key(SliderKey::kEnd));
}

// One row of button state and the frame it must show. The frame is chosen by precedence: disabled
// wins over everything, then pressed or checked, then mouse over, then normal.
struct FrameCase {
    bool enabled;
    bool mouseOver;
    bool pressed;
    bool checked;
    int frame;
};

TEST(SkinButtonTest, FrameByState) {
    const FrameCase cases[] = {
        {true, false, false, false, kFrameNormal},  {true, true, false, false, kFrameMouseOver},
        {true, true, true, false, kFramePressed},   {true, false, false, true, kFramePressed},
        {true, true, false, true, kFramePressed},   {false, false, false, false, kFrameDisabled},
        {false, true, false, true, kFrameDisabled},
    };
    for (const FrameCase& c : cases) {
        SkinButtonModel button(CheckMode::kToggle);
        button.SetChecked(c.checked);
        if (c.mouseOver) button.MouseEnter();
        if (c.pressed) button.MouseDown();
        // Disabling comes last because a disabled button ignores mouse input. Done earlier, the
        // press in a row would never reach the model.
        button.SetEnabled(c.enabled);
        EXPECT_EQ(button.Frame(), c.frame) << c.enabled << c.mouseOver << c.pressed << c.checked;
        // The text moves with the sunken picture, 2 right and 1 down. Leaving out the mouse-over
        // flag is right only because the one pressed row also has the mouse over the button; a
        // press with the mouse away does not show as sunk.
        const bool sunk = c.enabled && (c.pressed || c.checked);
        EXPECT_EQ(button.TextOffset(), sunk ? (LayoutPoint{2, 1}) : (LayoutPoint{0, 0}));
    }
}

// A press counts only if the release also happens over the button. Leaving while pressed brings
// back the normal frame and turns the release into no click. The default check mode reports a
// plain click and leaves the checked state alone.
TEST(SkinButtonTest, PressShowsOnlyWhileTheMouseIsOver) {
    SkinButtonModel button;
    button.MouseEnter();
    button.MouseDown();
    EXPECT_EQ(button.Frame(), kFramePressed);
    button.MouseLeave();
    EXPECT_EQ(button.Frame(), kFrameNormal);
    EXPECT_EQ(button.MouseUp(), ButtonClick::kNone);  // released elsewhere
    button.MouseEnter();
    button.MouseDown();
    EXPECT_EQ(button.MouseUp(), ButtonClick::kClicked);
    EXPECT_EQ(button.Frame(), kFrameMouseOver);
    EXPECT_FALSE(button.Checked());
}

// The space key acts as a full click and needs no mouse over the button. A toggle flips on each
// click, while a radio button can only check itself and reports that even when it is already
// checked.
TEST(SkinButtonTest, ToggleFlipsAndRadioChecks) {
    SkinButtonModel toggle(CheckMode::kToggle);
    toggle.MouseEnter();
    toggle.MouseDown();
    EXPECT_EQ(toggle.MouseUp(), ButtonClick::kToggled);
    EXPECT_TRUE(toggle.Checked());
    toggle.MouseLeave();
    EXPECT_EQ(toggle.Frame(), kFramePressed);  // checked
    EXPECT_EQ(toggle.SpaceKey(), ButtonClick::kToggled);
    EXPECT_FALSE(toggle.Checked());

    SkinButtonModel radio(CheckMode::kRadio);
    EXPECT_EQ(radio.SpaceKey(), ButtonClick::kChecked);
    EXPECT_TRUE(radio.Checked());
    EXPECT_EQ(radio.SpaceKey(), ButtonClick::kChecked);  // stays checked
    EXPECT_TRUE(radio.Checked());
    // The model knows nothing of its group, so whoever owns the buttons has to clear the others.
    radio.SetChecked(false);  // another button of the group was checked
    EXPECT_EQ(radio.Frame(), kFrameNormal);

    // Neither a full mouse click nor the space key gets through while disabled, and the checked
    // state stays as it was.
    SkinButtonModel disabled(CheckMode::kToggle);
    disabled.SetEnabled(false);
    disabled.MouseEnter();
    disabled.MouseDown();
    EXPECT_EQ(disabled.MouseUp(), ButtonClick::kNone);
    EXPECT_EQ(disabled.SpaceKey(), ButtonClick::kNone);
    EXPECT_FALSE(disabled.Checked());
}

// A strip holds its frames side by side, so frame 2 of a 40 by 30 picture spans 80 to 120. For a
// replacement, the frame width is scaled by the height before counting: a height of 60 instead of
// 30 makes a frame 80 wide, so 400 / 80 = 5 frames. A width of 100 would give 2.5 frames, which is
// why the catalogue's count is used.
TEST(SkinPicturesTest, StripFrames) {
    EXPECT_EQ(StripFrameRect({40, 30}, kFramePressed), (LayoutRect{80, 0, 120, 30}));
    const SkinPicture& open = *FindSkinPicture(PictureKind::kBitmap, 162);
    EXPECT_EQ(open.Strip(), (LayoutSize{160, 30}));
    EXPECT_EQ(ReplacementFrameCount(open, {160, 30}), 4);
    EXPECT_EQ(ReplacementFrameCount(open, {200, 30}), 5);
    EXPECT_EQ(ReplacementFrameCount(open, {320, 60}), 4);
    EXPECT_EQ(ReplacementFrameCount(open, {400, 60}), 5);
    EXPECT_EQ(ReplacementFrameCount(open, {100, 30}), 4);  // no sense: the built-in count
    const SkinPicture& logo = *FindSkinPicture(PictureKind::kBitmap, 199);
    EXPECT_EQ(ReplacementFrameCount(logo, {300, 56}), 1);
}

// Black in the mask keeps the pixel and white clears it to 0, colour and alpha together. The frame
// is changed in place, and both vectors hold one entry per pixel.
TEST(SkinPicturesTest, FiveFrameStripsShowThroughTheirMask) {
    std::vector<uint32_t> frame = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    const std::vector<uint32_t> mask = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
    ApplyStripMask(frame, mask);
    EXPECT_EQ(frame, (std::vector<uint32_t>{0xFF112233, 0, 0xFF778899, 0}));
}

TEST(SkinPicturesTest, KeyColourMakesMatchingPixelsTransparent) {
    const uint32_t red = 0xFFFF0000;  // pure red, opaque
    std::vector<uint32_t> picture = {0xFF101010, red, 0xFF101010, 0xFF202020};
    ApplyKeyColour(picture, kTransparentStaticKey);
    EXPECT_EQ(picture, (std::vector<uint32_t>{0xFF101010, 0, 0xFF101010, 0xFF202020}));
    // This runs on the result of the first call. The corner is now the key, so the third pixel,
    // which has the same colour, is cleared too. The key has to be read before the corner itself
    // is cleared, or the third pixel would stay.
    ApplyKeyColour(picture, kKeyFromTopLeft);
    EXPECT_EQ(picture, (std::vector<uint32_t>{0, 0, 0, 0xFF202020}));
    // A picture transparent at its corner carries its own transparency.
    std::vector<uint32_t> drawn = {0, 0xFF000000, 0x80000000};
    ApplyKeyColour(drawn, kKeyFromTopLeft);
    // Nothing changes, although the other pixels are black with different alpha: a corner of 0
    // switches the keying off.
    EXPECT_EQ(drawn, (std::vector<uint32_t>{0, 0xFF000000, 0x80000000}));
}

// The position slider picks its channel by width, with a picture of its own for 640, 848 and 1280.
// Its channel is not keyed, while the small slider's channel is.
TEST(SkinPicturesTest, SlidersTakeTheirPictures) {
    EXPECT_EQ(PositionSliderLook(1280).channel, 343);
    EXPECT_EQ(PositionSliderLook(1280).activeChannel, 346);
    EXPECT_EQ(PositionSliderLook(848).channel, 342);
    EXPECT_EQ(PositionSliderLook(640).channel, 341);
    EXPECT_EQ(PositionSliderLook(640).activeThumb, 348);
    EXPECT_FALSE(PositionSliderLook(640).channelKeyed);
    const SliderLook small = SmallSliderLook();
    EXPECT_TRUE(small.channelKeyed);
    EXPECT_EQ(small.thumb, 192);
    EXPECT_EQ(small.activeThumb, 194);
}

// The number in attribute `name` of an SVG file's root element; -1 when
// it is missing.
int RootAttribute(const std::string& svg, const std::string& name) {
    // The search starts at the svg tag, so an XML declaration or comment before it with a width of
    // its own is not picked up.
    const size_t root = svg.find("<svg");
    if (root == std::string::npos) return -1;
    const size_t end = svg.find('>', root);
    // The leading space keeps "width" from matching the end of a longer name such as
    // "stroke-width". It also means that the attribute has to follow a plain space, not a line
    // break.
    const size_t at = svg.find(" " + name + "=\"", root);
    // A match beyond the tag's closing bracket belongs to an inner element, so it counts as
    // missing.
    if (at == std::string::npos || at > end) return -1;
    // The 3 skips the space, the equals sign and the opening quote. std::stoi stops at the first
    // character that is not a digit, so "640px" reads as 640, but a value that does not start with
    // a number throws.
    return std::stoi(svg.substr(at + name.size() + 3));
}

// The pictures of resources/pictures: one SVG per catalogue entry, as large as
// the catalogue's strip.
TEST(SkinPicturesTest, EveryPictureIsDrawnAtItsSize) {
    // ORB_SOURCE_DIR has to be defined by the build, because the pictures are read from the source
    // tree and not from the program's resources.
    const std::filesystem::path folder = std::filesystem::path(ORB_SOURCE_DIR) / "resources" / "pictures";
    for (const SkinPicture& picture : AllSkinPictures()) {
        SCOPED_TRACE(picture.name);
        std::ifstream file(folder / (std::string(picture.name) + ".svg"));
        ASSERT_TRUE(file.is_open());
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(RootAttribute(text, "width"), picture.Strip().width);
        EXPECT_EQ(RootAttribute(text, "height"), picture.Strip().height);
    }
}

// Looks up the picture of each button with both flags off and expects four frames, one for each
// state a button can show. The flags pick other pictures, which are checked for play/pause and
// repeat only by being present.
TEST(SkinPicturesTest, EveryButtonHasAFourFrameStrip) {
    for (int group = 0; group < kButtonGroupCount; ++group)
        for (const int id : ButtonGroup(group)) {
            const SkinPicture* picture = FindSkinPicture(PictureKind::kBitmap, ButtonPictureId(id, false, false));
            ASSERT_NE(picture, nullptr) << id;
            EXPECT_EQ(picture->frames, 4) << id;
        }
    for (const int id : {ctl::kUnitMph, ctl::kUnitKmh, ctl::kDockLeft, ctl::kColourReset})
        EXPECT_EQ(FindSkinPicture(PictureKind::kBitmap, ButtonPictureId(id, false, false))->frames, 4) << id;
    EXPECT_NE(FindSkinPicture(PictureKind::kBitmap, ButtonPictureId(ctl::kPlayPause, true, false)), nullptr);
    EXPECT_NE(FindSkinPicture(PictureKind::kBitmap, ButtonPictureId(ctl::kRepeat, false, true)), nullptr);
    // Icon 191 and bitmap 191 are different pictures.
    EXPECT_STREQ(FindSkinPicture(PictureKind::kIcon, 191)->name, "Speaker");
    // The lookup goes by kind and number together, so a number alone does not identify a picture.
    EXPECT_STREQ(FindSkinPicture(PictureKind::kBitmap, 191)->name, "SliderChannelActive");
}

// An initial tooltip is a string number, with an optional format around the text. For rotation,
// "%s 180" puts the angle after the catalogue's words.
TEST(SkinControlsTest, TooltipsAsTheLayoutSetsThem) {
    EXPECT_EQ(InitialTooltip(ctl::kPlayPause)->stringId, 107);
    EXPECT_EQ(InitialTooltip(ctl::kKml)->stringId, kTextKmlTip);
    const ButtonTooltip rotation = *InitialTooltip(ctl::kRotation);
    EXPECT_EQ(rotation.stringId, 148);
    EXPECT_STREQ(rotation.format, "%s 180");
    EXPECT_EQ(InitialTooltip(ctl::kRepeat)->stringId, 150);
    // Every button the window shows says what it does, in the catalogue's words.
    for (const int id :
         {ctl::kStop,        ctl::kPlayPause, ctl::kSave,       ctl::kSnapshot,  ctl::kExit,         ctl::kToolBox,
          ctl::kMinimise,    ctl::kSlow,      ctl::kFast,       ctl::kDelete,    ctl::kUnlock,       ctl::kGSensor,
          ctl::kMap,         ctl::kViewLarge, ctl::kViewMedium, ctl::kViewSmall, ctl::kUnitMph,      ctl::kUnitKmh,
          ctl::kRepairVideo, ctl::kKml,       ctl::kRotation,   ctl::kRepeat,    ctl::kColourAdjust, ctl::kOpen}) {
        const std::optional<ButtonTooltip> tooltip = InitialTooltip(id);
        ASSERT_TRUE(tooltip.has_value()) << id;
        EXPECT_NE(tooltip->stringId, 0) << id;
    }
}

// The 96 by 96 source is cut into corners of 48, and a band 9 pixels wide around its middle, 43 to
// 52, is stretched to fill each edge. Targets end at 935 and 454, one less than the window's size,
// so the right corners start at 935 - 48 = 887. The list has eight pieces, without a centre, and
// the comparison goes by index, so corners must come before edges.
TEST(SkinBackgroundTest, NinePartsOverTheSmallWindow) {
    const std::vector<BackgroundPiece> pieces = NinePartBackground({96, 96}, {936, 455});
    const std::vector<BackgroundPiece> expected = {
        {{0, 0, 48, 48}, {0, 0, 48, 48}},     {{48, 0, 96, 48}, {887, 0, 935, 48}},
        {{0, 48, 48, 96}, {0, 406, 48, 454}}, {{48, 48, 96, 96}, {887, 406, 935, 454}},
        {{43, 0, 52, 48}, {48, 0, 887, 48}},  {{43, 48, 52, 96}, {48, 406, 887, 454}},
        {{0, 43, 48, 52}, {0, 48, 48, 406}},  {{48, 43, 96, 52}, {887, 48, 935, 406}},
    };
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_EQ(pieces[k].source, expected[k].source) << k;
        EXPECT_EQ(pieces[k].target, expected[k].target) << k;
    }
}

// In a window of 80 by 60 the corners of 48 already meet, so no length is left for an edge. An
// empty source picture gives no pieces at all.
TEST(SkinBackgroundTest, SmallWindowGetsOnlyTheCorners) {
    EXPECT_EQ(NinePartBackground({96, 96}, {80, 60}).size(), 4u);
    EXPECT_TRUE(NinePartBackground({0, 0}, {936, 455}).empty());
}

TEST(SkinBackgroundTest, RoundedOutline) {
    const RoundedOutline outline = WindowOutline({936, 455});
    EXPECT_EQ(outline.rect, (LayoutRect{0, 0, 936, 455}));
    EXPECT_EQ(outline.ellipse, (LayoutSize{11, 11}));
}

// Each slider description says which field it edits, and set-up gives the model its range, page
// size and stored position. The three stored values end up different, so a slider tied to the
// wrong field would show in the final comparison.
TEST(ColourAdjustTest, RangesStartAndReset) {
    const auto sliders = ColourAdjustSliders();
    ASSERT_EQ(sliders.size(), 3u);
    const ColourAdjustValues stored{-100, -95, 100};
    ColourAdjustValues shown;
    const int expectedRanges[3][2] = {{-100, 100}, {-80, 100}, {-100, 100}};
    for (size_t k = 0; k < sliders.size(); ++k) {
        BitmapSliderModel slider;
        slider.SetSize({100, 13});
        slider.SetThumbSize({9, 13});
        SetUpColourSlider(slider, sliders[k], stored);
        EXPECT_EQ(slider.Minimum(), expectedRanges[k][0]);
        EXPECT_EQ(slider.Maximum(), expectedRanges[k][1]);
        EXPECT_EQ(slider.PageSize(), kColourAdjustPageSize);
        // The description holds a pointer to a member of ColourAdjustValues, so this writes the
        // slider's position into the field it stands for.
        shown.*sliders[k].value = slider.GetPos();
    }
    // Contrast cannot go below -80.
    EXPECT_EQ(shown, (ColourAdjustValues{-100, -80, 100}));
    EXPECT_EQ(kColourAdjustReset, (ColourAdjustValues{0, 0, 0}));
    EXPECT_EQ(sliders[1].controlId, 1141);
    EXPECT_EQ(sliders[1].labelId, 1147);
    EXPECT_EQ(sliders[1].stringId, 181);
}

// The panel's left edge touches the window's right edge at 1036, and their bottoms line up at 505.
// Its size of 190 by 160 gives the right edge 1226 and the top 345.
TEST(ColourAdjustTest, PanelOpensBesideTheWindowsLowerRightCorner) {
    EXPECT_EQ(ColourAdjustPanelRect({100, 50, 1036, 505}), (LayoutRect{1036, 345, 1226, 505}));
}

// SetPos takes the control's width as well, because its result tells whether a repaint is needed,
// and that depends on both the bar's pixels and the percentage. Half of 640 gives a bar of 320. A
// text passed in replaces the percentage, and an empty one keeps it.
TEST(TextProgressTest, BarTextAndRepaints) {
    TextProgressModel bar;
    EXPECT_EQ(bar.Text(""), "0%");
    EXPECT_EQ(bar.BarWidth(640), 0);
    EXPECT_TRUE(bar.SetPos(50, 640));
    EXPECT_EQ(bar.BarWidth(640), 320);
    EXPECT_EQ(bar.Text(""), "50%");
    EXPECT_EQ(bar.Text("Backup"), "Backup");
    EXPECT_FALSE(bar.SetPos(50, 640));  // nothing changes on the screen
    EXPECT_TRUE(bar.SetPos(150, 640));  // clamped to the end
    EXPECT_EQ(bar.Pos(), 100);
    EXPECT_EQ(bar.BarWidth(640), 640);

    // On a narrow control the number moves although the bar does not.
    EXPECT_TRUE(bar.SetPos(0, 10));
    // One percent of 10 pixels is less than a whole pixel, so the bar stays at 0, but the text
    // goes from "0%" to "1%" and must be repainted.
    EXPECT_TRUE(bar.SetPos(1, 10));
    EXPECT_EQ(bar.BarWidth(10), 0);

    // Another range; an empty range shows 0.
    bar.SetRange(-50, 50);
    EXPECT_EQ(bar.Pos(), 1);
    // The position 1 is kept, since it lies inside the new range, and is now 51 of 100 steps from
    // -50.
    EXPECT_EQ(bar.Percent(), 51);
    bar.SetRange(7, 3);
    // A maximum below the minimum is raised to it, so the range is the single value 7 and the
    // position moves there. The percentage is then 0 rather than a division by zero.
    EXPECT_EQ(bar.Maximum(), 7);
    EXPECT_EQ(bar.Pos(), 7);
    EXPECT_EQ(bar.Percent(), 0);
    EXPECT_EQ(bar.BarWidth(640), 0);
}

}  // namespace
