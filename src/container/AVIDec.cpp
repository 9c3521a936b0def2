/*
 * Reads the video frames, audio chunks and user blocks of an AVI recording, also when its index is
 * missing or the file ends early. Open checks the RIFF head, and Parse then walks the chunks once
 * to collect the headers, the extents of the movie lists and the index; until that has been done
 * the reads deliver nothing. Reads take the next matching chunk through FindNext, which goes by
 * the index when it is usable and otherwise steps through the movie lists. Video, audio and mixed
 * reading each have a cursor of their own but share the frame and audio counters, from which
 * numbers and timestamps are made. SeekVideo moves the cursors and counters together, so that
 * sound and picture stay in step.
 */
#include "container/AVIDec.h"

#include "app/DebugPrint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace avi;

namespace {

// Real recordings nest RIFF > LIST hdrl > LIST strl > chunk; deeper lists
// are stepped over without being entered.
constexpr int kMaxListDepth = 8;
// Sizes of other chunks the walk accepts.
constexpr uint32_t kMaxOtherChunkSize = 0x77FFFFFF;
// The index copy is read in pieces of this many entries.
constexpr size_t kIndexReadEntries = 4096;
// More entries than this are not taken from "idx1" (about 38 hours at 30
// frames per second with one audio chunk per second).
constexpr size_t kMaxIndexEntries = size_t{1} << 22;

// Both values follow the list header, so the length can reach past the end of the file and is cut
// to the file length at each use. A "movi" list with its header at byte 1000 and a size field of
// 5004 has start 1012 and length 5000.
struct MovieExtent {
    int64_t start = 0;  // the byte after the "movi" type
    int64_t length = 0;
};

bool IsMediaChunk(uint32_t id) { return IsVideoChunk(id) || id == kAudioChunk; }
bool IsAudioChunk(uint32_t id) { return id == kAudioChunk; }

// Key-frame flag of an H.264 frame: the first slice NAL unit behind a 4-byte
// start code decides (type 5 with non-zero reference bits: IDR picture).
uint32_t H264KeyFlag(std::span<const uint8_t> data) {
    // NAL units that are not slices, such as parameter sets, are passed over until a slice
    // decides. With 0x67 (type 7) first and 0x65 (type 5, reference bits set) behind it, the frame
    // is a key frame. Empty data, or data without a slice, gives 0.
    for (size_t i = 0; i + 4 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 0 || data[i + 3] != 1) continue;
        const uint8_t nal = data[i + 4];
        // Together with the loop's ++i this resumes the search at the NAL byte itself.
        i += 3;
        if ((nal & 0x80) != 0) continue;
        const uint8_t type = nal & 0x1F;
        if (type == 1) return 0;
        if (type == 5 && (nal & 0x60) != 0) return kFrameKeyFlag;
    }
    return 0;
}

}  // namespace

// Where a stream reads next: its index entry and its scan position.
struct AVIDec::Cursor {
    // The next entry to look at, used while UsesIndex holds. Otherwise `scan`, the file offset of
    // a chunk header, and `extent`, the number of the movie list being stepped through, say where
    // to go on.
    size_t index = 0;
    int64_t scan = 0;
    size_t extent = 0;
};

// A chunk found for a read. A damaged chunk (outside the movie data or the
// file, or too large) has size 0 and must not be read.
struct AVIDec::Location {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    // File offset of the chunk's payload; the 8-byte chunk header lies directly before it.
    int64_t data = 0;
    bool damaged = false;
};

struct AVIDec::State {
    int64_t fileLength = 0;
    int64_t riffEnd = 0;  // where the first RIFF chunk says it ends
    bool parsed = false;
    // A "strf" chunk does not say which kind of stream it describes, so the type from the "strh"
    // before it is kept here to choose the decoder.
    uint32_t lastStreamType = 0;
    MainHeader main;
    StreamHeader videoStream;
    StreamHeader audioStream;
    BitmapHeader bitmap;
    avi::WaveFormat wave;
    std::vector<MovieExtent> movies;
    VideoFormatRecord videoFormat;
    AudioFormatRecord audioFormat;
    Cursor audio;
    Cursor video;
    Cursor generic;
    // Number of the next video frame; skipped frames count too.
    uint32_t videoCounter = 0;
    // Frames added to the timestamps only, never to the frame numbers. AlignAudio sets them when a
    // seek lands where video and audio do not line up.
    uint32_t dummyFrames = 0;
    uint32_t audioCounter = 0;
    // Set as soon as an "idx1" chunk is met, even if no entry could be read from it, so `index`
    // may still be empty.
    bool hasIndex = false;
    std::vector<IndexEntry> index;
};

AVIDec::AVIDec(FileIOInstance& file) : file_(file) {}

AVIDec::~AVIDec() { Close(); }

bool AVIDec::IsOpen() const { return state_ != nullptr; }

// A null state_ is what "not open" means throughout the class, so a second call does nothing.
// References to the state, and the pointers given out by the format getters, end here.
void AVIDec::Close() {
    if (!state_) return;
    state_.reset();
    file_.Close();
}

// All or nothing: a short read counts as a failure. Each call seeks first, so the cursors can take
// turns on the one file without minding where the last read ended.
bool AVIDec::ReadAt(int64_t position, void* buffer, uint32_t count) {
    if (count == 0) return true;
    return position >= 0 && file_.Seek(position, FileIOInstance::kBegin) == position &&
           file_.Read(buffer, count) == count;
}

int64_t AVIDec::FileLength() const { return state_ ? state_->fileLength : 0; }

// Gives 0 on success and 1 on failure, with the file closed again. With `full` 0 only the RIFF
// head is checked, and Parse has to be called before anything can be read.
int AVIDec::Open(const std::string& path, int full) {
    Close();
    if (!file_.Open(path, "rb")) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.fileLength = std::max<int64_t>(file_.Tell(FileIOInstance::kEnd), 0);

    uint8_t riff[12];
    if (!ReadAt(0, riff, sizeof riff) || LoadLE32(riff, 0) != kRiff ||
        (LoadLE32(riff, 8) != kFormAvi && LoadLE32(riff, 8) != kFormAvix)) {
        Close();
        return 1;
    }
    // The size field does not count the 8 bytes before its end. A field of 992 puts the end at
    // byte 1000, so a file of 900 bytes counts as cut short.
    s.riffEnd = 8 + int64_t{LoadLE32(riff, 4)};
    if (full == 0) return 0;
    return Parse();
}

bool AVIDec::CutShort() const { return state_ && state_->riffEnd > state_->fileLength; }

int AVIDec::Parse() {
    if (!state_) return 1;
    State& s = *state_;
    // A second call succeeds without walking again, which would append the movie lists a second
    // time. After a failed parse the state is gone, so a later call ends with 1 above.
    if (s.parsed) return 0;
    s.parsed = true;

    // The first RIFF part, then every "RIFF"/"AVIX" extension part behind it.
    uint8_t riff[12];
    // The first part needs no check because Open has already seen its head. A later part must
    // carry "RIFF" and "AVIX" exactly where the one before it ends, or the walk is over.
    int64_t position = 0;
    do {
        const int64_t length = WalkChunk(position, 0);
        if (length <= 0) break;
        position += length;
    } while (position + 12 <= s.fileLength && ReadAt(position, riff, sizeof riff) && LoadLE32(riff, 0) == kRiff &&
             LoadLE32(riff, 8) == kFormAvix);

    if (s.main.totalFrames == 0 || s.index.empty())
        DebugTrace("AVIDec::avi_open_read - totoal frame == %d index count %d \n", s.main.totalFrames,
                   static_cast<int>(s.index.size()));
    // From here on at least one movie list exists; ResetPositions, Locate and IndexWholeChunks use
    // movies.front() without asking. Close destroys what `s` refers to, so the function must
    // return at once.
    if (s.movies.empty()) {
        DebugTrace("AVIDec::avi_open_read - no movi chunk");
        Close();
        return 1;
    }
    // This replaces any index and frame total the walk has read, so it has to come after the walk.
    if (indexCutFiles_ && CutShort()) IndexWholeChunks();
    ResetPositions();
    s.audioFormat = AudioFormatRecord{AudioFormatCode(s.wave), static_cast<int32_t>(s.wave.samplesPerSec)};
    s.videoFormat = VideoFormatFromStream(s.videoStream.handler, s.bitmap);
    return 0;
}

// The index of a file cut short: every whole chunk of the first movie list,
// in file order, video chunks marked as key frames; the total frames are
// the video chunks found.
void AVIDec::IndexWholeChunks() {
    State& s = *state_;
    const MovieExtent& movie = s.movies.front();
    const int64_t end = std::min(movie.start + movie.length, s.fileLength);
    std::vector<IndexEntry> index;
    uint32_t videoChunks = 0;
    uint8_t head[8];
    for (int64_t at = movie.start; at + 8 <= end && index.size() < kMaxIndexEntries;) {
        if (!ReadAt(at, head, sizeof head)) break;
        const uint32_t id = LoadLE32(head, 0);
        const uint32_t size = LoadLE32(head, 4);
        int64_t next = at + 8 + int64_t{size};
        if (next > end) break;  // the chunk the cut runs through
        if (IsMediaChunk(id)) {
            // Offsets count from the "movi" type, 4 bytes before `start`, as Locate expects. With
            // start 1012, a chunk at 1012 gets offset 4, and Locate finds its data at 1012 + 4 + 4
            // = 1020, just behind the 8-byte header.
            const uint32_t offset = static_cast<uint32_t>(at - movie.start + 4);
            index.push_back({id, IsVideoChunk(id) ? kFrameKeyFlag : 0u, offset, size});
            videoChunks += IsVideoChunk(id) ? 1 : 0;
        }
        // A user block has a 6-byte head (tag and 16-bit length) instead of a chunk header, so it
        // must be stepped over by hand. Otherwise the next eight bytes read would not be a chunk
        // header and the walk would lose its place.
        if (id == kAudioChunk) {
            if (const std::optional<uint32_t> userLength = UserBlockAt(next)) next += 6 + *userLength;
        }
        at = next;
    }
    DebugTrace("AVIDec::Parse - the file is cut short: %u whole video chunks indexed again \n", videoChunks);
    s.index = std::move(index);
    s.hasIndex = true;
    s.main.totalFrames = videoChunks;
}

// Walks the chunk at `position`; returns its length (header included) or a
// non-positive value when the walk has to stop there.
int64_t AVIDec::WalkChunk(int64_t position, int depth) {
    State& s = *state_;
    uint8_t head[12];
    if (position + 8 > s.fileLength || !ReadAt(position, head, 8)) return -1;
    const uint32_t id = LoadLE32(head, 0);
    const uint32_t size = LoadLE32(head, 4);
    // Computed in 64 bits, since a size field near 0xFFFFFFFF plus 8 would wrap to a tiny length.
    const int64_t length = int64_t{size} + 8;

    if (id == kRiff || id == kList) {
        if (size < 4 || !ReadAt(position + 8, head + 8, 4)) return -1;
        const uint32_t type = LoadLE32(head, 8);
        // A movie list is only noted, not entered. Its full length is returned so that the walk
        // goes on behind it, where an index may follow.
        if (id == kList && type == kMovi) {
            s.movies.push_back(MovieExtent{position + 12, int64_t{size} - 4});
            return length;
        }
        if (depth < kMaxListDepth) {
            // A child that stops the walk ends only this list. The caller still gets the list's
            // own length and carries on behind it.
            const int64_t end = std::min(position + length, s.fileLength);
            for (int64_t child = position + 12; child < end;) {
                const int64_t childLength = WalkChunk(child, depth + 1);
                if (childLength <= 0) break;
                child += childLength;
            }
        }
        return length;
    }
    if (id == kAvih || id == kStrh || id == kStrf || id == kIdx1) {
        ReadHeaderChunk(id, position + 8, size);
        return length;
    }
    // An empty chunk stops the walk of the enclosing list; a run of zero bytes would otherwise be
    // stepped through 8 bytes at a time.
    return size > 0 && size <= kMaxOtherChunkSize ? length : -1;
}

// Reads one header chunk; bytes the file does not hold read as zero.
void AVIDec::ReadHeaderChunk(uint32_t id, int64_t dataPosition, uint32_t size) {
    State& s = *state_;
    const int64_t available = std::max<int64_t>(s.fileLength - dataPosition, 0);
    const uint32_t present = static_cast<uint32_t>(std::min<int64_t>(size, available));
    // One buffer, sized for the main header, serves all four kinds of record, so none of the
    // others may have a larger kSize.
    uint8_t record[MainHeader::kSize] = {};
    const auto readRecord = [&](size_t wanted) -> std::span<const uint8_t> {
        // A chunk may be shorter than its record, so the span can be too. A failed read gives an
        // empty span.
        const uint32_t count = std::min<uint32_t>(present, static_cast<uint32_t>(wanted));
        if (!ReadAt(dataPosition, record, count)) return {};
        return {record, count};
    };

    if (id == kAvih) {
        s.main = MainHeader::Decode(readRecord(MainHeader::kSize));
    } else if (id == kStrh) {
        const StreamHeader header = StreamHeader::Decode(readRecord(StreamHeader::kSize));
        s.lastStreamType = header.type;
        if (header.type == kVids) s.videoStream = header;
        if (header.type == kAuds) s.audioStream = header;
    } else if (id == kStrf) {
        if (s.lastStreamType == kAuds) s.wave = avi::WaveFormat::Decode(readRecord(avi::WaveFormat::kSize));
        if (s.lastStreamType == kVids) s.bitmap = BitmapHeader::Decode(readRecord(BitmapHeader::kSize));
    } else if (id == kIdx1) {
        // A later "idx1" chunk replaces the entries of an earlier one.
        s.hasIndex = true;
        s.index.clear();
        // The division drops an incomplete entry at the end.
        const size_t entries = std::min(present / IndexEntry::kSize, kMaxIndexEntries);
        s.index.reserve(entries);
        std::vector<uint8_t> piece;
        // 10000 entries are read in pieces of 4096, 4096 and 1808. When a piece cannot be read,
        // the entries of the earlier pieces are kept.
        for (size_t done = 0; done < entries;) {
            const size_t count = std::min(entries - done, kIndexReadEntries);
            piece.resize(count * IndexEntry::kSize);
            if (!ReadAt(dataPosition + static_cast<int64_t>(done * IndexEntry::kSize), piece.data(),
                        static_cast<uint32_t>(piece.size())))
                break;
            for (size_t i = 0; i < count; ++i)
                s.index.push_back(IndexEntry::Decode(std::span(piece).subspan(i * IndexEntry::kSize)));
            done += count;
        }
    }
}

// Needs at least one movie list. The counters are left alone: they are zero in a fresh state, and
// SeekVideo clears them itself.
void AVIDec::ResetPositions() {
    State& s = *state_;
    const Cursor start{0, s.movies.front().start, 0};
    s.audio = s.video = s.generic = start;
}

// A frame total of 0 turns the index off even if it has entries, and reading then steps through
// the chunks. The state must exist.
bool AVIDec::UsesIndex() const { return state_->hasIndex && state_->main.totalFrames != 0; }

// Where index entry `entry` puts its chunk's data; damaged when that lies
// outside the first movie list or the file.
AVIDec::Location AVIDec::Locate(size_t entry) const {
    const State& s = *state_;
    const IndexEntry& e = s.index[entry];
    const MovieExtent& movie = s.movies.front();
    const int64_t movieEnd = std::min(movie.start + movie.length, s.fileLength);
    // The type lies at start - 4 and the chunk header is 8 bytes long, which together make the +
    // 4. Position and size come from the index entry alone; the chunk's own header is not read
    // here.
    Location where{e.id, e.size, e.flags, movie.start + int64_t{e.offset} + 4, false};
    if (e.size > kMaxChunkSize || where.data + int64_t{e.size} > movieEnd) {
        where.size = 0;
        where.damaged = true;
    }
    return where;
}

// A damaged chunk still counts as found, so that one bad chunk does not shift the numbers of the
// frames behind it. False means only that no matching chunk is left.
bool AVIDec::FindNext(Cursor& cursor, const Match& match, Location& out) {
    if (!UsesIndex()) return ScanNext(cursor, match, out);
    const std::vector<IndexEntry>& index = state_->index;
    for (size_t i = cursor.index; i < index.size(); ++i) {
        if (!match(index[i].id)) continue;
        cursor.index = i + 1;
        out = Locate(i);
        return true;
    }
    cursor.index = index.size();
    return false;
}

// Steps chunk by chunk through the movie lists from the cursor's scan
// position to the next chunk that `match` accepts.
bool AVIDec::ScanNext(Cursor& cursor, const Match& match, Location& out) {
    const State& s = *state_;
    while (cursor.extent < s.movies.size()) {
        const MovieExtent& movie = s.movies[cursor.extent];
        const int64_t end = std::min(movie.start + movie.length, s.fileLength);
        // After a change to the next movie list the scan position still lies in the old one; this
        // moves it to the first chunk of the new list.
        cursor.scan = std::max(cursor.scan, movie.start);
        uint8_t head[8];
        if (cursor.scan + 8 > end || !ReadAt(cursor.scan, head, sizeof head)) {
            ++cursor.extent;
            continue;
        }
        const uint32_t id = LoadLE32(head, 0);
        const uint32_t size = LoadLE32(head, 4);
        const int64_t data = cursor.scan + 8;
        int64_t next = data + size;
        const bool truncated = next > end;
        if (!truncated && id == kAudioChunk) {
            // Any "USR1" block is stepped over, also one too long to deliver.
            if (const std::optional<uint32_t> userLength = UserBlockAt(next)) next += 6 + *userLength;
        }
        // A chunk that runs past the end leaves nothing to read behind it, so the position goes to
        // the end and the next call leaves this list. The chunk itself is still delivered, as
        // damaged.
        cursor.scan = truncated ? end : next;
        if (match(id)) {
            const bool damaged = truncated || size > kMaxChunkSize;
            out = Location{id, damaged ? 0 : size, 0, data, damaged};
            return true;
        }
    }
    return false;
}

// Length field of a "USR1" block at `position` (whatever its value), or
// nothing when no such block is there.
std::optional<uint32_t> AVIDec::UserBlockAt(int64_t position) {
    // The raw length is returned because stepping over a block needs it even when the block cannot
    // be delivered. UserBlockLengthAt applies the limits for delivery.
    uint8_t head[6];
    if (position + 6 > state_->fileLength || !ReadAt(position, head, sizeof head) || LoadLE32(head, 0) != kUserBlockTag)
        return std::nullopt;
    return LoadLE16(head, 4);
}

// Payload length of the user block at `position`, 0 when there is none.
uint32_t AVIDec::UserBlockLengthAt(int64_t position) {
    const std::optional<uint32_t> length = UserBlockAt(position);
    if (!length || *length < 1 || *length > kMaxUserBlockLength) return 0;
    // The payload must lie wholly in the file: a block at byte 100 with length 50 needs a file of
    // at least 156 bytes.
    return position + 6 + *length <= state_->fileLength ? *length : 0;
}

// For H.264 the flag comes from the frame's bytes, so the frame must be filled first, and a frame
// without data is no key frame. Other formats take the index entry's flags, which are 0 for a
// chunk found by scanning.
uint32_t AVIDec::FrameFlags(const Location& where, const AviVideoFrame& frame) const {
    if (frame.format.format == kVideoFormatH264) return H264KeyFlag(frame.Data());
    return where.flags;
}

bool AVIDec::ReadVideoRecord(AviVideoFrame& frame, uint32_t skip) {
    if (!state_) return false;
    State& s = *state_;
    // Without a frame total one frame can be read, and after it the video counts as ended.
    if (s.main.totalFrames == 0 && s.videoCounter > 0) return false;
    Location where;
    // Skipped frames are counted, so the frame delivered keeps its true number and time. If the
    // video ends during the skip, the cursor and the counter stay where they got to.
    for (uint32_t i = 0; i < skip; ++i) {
        if (!FindNext(s.video, IsVideoChunk, where)) return false;
        ++s.videoCounter;
    }
    if (!FindNext(s.video, IsVideoChunk, where)) return false;

    frame.format = s.videoFormat;
    frame.size = 0;
    const bool compressed = s.videoFormat.format == kVideoFormatMjpeg || s.videoFormat.format == kVideoFormatH264;
    // A frame whose data is damaged, too large for the buffer, unreadable or of another format is
    // still delivered, with size 0, so numbers and times go on without a gap.
    if (compressed && where.size > 0) {
        if (!frame.buffer.Reserve(where.size)) {
            DebugTrace("AVIDec::ReadVideo - frame %u of %u bytes does not fit the buffer of %u bytes \n",
                       s.videoCounter, where.size, frame.buffer.capacity());
        } else if (ReadAt(where.data, frame.buffer.data(), where.size)) {
            frame.size = where.size;
        }
    }
    frame.number = s.videoCounter;
    frame.flags = FrameFlags(where, frame);
    // Nanoseconds. At 33333 microseconds per frame, frame 30 gets 30 * 33333 * 1000 = 999990000;
    // with 20 dummy frames, frame 10 gets the same time.
    frame.timestamp = (int64_t{s.dummyFrames} + s.videoCounter) * int64_t{s.main.microSecPerFrame} * 1000;
    ++s.videoCounter;
    return true;
}

bool AVIDec::ReadVideoInto(AviVideoFrame& frame, uint32_t skip) { return ReadVideoRecord(frame, skip); }

AviVideoFrame* AVIDec::ReadVideo(std::unique_ptr<AviVideoFrame>& frame, uint32_t skip) {
    // The caller's pointer owns the frame and the returned pointer only refers to it. On failure a
    // frame made here is released again, while one the caller brought is kept for reuse.
    const bool allocated = frame == nullptr;
    if (allocated) frame = std::make_unique<AviVideoFrame>();
    if (ReadVideoRecord(*frame, skip)) return frame.get();
    if (allocated) frame.reset();
    return nullptr;
}

void AVIDec::SkipVideo(uint32_t count) {
    if (!state_) return;
    State& s = *state_;
    Location where;
    for (uint32_t i = 0; i < count; ++i) {
        if (!FindNext(s.video, IsVideoChunk, where)) return;
        ++s.videoCounter;
    }
    FindNext(s.video, IsVideoChunk, where);
}

bool AVIDec::ReadAudioInto(AviAudioFrame& frame) {
    if (!state_) return false;
    State& s = *state_;
    Location where;
    // The recorder writes one audio chunk after each second of video, so the
    // next one is normally F entries ahead.
    const size_t expected = s.audio.index + FrameRate();
    // At 30 frames per second and with the cursor at entry 0, entries 0 to 29 are video and entry
    // 30 is the audio; the cursor goes to 31 and the next guess is 61. If the guessed entry is not
    // audio, FindNext searches one by one from the unchanged cursor.
    if (UsesIndex() && expected < s.index.size() && s.index[expected].id == kAudioChunk) {
        s.audio.index = expected + 1;
        where = Locate(expected);
    } else if (!FindNext(s.audio, IsAudioChunk, where)) {
        return false;
    }
    return ReadAudioAt(where, frame);
}

bool AVIDec::ReadAudioAt(const Location& where, AviAudioFrame& frame) {
    State& s = *state_;
    frame.format = s.audioFormat;
    frame.size = where.size;
    frame.userBlockSize = 0;
    // Each audio chunk stands for one second, so chunk 5 starts at 5000000000 ns, which needs 64
    // bits.
    frame.timestamp = int64_t{s.audioCounter} * 1000000000;
    // The user block is delivered in the same buffer directly behind the samples, so room for the
    // largest one is reserved as well. If that fails, the chunk still counts, with size 0, to keep
    // later times right.
    if (!frame.buffer.Reserve(where.size + kUserBlockHeaderSize + kMaxUserBlockLength)) {
        DebugTrace("AVIDec::ReadAudio - chunk %u of %u bytes does not fit the buffer of %u bytes \n", s.audioCounter,
                   where.size, frame.buffer.capacity());
        frame.size = 0;
        ++s.audioCounter;
        return true;
    }
    uint8_t* data = frame.buffer.data();
    uint8_t head[8];
    // The size in the chunk's own header must agree with the size found for it. If it does not, or
    // the data cannot be read, zeros of the same length are delivered, so the sound keeps its
    // duration.
    const bool intact = !where.damaged && ReadAt(where.data - 8, head, sizeof head) &&
                        LoadLE32(head, 4) == where.size && ReadAt(where.data, data, where.size);
    if (!intact) std::fill_n(data, where.size, 0);

    const int64_t behind = where.data + where.size;
    const uint32_t userLength = where.damaged ? 0 : UserBlockLengthAt(behind);
    if (userLength > 0) {
        uint8_t* block = data + where.size;
        // The 12 bytes written before the payload hold the number of the audio chunk, the header
        // size and the payload length. userBlockSize covers header and payload, is not part of
        // frame.size, and stays 0 if the payload cannot be read.
        StoreLE32({block, kUserBlockHeaderSize}, 0, s.audioCounter);
        StoreLE32({block, kUserBlockHeaderSize}, 4, kUserBlockHeaderSize);
        StoreLE32({block, kUserBlockHeaderSize}, 8, userLength);
        if (ReadAt(behind + 6, block + kUserBlockHeaderSize, userLength))
            frame.userBlockSize = userLength + kUserBlockHeaderSize;
    }
    ++s.audioCounter;
    return true;
}

AviAudioFrame* AVIDec::ReadAudio(std::unique_ptr<AviAudioFrame>& frame) {
    const bool allocated = frame == nullptr;
    if (allocated) frame = std::make_unique<AviAudioFrame>();
    if (ReadAudioInto(*frame)) return frame.get();
    if (allocated) frame.reset();
    return nullptr;
}

void AVIDec::SkipAudio() {
    if (!state_) return;
    Location where;
    FindNext(state_->audio, IsAudioChunk, where);
}

// Delivers video and audio chunks in stored order through the generic cursor. It advances the same
// counters as the video and audio reads but not their cursors, so mixing the two ways of reading
// on one open file changes the numbers and times those reads give.
bool AVIDec::ReadChunk(AviChunk& chunk) {
    if (!state_) return false;
    State& s = *state_;
    Location where;
    if (!FindNext(s.generic, IsMediaChunk, where)) return false;
    chunk.id = where.id;
    chunk.size = 0;
    if (where.size > 0 && chunk.buffer.Reserve(where.size) && ReadAt(where.data, chunk.buffer.data(), where.size))
        chunk.size = where.size;
    if (IsVideoChunk(where.id))
        ++s.videoCounter;
    else
        ++s.audioCounter;
    return true;
}

// The record lives in the state, so the pointer is good only until Close or the next Open.
const VideoFormatRecord* AVIDec::VideoFormat() const { return state_ ? &state_->videoFormat : nullptr; }

const AudioFormatRecord* AVIDec::AudioFormat() const {
    return state_ && state_->audioFormat.format != 0 ? &state_->audioFormat : nullptr;
}

const avi::WaveFormat* AVIDec::WaveFormat() const { return state_ ? &state_->wave : nullptr; }

int64_t AVIDec::FrameDuration() const { return state_ ? int64_t{state_->main.microSecPerFrame} * 1000 : 0; }

// Whole frames per second, rounded down: 30000/1001 gives 29. A scale of 0 gives 0, which
// AlignAudio takes as unknown.
uint32_t AVIDec::FrameRate() const {
    if (!state_ || state_->videoStream.scale == 0) return 0;
    return state_->videoStream.rate / state_->videoStream.scale;
}

uint32_t AVIDec::TotalFrames() const { return state_ ? state_->main.totalFrames : 0; }

int64_t AVIDec::PositionTime() const {
    return state_ ? int64_t{state_->videoCounter} * state_->main.microSecPerFrame * 1000 : 0;
}

uint32_t AVIDec::Position() const { return state_ ? state_->videoCounter : 0; }

// Returns the frame landed on, which may lie before n, or -1. A number past the end leaves the
// position as it was; without a usable index everything is rewound to the start before -1 is
// returned.
int AVIDec::SeekVideo(uint32_t n) {
    if (!state_ || state_->movies.empty()) return -1;
    State& s = *state_;
    if (s.main.totalFrames != 0 && n >= s.main.totalFrames) return -1;
    s.videoCounter = s.audioCounter = s.dummyFrames = 0;
    ResetPositions();
    if (!s.hasIndex || s.main.totalFrames == 0) return -1;
    if (s.index.empty()) return 0;

    // Land on the first video frame of the second that holds frame n: the
    // video entry behind the last audio entry before n. Past the target the
    // walk stops at the next audio entry, or 60 frames on.
    struct Landing {
        size_t entry;
        uint32_t frame;
    };
    std::optional<Landing> candidate;
    bool afterAudio = false;
    bool passed = false;
    uint32_t videoNumber = 0;
    // With 30 frames per second and n = 40, the candidate is first entry 0 (frame 0) and, behind
    // the audio at entry 30, entry 31 (frame 30). Frame 40 sets `passed`, the audio at entry 61
    // ends the walk, and the seek lands on frame 30.
    for (size_t k = 0; k < s.index.size(); ++k) {
        const uint32_t id = s.index[k].id;
        if (IsVideoChunk(id)) {
            if (!candidate || afterAudio) candidate = Landing{k, videoNumber};
            afterAudio = false;
            if (videoNumber == n) passed = true;
            if (passed && int64_t{videoNumber} > int64_t{n} + 60) {
                candidate = Landing{k, videoNumber};
                break;
            }
            ++videoNumber;
        } else if (id == kAudioChunk) {
            afterAudio = true;
            if (passed) break;
            // Counts the audio entries before the landing. The break above keeps the one behind
            // the target out, so the counter ends as the number of the next audio chunk to read.
            ++s.audioCounter;
        } else {
            DebugTrace("AVIDec::SeekVideo data error index %d \n", static_cast<int>(k));
        }
    }
    // No video entry at all: the position stays at the start and the result is 0.
    if (!candidate) return static_cast<int>(s.videoCounter);

    s.videoCounter = candidate->frame;
    // The offset counts from the "movi" type 4 bytes before `start`, so this is the chunk's
    // header, where a scan has to begin.
    const int64_t chunkHeader = s.movies.front().start + int64_t{s.index[candidate->entry].offset} - 4;
    s.audio = s.video = s.generic = Cursor{candidate->entry, chunkHeader, 0};
    AlignAudio(candidate->frame);
    return static_cast<int>(candidate->frame);
}

// Puts the audio counter and the dummy-frame offset in step with landing
// frame v: audio chunk m = v / F belongs to it.
void AVIDec::AlignAudio(uint32_t v) {
    // Changes only the audio counter and the timestamps of the video; the cursors set by SeekVideo
    // stay.
    State& s = *state_;
    const uint32_t framesPerSecond = FrameRate();
    if (framesPerSecond == 0) return;
    uint32_t m = v / framesPerSecond;
    if (m == s.audioCounter && v % framesPerSecond == 0) return;
    // A landing inside a second is moved up to the next full one. For v = 40 at 30 frames per
    // second, 20 dummy frames give it the time of frame 60, and m becomes 2, so both streams go on
    // at second 2.
    if (v % framesPerSecond != 0) {
        s.dummyFrames = framesPerSecond - v % framesPerSecond;
        DebugTrace("AVIDec::SeekVideo - Add dummy frames %d \n", static_cast<int>(s.dummyFrames));
        ++m;
    }
    if (m != s.audioCounter) {
        DebugTrace(
            "AVIDec::SeekVideo - audio data does not match video data, video frames %d, time %d , "
            "audio count %d \n",
            static_cast<int>(v), static_cast<int>(m), static_cast<int>(s.audioCounter));
        // The stream that is behind is moved forward, never the other one back. With v = 30 and 3
        // audio chunks counted, m is 1 and 60 dummy frames give the frame the time of frame 90,
        // which is second 3.
        if (s.audioCounter < m) {
            DebugTrace("AVIDec::SeekVideo - update audio from %d to %d \n", static_cast<int>(s.audioCounter),
                       static_cast<int>(m));
            s.audioCounter = m;
        } else {
            s.dummyFrames += (s.audioCounter - m) * framesPerSecond;
            DebugTrace("AVIDec::SeekVideo - Add dummy frames %d again \n", static_cast<int>(s.dummyFrames));
        }
    }
}

UserBlocks AVIDec::GetUserBlocks() {
    UserBlocks result;
    // Works from the index alone and leaves cursors and counters untouched, so it can be called
    // between reads.
    if (!state_ || !state_->hasIndex) return result;
    struct Found {
        uint32_t audioChunk;
        int64_t position;
        uint32_t length;
    };
    std::vector<Found> found;
    uint32_t audioChunk = 0;
    for (size_t k = 0; k < state_->index.size() && found.size() < kMaxUserBlocks; ++k) {
        if (state_->index[k].id != kAudioChunk) continue;
        const Location where = Locate(k);
        if (!where.damaged) {
            const int64_t behind = where.data + where.size;
            if (const uint32_t length = UserBlockLengthAt(behind); length > 0)
                found.push_back(Found{audioChunk, behind + 6, length});
        }
        // Damaged chunks and chunks without a user block are counted too, so the number stays that
        // of the audio chunk in the recording.
        ++audioChunk;
    }
    if (found.empty()) return result;

    // All payloads go into one buffer sized beforehand; blocks of 100 and 50 bytes get the offsets
    // 0 and 100.
    size_t total = 0;
    for (const Found& block : found) total += block.length;
    result.data.resize(total);
    result.index.reserve(found.size());
    uint32_t offset = 0;
    for (const Found& block : found) {
        UserBlockRef ref{block.audioChunk, offset, block.length};
        // A payload that cannot be read keeps its entry and its space but gets length 0, so the
        // offsets of the blocks behind it still hold.
        if (!ReadAt(block.position, result.data.data() + offset, block.length)) ref.length = 0;
        result.index.push_back(ref);
        offset += block.length;
    }
    return result;
}
