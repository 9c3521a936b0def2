/*
 * Writes a recording into an AVI file: a header block, a movie list of video and audio chunks, and
 * either an "idx1" index or a chain of "RIFF"/"AVIX" parts once the movie data passes the part
 * limit. Open writes a provisional header; the write calls then append at State::position and keep
 * the counters from which State::HeaderImage can rebuild that header at any time. Finish comes
 * after the last movie chunk and writes the index or seals the last extension part. Close then
 * overwrites the header with the final counts; it does not call Finish itself. Outside a header
 * rewrite the file cursor stays at State::position, so code that seeks away has to come back
 * there.
 */
#include "container/AVIEnc.h"

#include "app/DebugPrint.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace avi;

namespace {

constexpr uint32_t kVideoIndexFlags = 0x12;
// These sizes must match what HeaderImage emits byte for byte, since the list size fields and the
// RIFF size are derived from them. With video and audio the block is 88 + 116 + 92 + 24 = 320
// bytes, and "LIST"/"movi" adds 12 more.
constexpr uint32_t kMainBlockSize = 88;  // RIFF, hdrl list head, avih
constexpr uint32_t kVideoListSize = 116;
constexpr uint32_t kAudioListSize = 92;
constexpr uint32_t kOdmlListSize = 24;
constexpr uint32_t kMovieHeadSize = 12;  // "LIST" size "movi"
constexpr uint32_t kPartHeadSize = 24;   // "RIFF" size "AVIX" "LIST" size "movi"

// Bit count of the bitmap header for a video format code.
uint16_t BitCountOf(int32_t format) { return format == kVideoFormatRgb15 ? 16 : 24; }

}  // namespace

// Everything known about the file being written; it exists only while a file is open, so a null
// state_ means closed. Counters named firstPart stop growing once extraParts leaves 0, because the
// main headers and the index describe the first RIFF chunk alone.
struct AVIEnc::State {
    std::string path;
    VideoFormatRecord video;
    CodecDescriptor codec;
    AudioFormatRecord audio;
    bool hasVideo = false;
    bool hasAudio = false;
    uint32_t channels = 0;
    uint32_t bitsPerSample = 0;
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t headerBytes = 0;  // H: bytes before "LIST"/"movi"
    bool indexWritten = false;
    bool finished = false;

    uint32_t totalFrames = 0;  // all parts
    uint32_t firstPartFrames = 0;
    uint64_t firstPartAudioBytes = 0;
    // Doubles as the index offset of the next chunk. Offsets count from the "movi" tag, so the
    // first chunk lies at 4.
    uint64_t firstPartMovieBytes = 4;  // counts the "movi" tag
    uint64_t partMovieBytes = 0;       // current extension part, after its "movi" tag
    // Zero while the first RIFF chunk is still being filled; the write calls choose their set of
    // counters by it.
    uint32_t extraParts = 0;
    uint32_t partFrames = 0;
    int64_t partHeaderPosition = 0;
    int64_t position = 0;    // where the next byte goes
    uint32_t indexSize = 0;  // bytes of the written "idx1" chunk
    // Entries for the first part only, held in memory until Finish writes them behind the movie
    // data.
    std::vector<IndexEntry> index;
    Bytes scratch;  // one chunk, assembled for a single write

    uint32_t BlockAlign() const { return channels * bitsPerSample / 8; }

    Bytes HeaderImage() const;
};

// The header blocks up to and including "LIST"/"movi", from the counters.
Bytes AVIEnc::State::HeaderImage() const {
    // The length depends only on hasVideo and hasAudio, which are fixed at Open. That is what
    // allows a later image to be written over an earlier one without touching the movie data
    // behind it.
    Bytes image;
    image.reserve(headerBytes + kMovieHeadSize);
    ByteWriter out(image);

    out.Tag(kRiff);
    // File length less the 8 bytes of "RIFF" and this field. An empty movie with both streams
    // gives 0 + 320 + 4 = 324 for a file of 332 bytes.
    out.U32(static_cast<uint32_t>(indexSize + headerBytes + firstPartMovieBytes));
    out.Tag(kFormAvi);
    out.Tag(kList);
    // The list payload starts 20 bytes into the file, after the 12-byte RIFF head and this list's
    // own tag and size field.
    out.U32(headerBytes - 20);
    out.Tag(kHdrl);
    out.Tag(kAvih);
    out.U32(MainHeader::kSize);
    MainHeader main;
    main.microSecPerFrame = microSecPerFrame;
    main.maxBytesPerSec = maxBytesPerSec;
    main.flags = indexWritten ? kHasIndexFlag : 0;
    main.totalFrames = firstPartFrames;
    main.streams = (hasVideo ? 1 : 0) + (hasAudio ? 1 : 0);
    main.width = static_cast<uint32_t>(video.width);
    main.height = static_cast<uint32_t>(video.height);
    main.Encode(out);

    if (hasVideo) {
        out.Tag(kList);
        out.U32(kVideoListSize - 8);
        out.Tag(kStrl);
        out.Tag(kStrh);
        out.U32(StreamHeader::kSize);
        StreamHeader strh;
        strh.type = kVids;
        strh.handler = codec.handler;
        // Rate divided by scale is the frame rate: at 30 frames per second the scale is 33333, and
        // 1000000 / 33333 is about 30.
        strh.scale = microSecPerFrame;
        strh.rate = 1000000;
        strh.length = firstPartFrames;
        strh.Encode(out);
        out.Tag(kStrf);
        out.U32(BitmapHeader::kSize);
        BitmapHeader bitmap;
        bitmap.size = BitmapHeader::kSize;
        bitmap.width = video.width;
        bitmap.height = video.height;
        bitmap.planes = 1;
        bitmap.bitCount = BitCountOf(video.format);
        bitmap.compression = codec.compression;
        bitmap.imageSize = static_cast<uint32_t>(static_cast<uint64_t>(video.width) *
                                                 static_cast<uint64_t>(video.height) * codec.bytesPerPixel);
        bitmap.Encode(out);
    }

    if (hasAudio) {
        const uint32_t align = BlockAlign();
        out.Tag(kList);
        out.U32(kAudioListSize - 8);
        out.Tag(kStrl);
        out.Tag(kStrh);
        out.U32(StreamHeader::kSize);
        StreamHeader strh;
        strh.type = kAuds;
        strh.scale = align;
        // The stream is counted in sample blocks, so rate divided by scale gives the sample rate.
        // For 16-bit stereo at 48000 Hz the scale is 4 and the rate 192000; 192000 bytes of audio
        // then give a length of 48000.
        strh.rate = static_cast<uint32_t>(audio.sampleRate) * align;
        strh.length = static_cast<uint32_t>(firstPartAudioBytes / align);
        strh.sampleSize = align;
        strh.Encode(out);
        out.Tag(kStrf);
        out.U32(WaveFormat::kSize);
        WaveFormat wave;
        wave.formatTag = kWaveFormatPcm;
        wave.channels = static_cast<uint16_t>(channels);
        wave.samplesPerSec = static_cast<uint32_t>(audio.sampleRate);
        wave.avgBytesPerSec = static_cast<uint32_t>(audio.sampleRate) * align;
        wave.blockAlign = static_cast<uint16_t>(align);
        wave.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
        wave.Encode(out);
    }

    if (hasVideo) {
        out.Tag(kList);
        out.U32(kOdmlListSize - 8);
        out.Tag(kOdml);
        out.Tag(kDmlh);
        out.U32(4);
        // Frames of all parts, whereas the main header and the video stream header carry those of
        // the first part only.
        out.U32(totalFrames);
    }

    out.Tag(kList);
    out.U32(static_cast<uint32_t>(firstPartMovieBytes));
    out.Tag(kMovi);
    return image;
}

AVIEnc::AVIEnc(FileIOInstance& file, uint64_t partLimit) : file_(file), partLimit_(partLimit) {}

AVIEnc::~AVIEnc() { Close(); }

int AVIEnc::Open(const std::string& path, const VideoFormatRecord& video, const CodecDescriptor& codec,
                 uint32_t frameRate, const AudioFormatRecord& audio) {
    // An open file is completed and closed first, even if the new arguments turn out to be
    // unusable.
    Close();
    if (path.empty()) {
        DebugTrace("AVIEnc::avi_open_write - Filename is NULL \n");
        return 1;
    }
    // Built aside and moved into state_ only once the file is open, so the checks below can return
    // without leaving a half-set state.
    auto state = std::make_unique<State>();
    state->path = path;
    state->video = video;
    state->codec = codec;
    state->audio = audio;
    state->hasVideo = video.format != kVideoFormatNone;
    state->hasAudio = audio.format != 0;
    if (state->hasAudio &&
        (!AudioLayoutOfCode(audio.format, state->channels, state->bitsPerSample) || audio.sampleRate <= 0)) {
        DebugTrace("AVIEnc::avi_open_write - Unsupported audio format %d rate %d \n", audio.format, audio.sampleRate);
        return 1;
    }
    if (state->hasVideo && (frameRate == 0 || video.width < 0 || video.height < 0)) {
        DebugTrace("AVIEnc::avi_open_write - Unsupported video %dx%d at frame rate %u \n", video.width, video.height,
                   frameRate);
        return 1;
    }
    // Rounded down, for example 33333 for 30 frames per second. The stream header and PadToSecond
    // both work from this value rather than from the rate passed in. A rate of 0 gets this far
    // only without video.
    state->microSecPerFrame = frameRate != 0 ? 1000000 / frameRate : 0;
    if (state->hasVideo) state->maxBytesPerSec += frameRate * codec.bytesPerPixel / 1000;
    if (state->hasAudio) state->maxBytesPerSec += static_cast<uint32_t>(audio.sampleRate) * state->BlockAlign();
    state->headerBytes = kMainBlockSize + (state->hasVideo ? kVideoListSize + kOdmlListSize : 0) +
                         (state->hasAudio ? kAudioListSize : 0);

    if (!file_.Open(path, "w+b")) {
        const char* reason = std::strerror(errno);
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), reason);
        DebugTrace("AVIEnc::avi_open_write - Open %s failed: %s \n", path.c_str(), reason);
        return 1;
    }
    state_ = std::move(state);
    const Bytes header = state_->HeaderImage();
    if (!WriteBytes(header)) {
        // Fetched before the output and close calls, which may change errno.
        const char* reason = std::strerror(errno);
        std::fprintf(stderr, "write %s: %s\n", path.c_str(), reason);
        DebugTrace("AVIEnc::avi_open_write - Write %s failed: %s \n", path.c_str(), reason);
        file_.Close();
        state_.reset();
        return 1;
    }
    // Must be set before RewriteHeaders, which seeks back to this position when it is done.
    state_->position = static_cast<int64_t>(header.size());
    if (!RewriteHeaders()) {
        ReportWriteError("header");
        file_.Close();
        state_.reset();
        return 1;
    }
    return 0;
}

bool AVIEnc::WriteBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;
    // A short write counts as a failure, not only an error return.
    return file_.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

void AVIEnc::ReportWriteError(const char* what) const {
    std::fprintf(stderr, "write %s: %s (%s)\n", state_->path.c_str(), std::strerror(errno), what);
}

// Writes id, size field, data, `padding` zero bytes and the trailer in one
// write at the current position.
bool AVIEnc::WriteMovieChunk(uint32_t id, std::span<const uint8_t> data, uint32_t sizeField, uint32_t padding,
                             std::span<const uint8_t> trailer) {
    Bytes& chunk = state_->scratch;
    chunk.clear();
    ByteWriter out(chunk);
    out.Tag(id);
    out.U32(sizeField);
    out.Append(data);
    out.Zeros(padding);
    out.Append(trailer);
    if (!WriteBytes(chunk)) return false;
    // Moves only after a complete write; the movie byte counters and the index are left to the
    // caller.
    state_->position += static_cast<int64_t>(chunk.size());
    return true;
}

int AVIEnc::WriteVideo(std::span<const uint8_t> frame) {
    // The limit keeps size + 3 below from wrapping around to a tiny padded size.
    if (!state_ || frame.size() > UINT32_MAX - 3) return -1;
    State& s = *state_;
    const uint32_t size = static_cast<uint32_t>(frame.size());
    // Rounded up to a multiple of 4, and the padded size is also what the chunk and the index
    // record. A frame of 1001 bytes is stored as 1004 with 3 zero bytes, and the movie grows by
    // 1012. An empty frame becomes a bare 8-byte chunk.
    const uint32_t padded = (size + 3) & ~3u;
    // Taken before the counter grows, so that it points at this chunk's tag.
    const uint64_t offset = s.firstPartMovieBytes;
    if (!WriteMovieChunk(kVideoChunk, frame, padded, padded - size, {})) {
        ReportWriteError("video chunk");
        return -1;
    }
    ++s.totalFrames;
    if (s.extraParts == 0) {
        s.index.push_back(IndexEntry{kVideoChunk, kVideoIndexFlags, static_cast<uint32_t>(offset), padded});
        s.firstPartMovieBytes += padded + 8;
        ++s.firstPartFrames;
    } else {
        s.partMovieBytes += padded + 8;
        ++s.partFrames;
    }
    const uint64_t partBytes = s.extraParts == 0 ? s.firstPartMovieBytes : s.partMovieBytes;
    // Checked after the frame is written, so a part ends up larger than the limit by whatever its
    // last chunks add. WriteAudio makes no such check; audio that passes the limit takes effect at
    // the next video frame.
    if (partBytes > partLimit_ && !StartPart(false)) {
        ReportWriteError("AVIX part header");
        return -1;
    }
    return 0;
}

int AVIEnc::WriteAudio(std::span<const uint8_t> audio, std::span<const uint8_t> userBlock) {
    if (!state_ || audio.size() > UINT32_MAX || userBlock.size() > UINT32_MAX) return -1;
    State& s = *state_;
    const uint32_t size = static_cast<uint32_t>(audio.size());
    const uint64_t offset = s.firstPartMovieBytes;
    // The user block goes behind the chunk as trailer, outside the size field and the index entry.
    if (!WriteMovieChunk(kAudioChunk, audio, size, 0, userBlock)) {
        std::fprintf(stderr, "write %s: %s\n", s.path.c_str(), std::strerror(errno));
        return -1;
    }
    // The user block still counts as movie data, or later index offsets would be too low. With
    // 192000 bytes of audio and a block of 100, the chunk size is 192000 but the movie grows by
    // 192108.
    const uint64_t movieBytes = uint64_t{size} + userBlock.size() + 8;
    if (s.extraParts == 0) {
        s.index.push_back(IndexEntry{kAudioChunk, 0, static_cast<uint32_t>(offset), size});
        s.firstPartMovieBytes += movieBytes;
        s.firstPartAudioBytes += size;
    } else {
        s.partMovieBytes += movieBytes;
    }
    return 0;
}

// Closes the open extension part (patching its sizes) and, unless this is
// the final close, starts the next one at the current position.
bool AVIEnc::StartPart(bool finalClose) {
    State& s = *state_;
    // The first part has no header to patch here; its sizes come from HeaderImage when the file is
    // closed.
    if (s.extraParts > 0) {
        Bytes head;
        ByteWriter out(head);
        out.Tag(kRiff);
        // The 16 covers "AVIX", "LIST", the list size and "movi"; the list size below adds 4 for
        // "movi" alone, since partMovieBytes starts at 0 behind that tag.
        out.U32(static_cast<uint32_t>(s.partMovieBytes + 16));
        out.Tag(kFormAvix);
        out.Tag(kList);
        out.U32(static_cast<uint32_t>(s.partMovieBytes + 4));
        out.Tag(kMovi);
        if (file_.Seek(s.partHeaderPosition, FileIOInstance::kBegin) != s.partHeaderPosition || !WriteBytes(head) ||
            file_.Seek(s.position, FileIOInstance::kBegin) != s.position)
            return false;
    }
    s.partHeaderPosition = s.position;
    if (finalClose) return true;
    ++s.extraParts;
    s.partFrames = 0;
    s.partMovieBytes = 0;
    Bytes head;
    ByteWriter out(head);
    out.Tag(kRiff);
    // Sizes of a part without chunks, standing until the next StartPart call patches them.
    out.U32(16);
    out.Tag(kFormAvix);
    out.Tag(kList);
    out.U32(4);
    out.Tag(kMovi);
    if (!WriteBytes(head)) return false;
    s.position += kPartHeadSize;
    return true;
}

int AVIEnc::Finish() {
    // A file without video gets no index, and a second call after a successful one changes
    // nothing.
    if (!state_ || !state_->hasVideo || state_->finished) return 0;
    State& s = *state_;
    // Once there are extension parts no "idx1" is written, so indexWritten stays false and the
    // main header does not announce an index.
    if (s.extraParts > 0) {
        if (!StartPart(true)) {
            ReportWriteError("AVIX part header");
            return -1;
        }
        s.finished = true;
        return 0;
    }
    Bytes chunk;
    ByteWriter out(chunk);
    const uint32_t indexBytes = static_cast<uint32_t>(s.index.size() * IndexEntry::kSize);
    out.Tag(kIdx1);
    out.U32(indexBytes);
    for (const IndexEntry& entry : s.index) entry.Encode(out);
    if (!WriteBytes(chunk)) {
        ReportWriteError("idx1");
        return -1;
    }
    s.position += static_cast<int64_t>(chunk.size());
    s.indexWritten = true;
    // Includes the tag and size field, because the RIFF size has to cover the whole chunk.
    s.indexSize = indexBytes + 8;
    s.finished = true;
    return 0;
}

int AVIEnc::RepeatVideo() {
    if (!state_) return -1;
    State& s = *state_;
    // Extension parts have no index to repeat an entry in, so an empty video chunk stands for the
    // repeated frame.
    if (s.extraParts > 0) return WriteVideo({});
    for (auto it = s.index.rbegin(); it != s.index.rend(); ++it) {
        if (it->id != kVideoChunk) continue;
        // Repeats the frame by a second index entry for the same chunk. No movie data is written,
        // so the movie byte count stays as it is. Without an earlier video chunk the result is -1.
        s.index.push_back(*it);
        ++s.totalFrames;
        ++s.firstPartFrames;
        return 0;
    }
    return -1;
}

int AVIEnc::PadToSecond() {
    if (!state_ || !state_->hasVideo || state_->microSecPerFrame == 0) return 0;
    const uint32_t framesPerSecond = 1000000 / state_->microSecPerFrame;
    if (framesPerSecond == 0) return 0;
    int added = 0;
    // Fills the last second with empty frames, counted over all parts. At 30 frames per second, 95
    // frames leave a remainder of 5, so 25 are added to reach 120.
    while (state_->totalFrames % framesPerSecond != 0) {
        if (WriteVideo({}) != 0) return -1;
        ++added;
    }
    // An empty audio chunk closes the filled second, keeping the pattern of one audio chunk after
    // each second of video that AVIDec aligns on.
    if (added > 0 && WriteAudio({}, {}) != 0) return -1;
    return added;
}

int AVIEnc::WriteChunk(uint32_t id, std::span<const uint8_t> data) {
    if (!state_ || data.size() > UINT32_MAX) return -1;
    // Only the position advances; neither the movie byte counts nor the index learn of this chunk.
    // Index offsets and header sizes therefore hold only if it is written after Finish.
    if (!WriteMovieChunk(id, data, static_cast<uint32_t>(data.size()), 0, {})) {
        ReportWriteError(FourCCText(id).c_str());
        return -1;
    }
    return 0;
}

bool AVIEnc::RewriteHeaders() {
    const Bytes header = state_->HeaderImage();
    // Returning to the append position matters as much as the header itself, since the next write
    // goes wherever the cursor stands.
    return file_.Seek(0, FileIOInstance::kBegin) == 0 && WriteBytes(header) &&
           file_.Seek(state_->position, FileIOInstance::kBegin) == state_->position;
}

void AVIEnc::Close() {
    if (!state_) return;
    if (!RewriteHeaders()) ReportWriteError("header");
    file_.Close();
    state_.reset();
}
