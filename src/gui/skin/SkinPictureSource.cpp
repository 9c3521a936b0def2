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

int DevicePixels(int logical, qreal dpr) { return std::max(1, static_cast<int>(std::lround(logical * dpr))); }

// The pixels of a 32-bit image, one row at a time (rows may be padded).
template <class F>
void ForEachRow(QImage& image, F&& apply) {
    for (int y = 0; y < image.height(); ++y)
        apply(std::span<uint32_t>(reinterpret_cast<uint32_t*>(image.scanLine(y)), static_cast<size_t>(image.width())));
}

// The colour of a 0xAARRGGBB pixel as a COLORREF, or none when the pixel is
// not opaque (a picture with its own transparency is not keyed).
std::optional<ColorRef> OpaqueColourOf(QRgb pixel) {
    if (qAlpha(pixel) != 0xFF) return std::nullopt;
    return ColorRef{static_cast<uint32_t>(qBlue(pixel)) << 16 | static_cast<uint32_t>(qGreen(pixel)) << 8 |
                    static_cast<uint32_t>(qRed(pixel))};
}

// `key` resolved against the picture's top-left pixel.
std::optional<ColorRef> ResolveKey(std::optional<ColorRef> key, QRgb topLeft) {
    if (key && *key == kKeyFromTopLeft) return OpaqueColourOf(topLeft);
    return key;
}

void ApplyKey(QImage& image, std::optional<ColorRef> key) {
    if (!key) return;
    ForEachRow(image, [&](std::span<uint32_t> row) { ApplyKeyColour(row, *key); });
}

QPixmap ToPixmap(const QImage& image, qreal dpr) {
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

}  // namespace

QPixmap SkinFrames::Frame(int k) const {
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
    origins_.clear();
    frames_.clear();
}

QString SkinPictureSource::FindReplacement(const char* name) const {
    const QString stem = QString::fromLatin1(name);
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
    if (const auto known = origins_.find(key); known != origins_.end())
        return known->second.builtIn ? &known->second : nullptr;

    Origin origin;
    origin.builtIn = FindSkinPicture(kind, id);
    if (origin.builtIn) {
        origin.frames = origin.builtIn->frames;
        origin.frameSize = ToQSize(origin.builtIn->frame);
        if (const QString file = FindReplacement(origin.builtIn->name); !file.isEmpty()) {
            QImageReader reader(file);
            const QSize size = reader.size();
            if (size.width() > kLargestReplacement || size.height() > kLargestReplacement) {
                DebugPrint(
                    "SkinPictureSource: %s is %d x %d pixels, larger than a skin picture can be; the built-in "
                    "picture is used\n",
                    qPrintable(file), size.width(), size.height());
            } else if (QImage image = reader.read(); image.isNull()) {
                DebugPrint("SkinPictureSource: cannot read %s (%s); the built-in picture is used\n", qPrintable(file),
                           qPrintable(reader.errorString()));
            } else {
                const int frames = ReplacementFrameCount(*origin.builtIn, ToLayoutSize(image.size()));
                const QSize frameSize(image.width() / frames, image.height());
                if (frameSize.isEmpty()) {
                    DebugPrint("SkinPictureSource: %s is too small for %d frames; the built-in picture is used\n",
                               qPrintable(file), frames);
                } else {
                    origin.file = file;
                    origin.frames = frames;
                    origin.frameSize = frameSize;
                    origin.image = image.convertToFormat(QImage::Format_ARGB32);
                }
            }
        }
    }
    const auto stored = origins_.emplace(key, std::move(origin)).first;
    return stored->second.builtIn ? &stored->second : nullptr;
}

SkinFrames SkinPictureSource::Frames(PictureKind kind, int id, qreal dpr, std::optional<ColorRef> key) {
    const Origin* origin = Resolve(kind, id);
    if (!origin) return {};
    const FramesKey cacheKey{static_cast<int>(kind), id, static_cast<int>(std::lround(dpr * 1000)),
                             key ? std::optional<uint32_t>(key->value) : std::nullopt};
    if (const auto cached = frames_.find(cacheKey); cached != frames_.end()) return cached->second;

    SkinFrames result;
    result.frameSize = origin->frameSize;
    result.stripFrames = origin->frames;
    const int drawable = origin->frames == 5 ? 4 : origin->frames;
    const QSize device(DevicePixels(origin->frameSize.width(), dpr), DevicePixels(origin->frameSize.height(), dpr));

    if (!origin->file.isEmpty()) {
        result.origin = origin->file;
        const std::optional<ColorRef> resolved = ResolveKey(key, origin->image.pixel(0, 0));
        const int width = origin->frameSize.width();
        const QImage mask =
            origin->frames == 5 ? origin->image.copy(4 * width, 0, width, origin->frameSize.height()) : QImage();
        for (int k = 0; k < drawable; ++k) {
            QImage frame = origin->image.copy(k * width, 0, width, origin->frameSize.height());
            if (!mask.isNull())
                for (int y = 0; y < frame.height(); ++y)
                    ApplyStripMask(
                        std::span<uint32_t>(reinterpret_cast<uint32_t*>(frame.scanLine(y)), static_cast<size_t>(width)),
                        std::span<const uint32_t>(reinterpret_cast<const uint32_t*>(mask.constScanLine(y)),
                                                  static_cast<size_t>(width)));
            ApplyKey(frame, resolved);
            if (device != frame.size()) frame = frame.scaled(device, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            result.frames.push_back(ToPixmap(frame, dpr));
        }
    } else {
        result.origin = QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(origin->builtIn->name));
        QSvgRenderer renderer(result.origin);
        if (!renderer.isValid()) {
            DebugPrint("SkinPictureSource: the built-in picture %s cannot be drawn\n", qPrintable(result.origin));
            return {};
        }
        const QSize strip = ToQSize(origin->builtIn->Strip());
        std::optional<ColorRef> resolved;
        for (int k = 0; k < drawable; ++k) {
            QImage frame(device, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
            {
                QPainter painter(&frame);
                // The whole strip, shifted so that frame k falls on the image.
                renderer.render(&painter, QRectF(-k * origin->frameSize.width() * dpr, 0, strip.width() * dpr,
                                                 strip.height() * dpr));
            }
            if (key) {
                frame.convertTo(QImage::Format_ARGB32);
                if (k == 0) resolved = ResolveKey(key, frame.pixel(0, 0));
                ApplyKey(frame, resolved);
            }
            result.frames.push_back(ToPixmap(frame, dpr));
        }
    }
    return frames_.emplace(cacheKey, std::move(result)).first->second;
}

LayoutSize SkinPictureSource::FrameSize(int id, PictureKind kind) {
    const Origin* origin = Resolve(kind, id);
    return origin ? ToLayoutSize(origin->frameSize) : LayoutSize{};
}
