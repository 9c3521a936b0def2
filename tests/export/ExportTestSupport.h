// Helpers of the export tests: recorder cards made by the simulator and
// listed as the player lists them, and the independent readers of what the
// exports write (ffprobe and ffmpeg for clips, gpsbabel and ogrinfo for
// GPX, python3's csv module for CSV tables).
//
// The tests run in the time zone UTC+8 ("CST-8"), so that the recorder's
// local times and the files' UTC times differ.
#pragma once

#include "support/OutputReaders.h"
#include "support/Programs.h"
#include "support/ScratchDir.h"

#include "playback/RecordingSource.h"
#include "mkcard/Card.h"
#include "playback/MediaPlayCtrl.h"
#include "storage/QDiskSystem.h"
#include "storage/platform/DeviceCatalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace export_test {

using orb_test::ProgramResult;
using orb_test::RunProgram;
using orb_test::ScratchDir;

// 08:30:00 local is 00:30:00 UTC.
constexpr mkcard::DateTime kStart{2024, 5, 17, 8, 30, 0};

// A recording of `frames` frames at `fps` with the known tone at `toneHz`,
// one GPS sample per started second along the city drive (statuses in
// `gps`, repeated), ten G-sensor samples a second. Its movie list ends
// behind its data, so FFmpeg reads it quickly.
mkcard::RecordingSpec Recording(mkcard::DateTime start, int frames, mkcard::PictureSize size = {320, 240},
                                double toneHz = 1000, const std::string& gps = "A", int fps = 30);

// A card with recordings, opened and listed the way the player lists them.
class ExportCardTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void MakeCard(int slots);
    void Write(int slot, const mkcard::RecordingSpec& spec);
    // Opens the card and lists its recordings (play order).
    RecordingSource OpenSource();
    // Lists the AVI files of `folder` (backups, as the PC keeps them).
    RecordingSource OpenFolder(const std::string& folder);

    ScratchDir dir;
    // A catalogue on an empty fake system, which knows the card image once
    // OpenSource has registered it.
    void MakeCatalogue();
    std::unique_ptr<DeviceCatalogue> catalogue;
    std::optional<mkcard::Card> card;
    std::unique_ptr<QDiskSystem> reader;
    std::unique_ptr<MediaPlayCtrl> player;
};

// True when `path` exists (the exports leave no file, and no ".part" file,
// when they fail).
bool Exists(const std::string& path);

using orb_test::CsvRows;
using orb_test::DecodedPictures;
using orb_test::DecodedSound;
using orb_test::FrameCodes;
using orb_test::Probe;
using orb_test::ProbeClip;

}  // namespace export_test
