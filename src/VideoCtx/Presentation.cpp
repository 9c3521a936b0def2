/*
 * Maps a decoded picture size and the video area to a scaled size and to a pair of source and
 * destination rectangles. An exact size lookup gives a format code; the code selects how a
 * windowed area is shrunk, and the fitted area then sizes the source cut, with the channel
 * choosing its half. Full screen skips the windowed fit and corrects both rectangles afterwards,
 * where later steps override earlier ones. The functions share no state and depend only on their
 * arguments.
 */
#include "VideoCtx/Presentation.h"

#include <algorithm>
#include <cstdint>

namespace {

// A box of width w (height h) centred in r; r keeps its other dimension.
PixelRect CentreWidth(PixelRect r, int w) {
    // The odd pixel goes to the right: w 640 in a width of 645 gives left 2 and right 642. A w
    // above r's width gives a box that reaches past r's edges.
    const int left = r.left + (r.Width() - w) / 2;
    return {left, r.top, left + w, r.bottom};
}

PixelRect CentreHeight(PixelRect r, int h) {
    const int top = r.top + (r.Height() - h) / 2;
    return {r.left, top, r.right, top + h};
}

// Shrinks r symmetrically to num:den: pillar-box when r is too wide, else letter-box.
PixelRect Fit(PixelRect r, int num, int den) {
    // Cross-multiplying in 64 bits compares the shapes without rounding. For 4:3, 800x480 compares
    // 2400 > 1920, so the width becomes 640 from left 80; for 640x600, 1920 is not above 2400, so
    // the height becomes 480 from top 60.
    if (int64_t{r.Width()} * den > int64_t{r.Height()} * num) return CentreWidth(r, r.Height() * num / den);
    return CentreHeight(r, r.Width() * den / num);
}

PixelSize Fit(PixelSize s, int num, int den) {
    const PixelRect fitted = Fit(PixelRect{0, 0, s.width, s.height}, num, den);
    return {fitted.Width(), fitted.Height()};
}

// One row of the windowed fit table: a and b bound the picture's own size;
// `within` fits an area no larger than a x b; `narrow` gives the width for an
// area lower than b; `wide` is the width kept when the area is wider than a
// and at least b high; `high` is the height kept when the area is higher.
struct FitRule {
    int a;
    int b;
    PixelRect (*within)(PixelRect);
    int (*narrow)(int height);
    int wide;
    int high;
};

PixelRect FitWindowed(PixelRect r, const FitRule& rule) {
    const int w = r.Width();
    const int h = r.Height();
    if (w <= rule.a && h <= rule.b) return rule.within(r);
    if (w <= rule.a) return CentreHeight(r, rule.high);
    // With k640x480, 800x600 is cut on both sides to 630x480 at (85, 60); 700x300 takes
    // narrow(300) and becomes 400 wide at its full height.
    r = h < rule.b ? CentreWidth(r, rule.narrow(h)) : CentreWidth(r, rule.wide);
    if (h > rule.b) r = CentreHeight(r, rule.high);
    return r;
}

// Dividing first keeps the width a multiple of 4: 100 gives 132, not 133. The three functions
// below round the same way.
int FourThirdsWidth(int h) { return h / 3 * 4; }
int ThreeHalvesWidth(int h) { return h / 2 * 3; }
int FiveFourthsWidth(int h) { return h / 4 * 5; }
int SixteenNinthsWidth(int h) { return h / 9 * 16; }

PixelRect WithinFourThirds(PixelRect r) { return CentreWidth(r, FourThirdsWidth(r.Height())); }
PixelRect WithinThreeHalves(PixelRect r) {
    r = Fit(r, 3, 2);
    // The shift moves the box without resizing it: 660x400 fits to 600 wide from 30, which then
    // runs from 35 to 635.
    r.left += 5;
    r.right += 5;
    return r;
}
PixelRect WithinFiveFourths(PixelRect r) { return Fit(r, 5, 4); }
PixelRect WithinSixteenNinths(PixelRect r) { return CentreWidth(r, SixteenNinthsWidth(r.Height())); }

// The area fitted to the picture when not in full screen.
PixelRect FitWindow(DisplayFormatCode code, PixelRect r) {
    static constexpr FitRule k640x480{640, 480, WithinFourThirds, FourThirdsWidth, 630, 480};
    static constexpr FitRule k720x480{720, 480, WithinThreeHalves, ThreeHalvesWidth, 720, 480};
    static constexpr FitRule k720x576{720, 576, WithinFiveFourths, FiveFourthsWidth, 630, 480};
    static constexpr FitRule k640x390{640, 390, WithinSixteenNinths, SixteenNinthsWidth, 640, 390};
    static constexpr FitRule k640x360{640, 360, WithinSixteenNinths, SixteenNinthsWidth, 640, 360};
    switch (code) {
    case kFormat640x480:
        return FitWindowed(r, k640x480);
    case kFormat720x480:
    case kFormat720x240:
        return FitWindowed(r, k720x480);
    case kFormat720x576:
    case kFormat720x288:
        return FitWindowed(r, k720x576);
    case kFormat640x390:
        return FitWindowed(r, k640x390);
    case kFormat640x360:
        return FitWindowed(r, k640x360);
    case kFormat1280x720:
        return Fit(r, 16, 9);
    case kFormat1280x480:
    case kFormat1440x240:
    case kFormatOther:
        return r;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return r;
}

// The source rectangle for a (fitted) area r.
PixelRect SourceRect(DisplayFormatCode code, PixelSize picture, PixelRect r, int channel) {
    // An area of at most 1280x720 is read from the surface at its own width; a larger one takes
    // its source from the picture size instead.
    if (r.Width() <= 1280 && r.Height() <= 720) {
        const int w = r.Width();
        // One channel reads the picture's full height whatever the area's; the field formats then
        // replace either with their own line count.
        int h = channel == kChannelBoth ? r.Height() : picture.height;
        if (code == kFormat1440x240 || code == kFormat720x240)
            h = 240;
        else if (code == kFormat720x288)
            h = 288;
        switch (channel) {
        case kChannel1:
            return {0, 0, w / 2 - 1, h};
        case kChannel2:
            return {w / 2, 0, w, h};
        default:
            return {0, 0, w, h};
        }
    }
    // The facade's video rectangle of the slot.
    const PixelRect owner{0, 0, picture.width - 5, picture.height};
    switch (channel) {
    case kChannel1:
        return {0, 0, owner.Width() / 2, owner.bottom};
    case kChannel2:
        return {owner.Width() / 2, 0, owner.right, owner.bottom};
    default:
        return owner;
    }
}

bool Is1024x768(PixelSize screen) { return screen.width == 1024 && screen.height == 768; }

}  // namespace

DisplayFormatCode DisplayFormatOf(PixelSize picture) {
    struct Entry {
        PixelSize size;
        DisplayFormatCode code;
    };
    static constexpr Entry kTable[] = {
        {{640, 480}, kFormat640x480}, {{1280, 720}, kFormat1280x720}, {{1280, 480}, kFormat1280x480},
        {{720, 480}, kFormat720x480}, {{720, 576}, kFormat720x576},   {{640, 390}, kFormat640x390},
        {{640, 360}, kFormat640x360}, {{1440, 240}, kFormat1440x240}, {{720, 240}, kFormat720x240},
        {{720, 288}, kFormat720x288},
    };
    for (const Entry& entry : kTable)
        if (entry.size == picture) return entry.code;
    // Sizes must match exactly: 1440x288 has no entry and ends here, although IsFieldRate accepts
    // it.
    return kFormatOther;
}

bool IsFullScreen(const ViewGeometry& view) {
    return view.window.Width() + 4 == view.screen.width && view.window.Height() + 4 == view.screen.height;
}

bool IsFieldRate(PixelSize picture) {
    return (picture.width == 1440 || picture.width == 720) && (picture.height == 240 || picture.height == 288);
}

PixelSize ScaledSize(PixelSize picture, const ViewGeometry& view, bool stretch) {
    PixelSize fitted{view.window.Width(), view.window.Height()};
    const PixelSize p = picture;
    if (p == PixelSize{640, 480})
        fitted.width = FourThirdsWidth(fitted.height);
    else if (p == PixelSize{1280, 720})
        fitted = Fit(fitted, 16, 9);
    else if (p == PixelSize{720, 480} || p == PixelSize{720, 240})
        fitted = Fit(fitted, 3, 2);
    else if (p == PixelSize{720, 576} || p == PixelSize{720, 288})
        fitted = Fit(fitted, 5, 4);

    // Each side is capped on its own, so a size without a fit above can change shape: 640x360 in a
    // window of 800x300 gives 640x300.
    PixelSize scaled{std::min(fitted.width, p.width), std::min(fitted.height, p.height)};
    if (!IsFullScreen(view)) return scaled;
    if (p == PixelSize{720, 240} || p == PixelSize{720, 288}) scaled = p;
    const PixelSize screen = view.screen;
    // On a 1024x768 screen 1280x720 becomes 1020x572 (1024 / 16 * 9 - 4), or 1024x768 with
    // stretch. Coming last, stretch also overrides the size just set for the field pictures.
    if (screen.width < p.width || screen.height < p.height) {
        if (stretch)
            scaled = screen;
        else if (p == PixelSize{1280, 720})
            scaled = {screen.width - 4, screen.width / 16 * 9 - 4};
        else if (p == PixelSize{1280, 480})
            scaled = {screen.width - 4, 380};
    }
    return scaled;
}

PixelSize SixteenNineBox(PixelSize picture) {
    // One side grows and neither shrinks: 640x480 gives 853x480, 720x288 gives 720x405.
    if (int64_t{picture.width} * 720 < int64_t{picture.height} * 1280)
        return {picture.height * 1280 / 720, picture.height};
    if (int64_t{picture.width} * 720 > int64_t{picture.height} * 1280)
        return {picture.width, picture.width * 720 / 1280};
    return picture;
}

BlitRects PresentationRects(PixelSize picture, const ViewGeometry& view, int channel, bool stretch) {
    const DisplayFormatCode code = DisplayFormatOf(picture);
    const bool fullScreen = IsFullScreen(view);
    const bool oneChannel = channel == kChannel1 || channel == kChannel2;

    const PixelRect area = fullScreen ? view.window : FitWindow(code, view.window);
    PixelRect destination = area;
    if (oneChannel) {
        // The 4:3 box is widened by 3 pixels at each side after the fit. The source below is
        // derived from the area, so the widening does not alter the cut.
        destination = Fit(area, 4, 3);
        destination.left -= 3;
        destination.right += 3;
    }
    PixelRect source = SourceRect(code, picture, area, channel);
    if (!fullScreen) return {destination, source};

    const PixelSize screen = view.screen;
    // The top needs no limit, as SourceRect returns 0 for it in each case.
    source.left = std::min(source.left, screen.width);
    source.right = std::min(source.right, screen.width);
    source.bottom = std::min(source.bottom, screen.height);
    // Placed after the limits, so these fixed halves replace whatever SourceRect gave.
    if (oneChannel && Is1024x768(screen)) {
        if (stretch)
            source = channel == kChannel1 ? PixelRect{0, 0, 512, 768} : PixelRect{512, 0, 1024, 768};
        else
            source = channel == kChannel1 ? PixelRect{0, 0, 510, 384} : PixelRect{510, 0, 1020, 384};
    }
    // These cases refit from the whole screen and drop the area and the 3-pixel widening; the
    // remaining formats keep the destination found above.
    if (!stretch) {
        const PixelRect whole{0, 0, screen.width, screen.height};
        switch (code) {
        case kFormat640x480:
            destination = Fit(whole, 4, 3);
            break;
        case kFormat1280x720:
        case kFormat640x360:
            destination = Fit(whole, 16, 9);
            break;
        case kFormat1280x480:
        case kFormat1440x240:
            // 8:3 is two 4:3 pictures side by side: 1920x1080 gives 1920x720 from top 180, while
            // one channel gives 1440x1080 from left 240.
            destination = oneChannel ? Fit(whole, 4, 3) : Fit(whole, 8, 3);
            break;
        default:
            break;
        }
    }
    return {destination, source};
}
