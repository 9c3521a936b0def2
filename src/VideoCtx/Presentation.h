// Presentation geometry of the video output, as pure functions of the decoded
// picture size, the video area ("window", in screen coordinates), the screen
// size and the facade's channel and stretch settings.
//
// The picture is first scaled into a display surface (ScaledSize, at the
// surface's top-left corner), then the surface's source rectangle is shown
// in the destination rectangle (PresentationRects). All divisions are integer
// divisions; rectangles are half-open (right and bottom excluded).
#pragma once

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// The video area and the screen it is on.
struct ViewGeometry {
    PixelRect window;  // the video area's client rectangle, screen coordinates
    PixelSize screen;
    bool operator==(const ViewGeometry&) const = default;
};

// Channel selection: both cameras, the left half (camera 1) or the right half.
enum ChannelSelection : int { kChannelBoth = 0, kChannel1 = 1, kChannel2 = 2 };

// Display format code of a decoded picture size.
enum DisplayFormatCode : int {
    kFormatOther = 0,
    kFormat640x480 = 1,
    kFormat1280x720 = 2,
    kFormat1280x480 = 3,  // two channels
    kFormat720x480 = 4,
    kFormat720x576 = 5,
    kFormat640x390 = 6,
    kFormat640x360 = 7,
    kFormat1440x240 = 8,  // two channels
    kFormat720x240 = 9,
    kFormat720x288 = 10,
};

DisplayFormatCode DisplayFormatOf(PixelSize picture);

// Full screen: the area is 4 pixels narrower and 4 pixels lower than the screen.
bool IsFullScreen(const ViewGeometry& view);

// Field-rate pictures (1440 or 720 wide, 240 or 288 high) carry a date stamp.
bool IsFieldRate(PixelSize picture);

// The scaler's destination size: the area fitted to the picture's aspect
// (4:3 by width only for 640x480, 16:9 for 1280x720, 3:2 for 720x480/240,
// 5:4 for 720x576/288), never larger than the picture; full screen has its
// own rules for field-rate pictures and for screens smaller than the picture.
PixelSize ScaledSize(PixelSize picture, const ViewGeometry& view, bool stretch);

// The smallest 16:9 box holding the picture (1280x720 stays as it is).
PixelSize SixteenNineBox(PixelSize picture);

// Where the surface is shown: `source` in the surface, `destination` in
// screen coordinates.
struct BlitRects {
    PixelRect destination;
    PixelRect source;
    bool operator==(const BlitRects&) const = default;
};

BlitRects PresentationRects(PixelSize picture, const ViewGeometry& view, int channel, bool stretch);
