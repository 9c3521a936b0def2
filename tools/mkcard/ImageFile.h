// ImageFile: a card image (or any output file) written at byte offsets.
//
// A new image is created empty and extended with ftruncate, so it stays a
// sparse file: only the sectors that are written take room on disk, and the
// image is never held in memory. Failures throw MkcardError naming the path,
// the offset and the system's error text.
#pragma once

#include "mkcard/Bytes.h"
#include "mkcard/Error.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mkcard {

class ImageFile {
public:
    // Creates (or truncates) path as a sparse file of size bytes.
    static ImageFile create(const std::string& path, uint64_t size);
    // Opens an existing file for reading and writing.
    static ImageFile open(const std::string& path);

    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    void write(uint64_t offset, std::span<const uint8_t> data);
    // Writes count bytes of value (used for erased 0xFF sectors and cleared areas).
    void fill(uint64_t offset, uint64_t count, uint8_t value);
    Bytes read(uint64_t offset, size_t count) const;

    // The parts of [offset, offset + length) that hold data (not holes), as
    // (offset, length) pairs in order; lets callers copy an image sparsely.
    std::vector<std::pair<uint64_t, uint64_t>> dataRanges(uint64_t offset, uint64_t length) const;

    uint64_t size() const { return m_size; }

private:
    ImageFile(int fd, std::string path, uint64_t size);

    int m_fd = -1;
    std::string m_path;
    uint64_t m_size = 0;
};

}  // namespace mkcard
