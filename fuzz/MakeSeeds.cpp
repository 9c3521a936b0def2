// orb_fuzz_seeds FOLDER: writes the seed corpus of every fuzz target into
// FOLDER/<target>/ (created as needed), made by the recorder simulator the
// way the recorder and the player write their files:
//   avi_reader     PC-side AVI files, recorder-style recordings (with and
//                  without index, cut movie list) and a backup with "AVIX" parts
//   vendor_chunks  PC-side AVI files with all, old-format or no vendor chunks
//   card_codec     header, index sector and side blocks of card slots (one
//                  in a window longer than a slot)
//   card_volume    boot sectors, table and lock map of simulator cards
//   gps_log        header and samples of a card's GPS log
//   settings       settings files in UTF-16LE, UTF-16BE, UTF-8 and 8-bit text
//   mount_table    a mount table with escaped blanks
// Exit status 0 when every seed was written.
#include "container/KVAVICodec.h"
#include "FuzzSupport.h"
#include "app/ProfileFile.h"
#include "mkcard/Card.h"
#include "mkcard/PcAvi.h"
#include "storage/CardLayout.h"
#include "storage/DiskFileIO.h"
#include "storage/GpsLog.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using fuzz::Bytes;

namespace {

constexpr mkcard::PictureSize kSmallPicture{160, 120};
const mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};

// One target's corpus folder. Several objects may name the same folder, as main does for
// avi_reader, so seed names must differ within a target or the later seed replaces the earlier
// one.
class SeedFolder {
public:
    SeedFolder(const fs::path& root, const std::string& target) : folder_(root / target) {
        fs::create_directories(folder_);
    }

    void Add(const std::string& name, std::span<const uint8_t> bytes) const {
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + (folder_ / name).string());
    }
    // A plain literal passed here ends at its first zero byte; text with embedded zeros has to
    // arrive as a string_view that carries its length.
    void Add(const std::string& name, std::string_view text) const {
        Add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

private:
    fs::path folder_;
};

// A file that cannot be opened gives an empty result, not an error.
Bytes ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns fewer than count bytes when the file ends early, and none when offset lies at or past
// its end.
Bytes ReadPart(const fs::path& path, uint64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// A short recording with side data of every kind and two user blocks.
mkcard::RecordingSpec SmallRecording(int frames, int fps) {
    mkcard::RecordingSpec spec;
    spec.start = kStart;
    spec.frames = frames;
    spec.fps = fps;
    spec.size = kSmallPicture;
    spec.group = 3;
    // Rounds up, so a started second still gets its GPS sample: 6 frames at 2 fps give 7 / 2 = 3
    // seconds, and 5 frames would give 3 as well.
    const int seconds = (frames + fps - 1) / fps;
    spec.gps = mkcard::gpsSamplesAlong(mkcard::Route::cityDrive(), 0, kStart, fps, seconds,
                                       {mkcard::GpsStatus::A, mkcard::GpsStatus::V, mkcard::GpsStatus::B});
    spec.gsensor = mkcard::gsensorSamples(mkcard::GSensorTrace{}, 0, fps, frames);
    spec.iq = mkcard::iqRecords(fps, frames);
    spec.userBlocks = {{0, 12}, {1, 498}};
    return spec;
}

// Each file goes unchanged to both targets, since the AVI reader and the vendor chunk reader both
// take whole files.
void PcAviSeeds(const fs::path& work, mkcard::MediaSource& media, const SeedFolder& avi, const SeedFolder& vendor) {
    struct Variant {
        const char* name;
        int vendorHeaderLength;
        bool sideChunks;
    };
    for (const Variant& v : {Variant{"pc-backup.avi", 36, true}, Variant{"pc-old-header.avi", 20, true},
                             Variant{"pc-plain.avi", 0, false}}) {
        mkcard::PcAviSpec spec;
        spec.recording = SmallRecording(4, 2);
        spec.vendorHeaderLength = v.vendorHeaderLength;
        spec.sideChunks = v.sideChunks;
        const fs::path path = work / v.name;
        mkcard::writePcAvi(path, spec, media);
        const Bytes bytes = ReadWhole(path);
        avi.Add(v.name, bytes);
        vendor.Add(v.name, bytes);
    }
}

// The part of a slot file a reader of the recording meets: the header, the
// movie data and the index right behind it.
void RecorderStyleSeeds(const fs::path& work, mkcard::MediaSource& media, const SeedFolder& avi) {
    struct Variant {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*damage)(mkcard::RecordingSpec&);
    };
    const Variant variants[] = {
        {"recorder.avi", [](mkcard::RecordingSpec&) {}},
        {"recorder-no-index.avi", [](mkcard::RecordingSpec& s) { s.damage.noIndex = true; }},
        {"recorder-cut-movie-list.avi", [](mkcard::RecordingSpec& s) { s.damage.movieListCutAtFrame = 3; }},
        {"recorder-short-second.avi",
         [](mkcard::RecordingSpec& s) {
             s.damage.shortSecond = 0;
             s.damage.shortSecondFrames = 1;
         }},
    };
    for (const Variant& v : variants) {
        mkcard::RecordingSpec spec = SmallRecording(6, 2);
        spec.movieListSize = 0;
        // Runs after the common settings, so a variant has the last word on any field of the
        // recording.
        v.damage(spec);
        const fs::path path = work / v.name;
        const mkcard::RecordingLayout layout = mkcard::writeRecordingFile(path, spec, media);
        // The index takes 16 bytes plus 16 for each entry, so 6 entries end 112 bytes after its
        // sector starts. The larger of the two ends is used so that neither the movie data nor the
        // index is cut off.
        const uint64_t end = std::max(layout.movieDataEnd, layout.indexSectorOffset + 16 + 16 * layout.index.size());
        avi.Add(v.name, ReadPart(path, 0, end));
    }
}

// A backup written by the player's own writer, split into "AVIX" parts.
void ExtensionPartSeed(const fs::path& work, const SeedFolder& avi) {
    const fs::path path = work / "parts.avi";
    KVAVICodec writer(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>(), 400);
    // The qualified name picks the writing side, because the same codec class also opens files for
    // reading. Close below is qualified for the same reason.
    if (writer.AVIEnc::Open(path, VideoFormatRecord{kVideoFormatMjpeg, 64, 48, 0}, CodecDescriptor{}, 5,
                            AudioFormatRecord{3, 8000}) != 0)
        throw std::runtime_error("cannot write " + path.string());
    for (uint8_t i = 0; i < 20; ++i) {
        // Parentheses matter here: this is 24 + i bytes of value i, from 24 bytes for the first
        // frame to 43 for the last. The 20 frames differ in length and content and add up to 670
        // bytes.
        writer.WriteVideo(Bytes(24 + i, i));
        // Holds for i = 4, 9, 14 and 19, so four sound blocks follow the fifth frame of each
        // group, filled with 0, 1, 2 and 3, each with a user block.
        if (i % 5 == 4)
            writer.WriteAudio(Bytes(64, static_cast<uint8_t>(i / 5)), Bytes{'U', 'S', 'R', '1', 2, 0, 9, 9});
    }
    // The file is read back only after Finish and Close, once the writer is done with it.
    writer.Finish();
    writer.AVIEnc::Close();
    avi.Add("parts.avi", ReadWhole(path));
}

// Reads a side block with its header. Bytes 4 to 7 hold the little-endian length of the data
// behind the header: 34 12 00 00 means 4660 bytes, so with an 8-byte header 4668 are read. A file
// that ends before byte 8 of the block counts as length 0.
Bytes SideBlock(const fs::path& slot, uint64_t offset, uint64_t headerSize) {
    const Bytes head = ReadPart(slot, offset, 8);
    const uint64_t length = head.size() == 8 ? (head[4] | head[5] << 8 | head[6] << 16 | uint64_t{head[7]} << 24) : 0;
    // The cap is the longest section that JoinSections can store; a longer block is cut here
    // already.
    return ReadPart(slot, offset, static_cast<size_t>(std::min<uint64_t>(headerSize + length, 0xFFFF)));
}

void CardCodecSeeds(const fs::path& work, mkcard::MediaSource& media, const SeedFolder& codec) {
    for (bool noIndex : {false, true}) {
        mkcard::RecordingSpec spec = SmallRecording(6, 2);
        spec.damage.noIndex = noIndex;
        const fs::path path = work / "slot.avi";
        const mkcard::RecordingLayout layout = mkcard::writeRecordingFile(path, spec, media);
        // The order is the section order of the card codec target. That target computes where the
        // index goes from the header in section 0, so header and index must come from the same
        // file.
        std::vector<Bytes> sections{
            ReadPart(path, 0, 512), ReadPart(path, layout.indexSectorOffset, 16 + 16 * layout.index.size()),
            SideBlock(path, mkcard::kGpsBlockOffset, 8), SideBlock(path, mkcard::kGSensorBlockOffset, 8),
            SideBlock(path, mkcard::kIqBlockOffset, 12)};
        codec.Add(noIndex ? "slot-no-index" : "slot", fuzz::JoinSections(sections));
        // The long-window seed is made in the first pass only, from the slot with an index. The
        // second pass also skips the removal below; its file stays until main clears the work
        // folder.
        if (noIndex) continue;
        // The seeds above have five sections, so the target finds the sixth empty and keeps its
        // normal slot size. This one overrides that size.
        sections.push_back({0xFF, 0xFF, 0xFF, 0xFF});  // a card window of 4 GiB
        codec.Add("slot-long-window", fuzz::JoinSections(sections));
        fs::remove(path);
    }
}

// One simulated card serves both targets. The volume seeds are taken before the GPS log is
// written, so they show the table without it.
void CardSeeds(const fs::path& work, const SeedFolder& volume, const SeedFolder& gpsLog) {
    const fs::path path = work / "card.img";
    mkcard::CardOptions options;
    options.slots = 4;
    mkcard::Card card = mkcard::Card::create(path, options);
    // Captures the card by reference, so each call stores its state at that moment. The fourth
    // section is left out, and the target then does not shorten the image.
    auto volumeSeed = [&] {
        return fuzz::JoinSections({card.image().read(0, 1024), card.image().read(VBR_START_ADDR, 512),
                                   card.image().read(card.tableAddress(), kRecordingTableBytes + kLockMapBytes)});
    };
    volume.Add("empty-card", volumeSeed());
    card.writeRecording(1, SmallRecording(2, 2));
    // The seed's name lists the three states set here: entry 1 locked, entry 3 a directory, entry
    // 4 deleted.
    card.setLock(1, 0x08, 0x11);
    card.setEntryAttribute(3, 0x10);
    card.setEntryStatus(4, 0xE5);
    volume.Add("locked-directory-deleted", volumeSeed());

    const mkcard::GpsLogLayout log = card.writeGpsLog(
        2, mkcard::demoGpsLog(mkcard::Route::cityDrive(), mkcard::DateTime{2024, 5, 17, 7, 0, 0}, 2, 20));
    const uint64_t logStart = card.slotOffset(2);
    // Section 0 stops right after the last table entry: with the table at byte 32 and two
    // segments, at byte 48. The gap up to the samples is not stored, because the target punches
    // the slot empty first and it reads as zeros.
    const size_t tableEnd = kGpsLogTableOffset + 8 * log.segmentOffsets.size();
    // Segment offsets count from the start of the log, hence the header size is subtracted below.
    // Taking the last segment's end relies on segments in rising order and on at least one being
    // present.
    const uint64_t samplesEnd = log.segmentOffsets.back() + log.segmentLengths.back();
    gpsLog.Add("demo-log",
               fuzz::JoinSections({card.image().read(logStart, tableEnd),
                                   card.image().read(logStart + kGpsLogHeaderBytes, samplesEnd - kGpsLogHeaderBytes)}));
    fs::remove(path);
}

void SettingsSeeds(const fs::path& work, const SeedFolder& settings) {
    const fs::path path = work / "Default_Folder.ini";
    // A run that failed leaves the work folder behind, so an old settings file could still be here
    // and its content would mix into the seed.
    fs::remove(path);
    // Spelling out std::tuple in the first row fixes the element type; the bare braces of the
    // other rows could not be deduced alone.
    for (auto [section, key, value] : {std::tuple{"GoogleMap", "Enable", "1"},
                                       {"GoogleMap", "Select", "0"},
                                       {"GoogleMap", "ShowInfo", "1"},
                                       {"GSensor", "Enable", "0"},
                                       {"FolderPath", "Path", "/tmp/"},
                                       {"System", "LanguageID", "1031"}}) {
        if (!WriteProfileString(path, section, key, value)) throw std::runtime_error("cannot write " + path.string());
    }
    settings.Add("written-by-the-program.ini", ReadWhole(path));
    // Covers blanks around the equals sign, a quoted value, a comment line and a non-ASCII path.
    settings.Add("utf8.ini",
                 "[GoogleMap]\nEnable = \"1\"\nSelect=1\n; comment\n[FolderPath]\nPath=/media/Über/\n"
                 "[System]\nLanguageID=NULL\n");
    // Bare CR line ends, names in another letter case, and a byte E9 that is not valid UTF-8
    // before a slash.
    settings.Add("8bit-cr.ini", "[gsensor]\rENABLE=1\r[FolderPath]\rPath=/home/Jos\xE9/\r");
    // The sv suffix keeps the zero bytes; as a plain C string the text would end after FE FF. The
    // digits sit in literals of their own because \0 followed by 2 would be read as the single
    // octal escape \02.
    const std::string_view bigEndian =
        "\xFE\xFF\0[\0S\0y\0s\0t\0e\0m\0]\0\r\0\n\0L\0a\0n\0g\0u\0a\0g\0e\0I\0D\0=\0"
        "2\0"
        "0\0"
        "5\0"
        "2"sv;
    settings.Add("utf16be.ini", bigEndian);
}

void MountTableSeeds(const SeedFolder& mounts) {
    // The doubled backslashes put the kernel's octal escapes into the file as text: 040 is a
    // blank, 011 a tab, 134 a backslash and 012 a line feed.
    mounts.Add("mounts",
               "/dev/vda / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n"
               "/dev/mmcblk0p1 /media/user/CARD\\040ONE vfat rw,nosuid 0 0\n"
               "/dev/loop3 /mnt/a\\011b\\134c\\012 vfat ro 0 0\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orb_fuzz_seeds FOLDER\n");
        return 2;
    }
    try {
        const fs::path root = argv[1];
        // Lies beside the target folders, so half-made files never end up in a corpus.
        const fs::path work = root / ".work";
        fs::create_directories(work);
        mkcard::MediaSource media;
        PcAviSeeds(work, media, SeedFolder(root, "avi_reader"), SeedFolder(root, "vendor_chunks"));
        RecorderStyleSeeds(work, media, SeedFolder(root, "avi_reader"));
        ExtensionPartSeed(work, SeedFolder(root, "avi_reader"));
        CardCodecSeeds(work, media, SeedFolder(root, "card_codec"));
        CardSeeds(work, SeedFolder(root, "card_volume"), SeedFolder(root, "gps_log"));
        SettingsSeeds(work, SeedFolder(root, "settings"));
        MountTableSeeds(SeedFolder(root, "mount_table"));
        // Reached only when all seeds were written; after an exception the work folder stays.
        fs::remove_all(work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orb_fuzz_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
