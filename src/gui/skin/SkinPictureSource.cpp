/*
 * Turns a picture's kind and ID into pixmaps ready to draw, from a replacing file or the built-in
 * SVG. Resolve() decides the origin once and remembers it; Frames() then renders that origin for
 * one pixel ratio and key colour and caches the result. FrameSize() uses the same origin without
 * rendering, so layout and drawing agree on the size. Both caches keep their entries until
 * SetReplacementFolders() empties them.
 */
#include "gui/skin/SkinPictureSource.h"

#include "app/DebugPrint.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cmath>
#include <memory>
#include <span>

namespace {

// Larger replacing files are refused: no picture of the skin is near it.
constexpr int kLargestReplacement = 8192;

// Rounds to whole pixels but never below 1: 15 at a ratio of 1.5 gives 23, and 1 at 0.4 gives 1
// instead of an empty image.
int DevicePixels(int logical, qreal dpr) { return std::max(1, static_cast<int>(std::lround(logical * dpr))); }

// Row `y` of a 32-bit image (rows may be padded).
std::span<uint32_t> Row(QImage& image, int y) {
    // The span covers the pixels without the padding. It points into the image, so it must not
    // outlive it.
    return {reinterpret_cast<uint32_t*>(image.scanLine(y)), static_cast<size_t>(image.width())};
}
std::span<const uint32_t> Row(const QImage& image, int y) {
    return {reinterpret_cast<const uint32_t*>(image.constScanLine(y)), static_cast<size_t>(image.width())};
}

// The colour of a 0xAARRGGBB pixel as a COLORREF, or none when the pixel is
// not opaque (a picture with its own transparency is not keyed).
std::optional<ColorRef> OpaqueColourOf(QRgb pixel) {
    if (qAlpha(pixel) != 0xFF) return std::nullopt;
    // Swaps red and blue: opaque red, 0xFFFF0000, becomes 0x000000FF.
    return ColorRef{static_cast<uint32_t>(qBlue(pixel)) << 16 | static_cast<uint32_t>(qGreen(pixel)) << 8 |
                    static_cast<uint32_t>(qRed(pixel))};
}

// `key` resolved against the picture's top-left pixel.
std::optional<ColorRef> ResolveKey(std::optional<ColorRef> key, QRgb topLeft) {
    // A top-left pixel that is not opaque gives no key, and the picture is then left unkeyed.
    if (key && *key == kKeyFromTopLeft) return OpaqueColourOf(topLeft);
    return key;
}

void ApplyKey(QImage& image, std::optional<ColorRef> key) {
    if (!key) return;
    for (int y = 0; y < image.height(); ++y) ApplyKeyColour(Row(image, y), *key);
}

QPixmap ToPixmap(const QImage& image, qreal dpr) {
    QPixmap pixmap = QPixmap::fromImage(image);
    // The ratio makes the pixmap draw at its 1x size: 64 pixels at a ratio of 2 cover 32 units.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

}  // namespace

QPixmap SkinFrames::Frame(int k) const {
    // Has to come first: with no frames the upper bound below would be -1, under the lower bound
    // 0, which std::clamp does not allow.
    if (frames.empty()) return {};
    return frames[static_cast<size_t>(std::clamp(k, 0, static_cast<int>(frames.size()) - 1))];
}

SkinPictureSource::SkinPictureSource(QStringList replacementFolders) : folders_(std::move(replacementFolders)) {}

QStringList SkinPictureSource::DefaultReplacementFolders() {
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orbplayer/UI"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/UI")};
}

SkinPictureSource& SkinPictureSource::Shared() {
    static std::unique_ptr<SkinPictureSource> shared;
    if (!shared) {
        shared = std::make_unique<SkinPictureSource>();
        // The pixmaps go before the application object does.
        qAddPostRoutine([] { shared.reset(); });
    }
    return *shared;
}

void SkinPictureSource::SetReplacementFolders(QStringList folders) {
    folders_ = std::move(folders);
    // Both caches depend on the folders: origins_ holds which file was chosen, frames_ what was
    // drawn from it. A CVxSkinButton keeps the size it took in SetImage() until that is called
    // again.
    origins_.clear();
    frames_.clear();
}

QString SkinPictureSource::FindReplacement(const char* name) const {
    const QString stem = QString::fromLatin1(name);
    // The folder counts before the extension, so a .bmp in the first folder wins over a .png in
    // the second.
    for (const QString& folder : folders_) {
        const QDir dir(folder);
        for (const char* extension : {".png", ".bmp"}) {
            // Name filters match without regard to case.
            const QStringList found = dir.entryList({stem + QLatin1String(extension)}, QDir::Files, QDir::Name);
            if (!found.isEmpty()) return dir.filePath(found.first());
        }
    }
    return {};
}

const SkinPictureSource::Origin* SkinPictureSource::Resolve(PictureKind kind, int id) {
    const auto key = std::make_pair(static_cast<int>(kind), id);
    auto known = origins_.find(key);
    if (known == origins_.end()) {
        Origin origin;
        origin.builtIn = FindSkinPicture(kind, id);
        if (origin.builtIn) {
            // The built-in values go in first, because LoadReplacement() leaves the origin
            // untouched when it refuses a file.
            origin.frames = origin.builtIn->frames;
            origin.frameSize = ToQSize(origin.builtIn->frame);
            if (const QString file = FindReplacement(origin.builtIn->name); !file.isEmpty())
                LoadReplacement(file, origin);
        }
        // An unknown picture is stored too, with a null builtIn, so it is looked up only once.
        // Inserting into a std::map does not move its other entries, so the returned pointer holds
        // until SetReplacementFolders() clears the map.
        known = origins_.emplace(key, std::move(origin)).first;
    }
    return known->second.builtIn ? &known->second : nullptr;
}

void SkinPictureSource::LoadReplacement(const QString& file, Origin& origin) {
    QImageReader reader(file);
    // Asks for the size before decoding, so an oversized file is refused without its pixels being
    // loaded. If the size cannot be read it is -1 x -1, which passes this check, and a failure is
    // then reported after read().
    const QSize size = reader.size();
    if (size.width() > kLargestReplacement || size.height() > kLargestReplacement) {
        DebugPrint(
            "SkinPictureSource::LoadReplacement() %s is %d x %d pixels, more than a skin picture can be; "
            "the built-in picture is used\n",
            qPrintable(file), size.width(), size.height());
        return;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        DebugPrint("SkinPictureSource::LoadReplacement() cannot read %s (%s); the built-in picture is used\n",
                   qPrintable(file), qPrintable(reader.errorString()));
        return;
    }
    const int frames = ReplacementFrameCount(*origin.builtIn, ToLayoutSize(image.size()));
    // Whole division drops the remainder: 130 pixels for 4 frames gives 32 each, and the last 2
    // columns are unused. A width of 3 gives 0 and is refused below.
    const QSize frameSize(image.width() / frames, image.height());
    if (frameSize.isEmpty()) {
        DebugPrint("SkinPictureSource::LoadReplacement() %s is too small for %d frames; the built-in picture is used\n",
                   qPrintable(file), frames);
        return;
    }
    // The origin is written only after every check has passed, so it never mixes a file's values
    // with the built-in ones.
    origin.file = file;
    origin.frames = frames;
    origin.frameSize = frameSize;
    origin.image = image.convertToFormat(QImage::Format_ARGB32);
}

SkinFrames SkinPictureSource::Frames(PictureKind kind, int id, qreal dpr, std::optional<ColorRef> key) {
    const Origin* origin = Resolve(kind, id);
    if (!origin) return {};
    // The ratio is stored as a whole number, 1.25 as 1250, so that it compares exactly. The key
    // colour goes in unresolved, which gives kKeyFromTopLeft an entry of its own.
    const FramesKey cacheKey{static_cast<int>(kind), id, static_cast<int>(std::lround(dpr * 1000)),
                             key ? std::optional<uint32_t>(key->value) : std::nullopt};
    if (const auto cached = frames_.find(cacheKey); cached != frames_.end()) return cached->second;

    SkinFrames result;
    result.frameSize = origin->frameSize;
    result.stripFrames = origin->frames;
    if (origin->file.isEmpty()) {
        result.origin = QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(origin->builtIn->name));
        result.frames = FramesFromSvg(*origin, result.origin, dpr, key);
    } else {
        result.origin = origin->file;
        result.frames = FramesFromFile(*origin, dpr, key);
    }
    // An SVG that could not be drawn is cached as well, with no frames, so its failure is traced
    // once per cache key and not at every paint.
    return frames_.emplace(cacheKey, std::move(result)).first->second;
}

std::vector<QPixmap> SkinPictureSource::FramesFromFile(const Origin& origin, qreal dpr, std::optional<ColorRef> key) {
    const QSize size = origin.frameSize;
    const QSize device(DevicePixels(size.width(), dpr), DevicePixels(size.height(), dpr));
    // Taken from the whole strip before any masking, so all the frames are keyed with the same
    // colour.
    const std::optional<ColorRef> resolved = ResolveKey(key, origin.image.pixel(0, 0));
    const bool masked = origin.frames == 5;
    // The mask is the fifth frame: in a strip 160 pixels wide each frame is 32 wide and the mask
    // starts at 128. It is not returned as a frame itself.
    const QImage mask = masked ? origin.image.copy(4 * size.width(), 0, size.width(), size.height()) : QImage();
    std::vector<QPixmap> frames;
    for (int k = 0; k < (masked ? 4 : origin.frames); ++k) {
        QImage frame = origin.image.copy(k * size.width(), 0, size.width(), size.height());
        if (masked)
            for (int y = 0; y < frame.height(); ++y) ApplyStripMask(Row(frame, y), Row(mask, y));
        // Mask and key work on the file's own pixels, before scaling, so frame and mask rows match
        // one to one.
        ApplyKey(frame, resolved);
        if (device != size) frame = frame.scaled(device, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        frames.push_back(ToPixmap(frame, dpr));
    }
    return frames;
}

std::vector<QPixmap> SkinPictureSource::FramesFromSvg(const Origin& origin, const QString& path, qreal dpr,
                                                      std::optional<ColorRef> key) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        DebugPrint("SkinPictureSource::FramesFromSvg() the built-in picture %s cannot be drawn\n", qPrintable(path));
        // The caller still reports the frame size, so a button keeps its place in the layout while
        // Frame() returns a null pixmap.
        return {};
    }
    const QSize device(DevicePixels(origin.frameSize.width(), dpr), DevicePixels(origin.frameSize.height(), dpr));
    const QSize strip = ToQSize(origin.builtIn->Strip());
    std::optional<ColorRef> resolved;
    std::vector<QPixmap> frames;
    for (int k = 0; k < origin.frames; ++k) {
        QImage frame(device, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is converted and copied. For frame
            // 2 of a strip with frames 32 wide, at a ratio of 2, the strip is drawn from x = -128.
            QPainter painter(&frame);
            // The whole strip, shifted so that frame k falls on the image.
            renderer.render(&painter,
                            QRectF(-k * origin.frameSize.width() * dpr, 0, strip.width() * dpr, strip.height() * dpr));
        }
        if (key) {
            // Brings the pixels to the format a replacing file's have, with colours not multiplied
            // by alpha, before they are compared with the key.
            frame.convertTo(QImage::Format_ARGB32);
            // The first frame's corner sets the key for the whole strip, even if a later frame has
            // another colour there.
            if (k == 0) resolved = ResolveKey(key, frame.pixel(0, 0));
            ApplyKey(frame, resolved);
        }
        frames.push_back(ToPixmap(frame, dpr));
    }
    return frames;
}

LayoutSize SkinPictureSource::FrameSize(int id, PictureKind kind) {
    const Origin* origin = Resolve(kind, id);
    return origin ? ToLayoutSize(origin->frameSize) : LayoutSize{};
}
