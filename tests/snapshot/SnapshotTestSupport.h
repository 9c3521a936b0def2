// Helpers of the snapshot tests: scratch folders, the independent readers
// (ffmpeg, ffprobe, exiftool) run without a shell, pictures to snapshot and
// display surfaces to capture.
#pragma once

#include "support/ScratchDir.h"

#include "VideoCtx/Presentation.h"
#include "VideoCtx/Surface.h"
#include "VideoCtx/VideoFrameRecord.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace snaptest {

using orb_test::ScratchDir;

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program found on PATH with the arguments as given (no shell).
ToolResult RunTool(const std::vector<std::string>& argv);

// `ffmpeg -v error` decoding the whole file: the error text (empty when the
// file decodes cleanly, "exit N" added when ffmpeg fails without a word).
std::string FfmpegDecodeErrors(const std::string& path);

// ffprobe's width and height of the file's picture.
std::optional<PixelSize> ProbeSize(const std::string& path);

// exiftool -n values of the EXIF tags a GPS header carries (GPSLatitude,
// GPSLatitudeRef, GPSLongitude, GPSLongitudeRef, GPSSpeed, GPSSpeedRef,
// DateTimeOriginal) that are present.
std::map<std::string, std::string> ExifGps(const std::string& path);

std::vector<uint8_t> ReadFile(const std::string& path);

// The picture with a JFIF APP0 segment (18 bytes) after its start-of-image
// marker, as the recorder's frames begin; mkcard's frames, like all that
// FFmpeg's encoder makes without an aspect ratio, have none.
std::vector<uint8_t> WithJfif(const std::vector<uint8_t>& jpeg);

// A record of the picture with GPS state and fix (the time is
// 2023-11-14 22:13:20 UTC).
VideoFrameRecord RecordOf(const std::vector<uint8_t>& jpeg, uint32_t gpsState = kGpsNone, double latitude = 0,
                          double longitude = 0, double speed = 0, int64_t time = 1700000000);

// A BGRA display surface whose left half is one colour and right half another.
Surface TwoColourSurface(PixelSize size, uint32_t leftBgra, uint32_t rightBgra);

// Mean luma of the decoded JPEG in columns [x0, x1) (all rows).
double MeanLuma(const std::vector<uint8_t>& jpeg, int x0, int x1);

// Bounding boxes of the pixels whose luma differs from `background` by more
// than `tolerance`, one per run of columns separated by at least `gap`
// clean columns.
std::vector<PixelRect> MarkedBoxes(const std::vector<uint8_t>& jpeg, uint8_t background, int tolerance, int gap);

}  // namespace snaptest
