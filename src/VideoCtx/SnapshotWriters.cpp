/*
 * Writes JPEG pictures to disk, either unchanged or with their leading segments replaced by a
 * header built here. The header writers first find the picture's body, then pass header and body
 * to WriteFileParts, and Reported turns its result into a message and a bool. Pictures are passed
 * as views, so the caller's data must stay alive during the call.
 */
#include "VideoCtx/SnapshotWriters.h"

#include "VideoCtx/JpegHeaders.h"

#include <cstdio>
#include <optional>

namespace {

// A null pointer gives an empty span whatever the size says.
std::span<const uint8_t> Bytes(const uint8_t* data, uint32_t size) {
    if (!data) return {};
    return {data, size};
}

// The picture's data behind its own leading segments; nullopt, told on
// standard error with the writer's name, when it is not a JPEG picture.
std::optional<std::span<const uint8_t>> PictureBody(std::span<const uint8_t> picture, const std::filesystem::path& path,
                                                    const char* writer) {
    const std::optional<size_t> body = JpegBodyOffset(picture);
    if (!body) {
        std::fprintf(stderr, "%s - Not a JPEG picture, %s not written\n", writer, path.c_str());
        return std::nullopt;
    }
    return picture.subspan(*body);
}

// Tells a failure on standard error with the writer's own texts.
bool Reported(FileWriteResult result, const std::filesystem::path& path, const char* notCreated,
              const char* notWritten) {
    // Both texts serve as printf formats, so each must hold exactly one %s, which receives the
    // path.
    switch (result) {
    case FileWriteResult::Written:
        return true;
    case FileWriteResult::NotCreated:
        std::fprintf(stderr, notCreated, path.c_str());
        return false;
    case FileWriteResult::NotWritten:
        std::fprintf(stderr, notWritten, path.c_str());
        return false;
    }
    return false;
}

}  // namespace

FileWriteResult WriteFileParts(const std::filesystem::path& path,
                               std::initializer_list<std::span<const uint8_t>> parts) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return FileWriteResult::NotCreated;
    bool written = true;
    // After a short write the && skips the later parts; an empty part counts as written, since 0
    // bytes equal its size 0.
    for (std::span<const uint8_t> part : parts)
        written = written && std::fwrite(part.data(), 1, part.size(), file) == part.size();
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts too, because buffered bytes may reach the disk only here.
    written = std::fclose(file) == 0 && written;
    return written ? FileWriteResult::Written : FileWriteResult::NotWritten;
}

bool SaveJPEG(std::span<const uint8_t> data, const std::filesystem::path& path) {
    const std::optional<std::span<const uint8_t>> body = PictureBody(data, path, "SaveJPEG");
    // Returning before WriteFileParts opens the path leaves a file already there untouched.
    if (!body) return false;
    const PlainJpegHeader header = MakePlainJpegHeader();
    return Reported(WriteFileParts(path, {header, *body}), path, "SaveJPEG - Error creating file %s\n",
                    "SaveJPEG - Error writing to file %s\n");
}

bool SaveJPEGWithGps(const VideoFrameRecord& record, const std::filesystem::path& path) {
    const std::optional<std::span<const uint8_t>> body =
        PictureBody(Bytes(record.data, record.size), path, "SaveJPEGWithGps");
    if (!body) return false;
    // A named object, because the parts only point at its bytes while they are written.
    const GpsJpegHeader header =
        MakeGpsJpegHeader({record.latitude, record.longitude, record.speed, record.absoluteTime});
    if (!Reported(WriteFileParts(path, {header, *body}), path, "Error creating file %s\n",
                  "Error writing to file %s\n"))
        return false;
    std::fprintf(stdout, "Wrote file %s\n", path.c_str());
    std::fflush(stdout);
    return true;
}

bool SaveJPEG2(std::span<const uint8_t> data, const std::filesystem::path& path) {
    return Reported(WriteFileParts(path, {data}), path, "SaveJPEG2 - Error creating file %s\n",
                    "SaveJPEG2 - Error writing to file %s\n");
}
