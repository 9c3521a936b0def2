/*
 * Builds recordings, puts them on a simulated card and lists them through a QDiskSystem and a
 * MediaPlayCtrl, so the exports under test get a RecordingSource made from a player and its
 * reader. A card test calls MakeCard, then Write for its slots, then OpenSource: Write uses the
 * card that MakeCard emplaces, and OpenSource registers that card's image file. OpenFolder skips
 * the card and needs only the catalogue, which it creates itself.
 */
#include "ExportTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace export_test {

mkcard::RecordingSpec Recording(mkcard::DateTime start, int frames, mkcard::PictureSize size, double toneHz,
                                const std::string& gps, int fps) {
    mkcard::RecordingSpec spec;
    spec.start = start;
    spec.frames = frames;
    spec.fps = fps;
    spec.size = size;
    spec.toneHz = toneHz;
    spec.movieListSize = 0;
    // Rounds up so that a started second gets its GPS sample: 90 frames at 30 fps give 3, 91 give
    // 4.
    const int seconds = (frames + fps - 1) / fps;
    std::vector<mkcard::GpsStatus> pattern;
    for (char c : gps) pattern.push_back(static_cast<mkcard::GpsStatus>(c));
    if (!gps.empty()) spec.gps = mkcard::gpsSamplesAlong(mkcard::Route::cityDrive(), 20, start, fps, seconds, pattern);
    spec.gsensor = mkcard::gsensorSamples(mkcard::GSensorTrace{{0.5}}, 0, fps, frames);
    return spec;
}

void ExportCardTest::SetUp() {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
}

void ExportCardTest::TearDown() {
    // The player was built on *reader, so it is destroyed while the reader still exists; the check
    // covers a test that opened no source.
    player.reset();
    if (reader) reader->Reset();
}

void ExportCardTest::MakeCatalogue() {
    // OpenFolder may follow MakeCard; the first catalogue is then kept, with what was registered
    // in it.
    if (catalogue) return;
    const fs::path system = dir.path() / "system";
    fs::create_directories(system / "sys" / "block");
    fs::create_directories(system / "dev");
    std::ofstream(system / "mounts") << "proc /proc proc rw 0 0\n";
    catalogue = std::make_unique<DeviceCatalogue>(
        SystemPaths{(system / "sys").string(), (system / "mounts").string(), (system / "dev").string()});
}

void ExportCardTest::MakeCard(int slots) {
    MakeCatalogue();
    card.emplace(mkcard::Card::create(dir.File("card.img"), slots));
}

void ExportCardTest::Write(int slot, const mkcard::RecordingSpec& spec) { card->writeRecording(slot, spec); }

RecordingSource ExportCardTest::OpenSource() {
    std::string error;
    EXPECT_GE(catalogue->RegisterImage(dir.File("card.img"), &error), 0) << error;
    reader = std::make_unique<QDiskSystem>(*catalogue);
    EXPECT_EQ(reader->Init(dir.File("card.img")), 0);
    player = std::make_unique<MediaPlayCtrl>(nullptr, nullptr, *reader);
    player->SetSourceKind(MediaPlayCtrl::kSourceCard);
    player->LoadFileList(std::string());
    return RecordingSource::OfPlayer(*player, *reader);
}

RecordingSource ExportCardTest::OpenFolder(const std::string& folder) {
    MakeCatalogue();
    reader = std::make_unique<QDiskSystem>(*catalogue);
    player = std::make_unique<MediaPlayCtrl>(nullptr, nullptr, *reader);
    player->LoadFileList(folder);
    return RecordingSource::OfPlayer(*player, *reader);
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored) || fs::exists(path + ".part", ignored);
}

}  // namespace export_test
