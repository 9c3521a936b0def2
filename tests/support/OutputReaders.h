// Independent readers of what the exports write: ffprobe and ffmpeg for
// clips (with the frame codes the recorder simulator draws into its
// pictures, read back from the decoded pictures), python3's csv module for
// CSV tables. Shared by the engine's export tests and the command-line
// tool's.
#pragma once

#include "mkcard/FrameCode.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orb_test {

// The rows of a CSV file as python3's csv module reads them.
std::vector<std::vector<std::string>> CsvRows(const std::string& path);

// ffprobe's view of a clip: per stream "codec_type" -> its fields
// (codec_name, width, height, duration, nb_read_frames ...), and the
// container's tags (creation_time).
struct Probe {
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::map<std::string, std::string> tags;
};
Probe ProbeClip(const std::string& path);

// The clip's pictures decoded by ffmpeg as grey (luma) planes.
std::vector<std::vector<uint8_t>> DecodedPictures(const std::string& path, int width, int height);
// The clip's sound decoded by ffmpeg: mono 16-bit at `rate`.
std::vector<int16_t> DecodedSound(const std::string& path, int rate);

// The frame codes of decoded pictures of `width` x `height`: number and
// channel; {0xFFFFF, 0} for a picture without a readable code.
std::vector<mkcard::FrameIdentity> FrameCodes(const std::vector<std::vector<uint8_t>>& pictures, int width, int height);

}  // namespace orb_test
