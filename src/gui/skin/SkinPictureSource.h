// Where the skin's pictures come from, ready to draw.
//
// The pictures are the SVG files of resources/pictures, compiled into the
// program (":/pictures/<name>.svg"; names, frames and sizes in
// frontend/SkinPictures.h). Each is rendered frame by frame at the device
// pixel ratio of the screen it is drawn on, so a button is as sharp at 2x as
// at 1x.
//
// A file "<name>.png" or "<name>.bmp" (in any case, "open.BMP" too; PNG
// first) in a replacement folder takes the place of the picture of that
// name. The folders, searched in order:
// "$XDG_DATA_HOME/orbplayer/UI" (the user's own pictures win), then "UI"
// beside the program. A replacing file is a picture at 1x: its size sets the
// frame size, and so the size of the button that shows it. A button strip
// holds four frames, or five whose last is a mask (black where the frame
// shows, white where the background shows, for BMP files without alpha);
// how many is decided by ReplacementFrameCount. A file that cannot be read
// is traced with its path and the reason, and the built-in picture is used.
//
// Frames are scaled up from a replacing file at 2x without smoothing, so
// pixel pictures stay crisp.
//
// Used from the window's thread only. Rendered frames are cached by picture,
// pixel ratio and key colour.
#pragma once

#include "frontend/CellStyle.h"
#include "frontend/LayoutGeometry.h"
#include "frontend/SkinPictures.h"
#include "gui/skin/QtConversions.h"

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

// One picture's frames at one device pixel ratio.
struct SkinFrames {
    QSize frameSize;              // at 1x: the size a button showing it takes
    int stripFrames = 0;          // frames of the strip as loaded, the mask counted
    std::vector<QPixmap> frames;  // drawable frames (without the mask), with their pixel ratio set
    QString origin;               // ":/pictures/Open.svg" or the replacing file's path

    bool IsNull() const { return frames.empty(); }
    // Frame `k`, or the last frame when the strip has fewer; null when empty.
    QPixmap Frame(int k) const;
};

class SkinPictureSource {
public:
    explicit SkinPictureSource(QStringList replacementFolders = DefaultReplacementFolders());

    // "$XDG_DATA_HOME/orbplayer/UI" (~/.local/share/orbplayer/UI) and "UI"
    // in the program's folder. Needs the application object.
    static QStringList DefaultReplacementFolders();
    // The program's source of pictures, with the default folders.
    static SkinPictureSource& Shared();

    // Other folders (tests, a skin chosen later); forgets every cached frame.
    void SetReplacementFolders(QStringList folders);

    // The frames of picture `id` at pixel ratio `dpr`. With `key`, opaque
    // pixels of the key colour turn transparent (kKeyFromTopLeft: the
    // colour of the picture's top-left pixel; ApplyKeyColour). Null for an
    // unknown picture.
    SkinFrames Frames(PictureKind kind, int id, qreal dpr, std::optional<ColorRef> key = std::nullopt);
    SkinFrames Bitmap(int id, qreal dpr, std::optional<ColorRef> key = std::nullopt) {
        return Frames(PictureKind::kBitmap, id, dpr, key);
    }
    // The size at 1x of one frame of picture `id`, replacing files included
    // ({0, 0} when unknown): what the layout sizes the buttons by
    // (CObjLayout::FrameSizeOf).
    LayoutSize FrameSize(int id, PictureKind kind = PictureKind::kBitmap);

private:
    // Where a picture comes from, decided once per picture.
    struct Origin {
        const SkinPicture* builtIn = nullptr;
        QString file;  // a replacing file, or empty for the built-in SVG
        int frames = 0;
        QSize frameSize;
        QImage image;  // the replacing file's pixels (0xAARRGGBB)
    };
    using FramesKey = std::tuple<int, int, int, std::optional<uint32_t>>;  // kind, id, dpr x 1000, key

    const Origin* Resolve(PictureKind kind, int id);
    // Takes `file` into `origin` when it can serve; traces why not otherwise.
    static void LoadReplacement(const QString& file, Origin& origin);
    static std::vector<QPixmap> FramesFromFile(const Origin& origin, qreal dpr, std::optional<ColorRef> key);
    static std::vector<QPixmap> FramesFromSvg(const Origin& origin, const QString& path, qreal dpr,
                                              std::optional<ColorRef> key);
    QString FindReplacement(const char* name) const;

    QStringList folders_;
    std::map<std::pair<int, int>, Origin> origins_;
    std::map<FramesKey, SkinFrames> frames_;
};
