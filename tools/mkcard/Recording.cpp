/*
 * Writes one simulated recording into a slot of a card image, or into a file that holds a single
 * slot. writeRecording validates the spec, then streams pictures and tone chunks through a
 * MovieWriter while placeChunk collects the index entries. The list size, index position and RIFF
 * size follow from the result, so the index and the header at the slot start are written after the
 * movie data. The side blocks come last, at fixed places. The fields of spec.damage alter single
 * steps on this path.
 */
#include "mkcard/Recording.h"

#include "mkcard/CardLayout.h"

#include <algorithm>

namespace mkcard {
namespace {

constexpr uint32_t kKeyFrame = 0x10;
constexpr uint64_t kMovieTag = 508;  // index offsets count from the "movi" tag
constexpr size_t kFlushBytes = 4 << 20;

// Collects the contiguous movie data from the first chunk on and writes it in
// large pieces; gaps are zero bytes.
class MovieWriter {
public:
    // Positions count from the slot start; flush adds m_slotStart. m_position always equals
    // m_bufferStart plus the buffer size, and the index offsets rely on that.
    MovieWriter(ImageFile& image, uint64_t slotStart, uint64_t first)
        : m_image(image), m_slotStart(slotStart), m_bufferStart(first), m_position(first) {}

    uint64_t position() const { return m_position; }

    // position must not lie before the current one, or the unsigned difference wraps to a huge
    // size. The zeros wait in the buffer for a later append or flush.
    void skipTo(uint64_t position) {
        m_buffer.resize(m_buffer.size() + static_cast<size_t>(position - m_position), 0);
        m_position = position;
    }

    void append(std::span<const uint8_t> data) {
        m_buffer.insert(m_buffer.end(), data.begin(), data.end());
        m_position += data.size();
        if (m_buffer.size() >= kFlushBytes) flush();
    }

    // Has to be called after the last chunk as well, or the buffered rest never reaches the image.
    void flush() {
        m_image.write(m_slotStart + m_bufferStart, m_buffer);
        m_bufferStart += m_buffer.size();
        m_buffer.clear();
    }

private:
    ImageFile& m_image;
    uint64_t m_slotStart;
    uint64_t m_bufferStart;
    uint64_t m_position;
    Bytes m_buffer;
};

void appendEntry(Bytes& out, const IndexEntry& e) {
    const size_t at = out.size();
    out.resize(at + 16);
    putText(out, at, e.id);
    put32(out, at + 4, e.flags);
    put32(out, at + 8, e.offset);
    put32(out, at + 12, e.size);
}

// Empty data writes nothing and leaves the place in the image as it was. The size field counts the
// data alone, while the room check also counts the 8-byte header and the optional 4 bytes behind
// it.
void writeSideBlock(ImageFile& image, uint64_t at, std::string_view tag, const Bytes& data,
                    std::optional<uint32_t> extraHeader) {
    if (data.empty()) return;
    Bytes block;
    appendChunkHeader(block, tag, static_cast<uint32_t>(data.size()));
    if (extraHeader) {
        block.resize(12);
        put32(block, 8, *extraHeader);
    }
    block.insert(block.end(), data.begin(), data.end());
    if (block.size() > kSideBlockRoom)
        throw MkcardError(std::string(tag) + " block of " + std::to_string(data.size()) +
                          " bytes does not fit its 32 KiB place");
    image.write(at, block);
}

}  // namespace

// Throws at the first rule that fails. Later code relies on these ranges: fps is a divisor, the
// group is stored in one byte and a user block's length in 16 bits.
void validate(const RecordingSpec& spec) {
    auto bad = [](const std::string& what) { throw MkcardError("bad recording: " + what); };
    if (spec.fps < 1 || spec.fps > 255) bad("frame rate " + std::to_string(spec.fps) + " (1..255)");
    if (spec.frames < 0 || static_cast<uint32_t>(spec.frames) > kMaxFrameCodeNumber)
        bad("frame count " + std::to_string(spec.frames));
    if (spec.group < 0 || spec.group > 255) bad("group " + std::to_string(spec.group) + " (0..255)");
    // 0 lets writeRecording work out the size. Otherwise the index goes to size + 500, hence the
    // boundary: 1548 puts it at 2048.
    if (spec.movieListSize != 0 && (spec.movieListSize < 12 || (spec.movieListSize + 500) % kSectorSize != 0))
        bad("movie list size " + std::to_string(spec.movieListSize) + " (L + 500 must be a sector boundary)");
    const auto& d = spec.damage;
    auto frameInRange = [&](const std::optional<int>& f, int lowest, const char* name) {
        if (f && (*f < lowest || *f >= spec.frames))
            bad(std::string(name) + " frame " + std::to_string(*f) + " outside the recording");
    };
    frameInRange(d.movieListCutAtFrame, 0, "movie-list cut");
    frameInRange(d.misalignedFrame, 0, "misaligned");
    // The lowest value is 1 because a duplicate repeats an earlier picture, and frame 0 has none.
    frameInRange(d.duplicateFrame, 1, "duplicate");
    if (d.shortSecond && (*d.shortSecond < 0 || d.shortSecondFrames < 0 || d.shortSecondFrames > 255))
        bad("short second");
    for (const auto& u : spec.userBlocks)
        if (u.afterAudioChunk < 0 || u.length < 0 || u.length > 0xFFFF)
            bad("user block after chunk " + std::to_string(u.afterAudioChunk) + " of length " +
                std::to_string(u.length));
}

// Needs riffSize, movieListSize, movieDataEnd and audioChunks already filled in. The sizes have to
// match the fixed positions: 20 + 440 reaches the JUNK chunk at 460, whose 8 + 32 bytes reach the
// movie LIST at 500. With damage.noIndex the frame counts, main flags and audio length are 0.
Bytes recordingHeader(const RecordingSpec& spec, const RecordingLayout& layout) {
    const bool closed = !spec.damage.noIndex;
    const uint32_t frames = closed ? static_cast<uint32_t>(spec.frames) : 0;
    const uint32_t w = static_cast<uint32_t>(spec.size.width);
    const uint32_t h = static_cast<uint32_t>(spec.size.height);
    Bytes s(kRecordingHeaderSize, 0);
    putText(s, 0, "RIFF");
    put32(s, 4, layout.riffSize);
    putText(s, 8, "AVI ");
    putText(s, 12, "LIST");
    put32(s, 16, 440);
    putText(s, 20, "hdrl");
    putText(s, 24, "avih");
    put32(s, 28, 56);
    put32(s, 32, static_cast<uint32_t>(1000000 / spec.fps));
    // Whole seconds, rounded down: 75 frames at 30 fps count as 2. The minimum of 1 prevents a
    // division by zero for recordings shorter than a second.
    const uint64_t seconds = std::max<uint64_t>(1, static_cast<uint64_t>(spec.frames / spec.fps));
    put32(s, 36, static_cast<uint32_t>((layout.movieDataEnd - kRecordingHeaderSize) / seconds));
    put32(s, 44, closed ? kKeyFrame : 0);
    put32(s, 48, frames);
    put32(s, 56, 2);
    put32(s, 60, 0x40000);
    put32(s, 64, w);
    put32(s, 68, h);

    putText(s, 88, "LIST");
    put32(s, 92, 260);
    putText(s, 96, "strl");
    putText(s, 100, "strh");
    put32(s, 104, 56);
    putText(s, 108, "vids");
    putText(s, 112, "MJPG");
    put32(s, 128, 1);
    put32(s, 132, static_cast<uint32_t>(spec.fps));
    put32(s, 140, frames);
    put32(s, 144, 0x40000);
    put32(s, 148, 0xFFFFFFFF);
    put16(s, 160, w);
    put16(s, 162, h);
    putText(s, 164, "strf");
    put32(s, 168, 40);
    put32(s, 172, 40);
    put32(s, 176, w);
    put32(s, 180, h);
    put16(s, 184, 1);
    put16(s, 186, 24);
    putText(s, 188, "MJPG");
    put32(s, 192, w * h * 3);
    putText(s, 212, "strd");
    put32(s, 216, 136);
    const auto start = spec.start.bytes();
    std::copy(start.begin(), start.end(), s.begin() + 310);
    std::copy(spec.gsensorSensitivity.begin(), spec.gsensorSensitivity.end(), s.begin() + 317);
    s[321] = static_cast<uint8_t>(spec.group);

    putText(s, 356, "LIST");
    put32(s, 360, 96);
    putText(s, 364, "strl");
    putText(s, 368, "strh");
    put32(s, 372, 56);
    putText(s, 376, "auds");
    put32(s, 396, kAdpcmBlockBytes);
    put32(s, 400, kAudioChunkBytes);
    put32(s, 408, closed ? static_cast<uint32_t>(layout.audioChunks * kAdpcmBlocksPerChunk) : 0);
    put32(s, 412, kAudioChunkBytes);
    put32(s, 416, 0xFFFFFFFF);
    put32(s, 420, kAdpcmBlockBytes);
    putText(s, 432, "strf");
    put32(s, 436, 20);
    put16(s, 440, 0x11);
    put16(s, 442, 1);
    put32(s, 444, kAudioSampleRate);
    put32(s, 448, kAudioChunkBytes);
    put16(s, 452, kAdpcmBlockBytes);
    put16(s, 454, 4);
    put16(s, 456, 2);
    put16(s, 458, kAdpcmBlockSamples);
    putText(s, 460, "JUNK");
    put32(s, 464, 32);

    putText(s, 500, "LIST");
    put32(s, 504, layout.movieListSize);
    putText(s, 508, "movi");
    return s;
}

RecordingLayout writeRecording(ImageFile& image, uint64_t slotStart, const RecordingSpec& spec, MediaSource& media) {
    validate(spec);
    const RecordingDamage& damage = spec.damage;
    RecordingLayout layout;
    layout.movieListSize = spec.movieListSize;
    std::vector<IndexEntry> entries;
    std::vector<uint64_t> chunkStarts;  // position of each entry's chunk header
    MovieWriter movie(image, slotStart, kRecordingHeaderSize);

    // size must be at least data.size(), or skipTo would go backwards. It covers the zero padding
    // but not the trailer, which lies behind the counted bytes. The last skipTo brings the next
    // chunk to a sector boundary.
    auto placeChunk = [&](std::string_view id, const Bytes& data, uint32_t size, const Bytes& trailer) {
        const uint64_t at = movie.position();
        Bytes header;
        appendChunkHeader(header, id, size);
        movie.append(header);
        movie.append(data);
        movie.skipTo(at + 8 + size);
        movie.append(trailer);
        entries.push_back({std::string(id), kKeyFrame, static_cast<uint32_t>(at - kMovieTag), size});
        chunkStarts.push_back(at);
        movie.skipTo(roundUp(movie.position(), kSectorSize));
    };

    int second = 0;
    int framesThisSecond = 0;
    // With 30 fps and shortSecondFrames 10, the tone chunk of that second comes after 10 frames;
    // other seconds keep 30.
    auto framesInSecond = [&](int s) {
        return damage.shortSecond && *damage.shortSecond == s ? damage.shortSecondFrames : spec.fps;
    };
    for (int f = 0; f < spec.frames; ++f) {
        if (damage.duplicateFrame && *damage.duplicateFrame == f) {
            auto previous =
                std::find_if(entries.rbegin(), entries.rend(), [](const IndexEntry& e) { return e.id == "00dc"; });
            entries.push_back(*previous);
            chunkStarts.push_back(previous->offset + kMovieTag);
        } else {
            // Just this chunk starts 16 bytes off the boundary, since placeChunk aligns again
            // behind it.
            if (damage.misalignedFrame && *damage.misalignedFrame == f) movie.skipTo(movie.position() + 16);
            const Bytes& jpeg = media.frame(spec.size, static_cast<uint32_t>(f));
            placeChunk("00dc", jpeg, static_cast<uint32_t>(roundUp(jpeg.size(), 8)), {});
        }
        // Frames left over after the last complete second get no tone chunk.
        if (++framesThisSecond < framesInSecond(second)) continue;
        Bytes trailer;
        for (const auto& u : spec.userBlocks) {
            if (u.afterAudioChunk != second) continue;
            trailer.resize(6);
            putText(trailer, 0, "USR1");
            put16(trailer, 4, static_cast<uint32_t>(u.length));
            for (int k = 0; k < u.length; ++k) trailer.push_back(static_cast<uint8_t>(second + k));
        }
        placeChunk("01wb", media.toneChunk(spec.toneHz, spec.toneAmplitude, second), kAudioChunkBytes, trailer);
        ++second;
        framesThisSecond = 0;
    }
    movie.flush();
    layout.audioChunks = second;
    layout.movieDataEnd = movie.position();
    if (spec.movieListSize == 0)
        layout.movieListSize = static_cast<uint32_t>(roundUp(layout.movieDataEnd, kSectorSize) - 500);

    if (damage.movieListCutAtFrame) {
        int videoSeen = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Each frame adds one 00dc entry, so videoSeen matches the frame number. The list is
            // cut at the first sector boundary at or after that chunk's start, and the index, if
            // written, overwrites the movie data from there. The fit check is skipped in this
            // branch because the data is expected to run past the list.
            if (entries[i].id == "00dc" && videoSeen++ == *damage.movieListCutAtFrame) {
                layout.movieListSize = static_cast<uint32_t>(roundUp(chunkStarts[i], kSectorSize) - 500);
                break;
            }
        }
    } else if (layout.movieDataEnd > layout.movieListSize + 500ull) {
        throw MkcardError("recording of " + std::to_string(spec.frames) + " frames needs " +
                          std::to_string(layout.movieDataEnd) + " bytes, more than its movie list of " +
                          std::to_string(layout.movieListSize) + " bytes");
    }
    layout.indexSectorOffset = layout.movieListSize + 500ull;

    const uint32_t indexBytes = static_cast<uint32_t>(entries.size() * 16);
    if (damage.noIndex) {
        // The RIFF ends with the list here: 8 + riffSize equals 508 + movieListSize.
        layout.riffSize = layout.movieListSize + 500;
    } else {
        Bytes index;
        // The index sector starts 8 bytes before the end of the list, and this empty chunk fills
        // them, so idx1 follows the list directly: for list size 1548, JUNK is at 2048 and idx1 at
        // 2056.
        appendChunkHeader(index, "JUNK", 0);
        appendChunkHeader(index, "idx1", indexBytes);
        for (const auto& e : entries) appendEntry(index, e);
        if (layout.indexSectorOffset + index.size() > kIqBlockOffset)
            throw MkcardError("index of " + std::to_string(entries.size()) + " entries does not fit its slot");
        image.write(slotStart + layout.indexSectorOffset, index);
        // Reaches the end of the last entry: list size 1548 and 10 entries give 2216, and 8 + 2216
        // = 2048 + 16 + 160.
        layout.riffSize = layout.movieListSize + 508 + indexBytes;
        layout.index = entries;
    }
    image.write(slotStart, recordingHeader(spec, layout));

    writeSideBlock(image, slotStart + kIqBlockOffset, "KVIQ", encodeIqRecords(spec.iq), spec.iqHeadValue);
    writeSideBlock(image, slotStart + kGSensorBlockOffset, "KVGS", encodeGSensorSamples(spec.gsensor), std::nullopt);
    writeSideBlock(image, slotStart + kGpsBlockOffset, "KVGI", encodeGpsSamples(spec.gps), std::nullopt);
    return layout;
}

RecordingLayout writeRecordingFile(const std::string& path, const RecordingSpec& spec, MediaSource& media) {
    // The file is one whole slot starting at 0, so all offsets are the same as within a card's
    // slot.
    ImageFile file = ImageFile::create(path, kSlotSize);
    return writeRecording(file, 0, spec, media);
}

}  // namespace mkcard
