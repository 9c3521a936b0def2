/*
 * Runs python3, ffprobe and ffmpeg on finished files and turns their standard output into values a
 * test can compare. A failing program is recorded as a non-fatal gtest failure and parsing goes
 * on, so callers may get an empty or short result. FrameCodes runs no program itself: it takes
 * pictures in the layout DecodedPictures returns and reads the code in each one.
 */
#include "support/OutputReaders.h"

#include "support/Programs.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orb_test {

// Python does the unquoting and joins the fields with the 0x1F control character, because a field
// may itself contain commas. Rows are split at line ends, so fields must not contain line breaks.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
    const ProgramResult result = RunProgram({"python3", "-c",
                                             "import csv, sys\n"
                                             "for row in csv.reader(open(sys.argv[1], newline='')):\n"
                                             "    print('\\x1f'.join(row))\n",
                                             path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\x1f')) fields.push_back(field);
        // getline reports no empty field after a final separator, so it is added here. An empty
        // line becomes a row without fields.
        if (!line.empty() && line.back() == '\x1f') fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

Probe ProbeClip(const std::string& path) {
    const ProgramResult result =
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                    "stream=codec_type,codec_name,width,height,duration,nb_read_frames,sample_rate:format_tags", "-of",
                    "flat=s=.", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Lines like: streams.stream.0.codec_type="video" and format.tags.creation_time="..."
    Probe probe;
    // Fields are collected by stream index first, because the codec type that serves as the final
    // key is only one of the lines.
    std::map<std::string, std::map<std::string, std::string>> byIndex;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        // Text values arrive in quotes and numbers without them.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        const std::string key = line.substr(0, equals);
        if (key.rfind("streams.stream.", 0) == 0) {
            // 15 is the length of "streams.stream.", so "streams.stream.0.codec_type" splits into
            // index "0" and field "codec_type".
            const size_t dot = key.find('.', 15);
            byIndex[key.substr(15, dot - 15)][key.substr(dot + 1)] = value;
        } else if (key.rfind("format.tags.", 0) == 0) {
            probe.tags[key.substr(12)] = value;
        }
    }
    // If two streams have the same type, the one whose index sorts later replaces the other.
    for (auto& [index, fields] : byIndex) probe.streams[fields["codec_type"]] = fields;
    return probe;
}

std::vector<std::vector<uint8_t>> DecodedPictures(const std::string& path, int width, int height) {
    const ProgramResult result =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Gray output has one byte per pixel. Nothing is scaled, so width and height must be positive
    // and match the clip, or the cuts between pictures shift. An incomplete last picture is
    // dropped.
    const size_t size = static_cast<size_t>(width) * height;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t at = 0; at + size <= result.out.size(); at += size)
        pictures.emplace_back(result.out.begin() + static_cast<ptrdiff_t>(at),
                              result.out.begin() + static_cast<ptrdiff_t>(at + size));
    return pictures;
}

std::vector<int16_t> DecodedSound(const std::string& path, int rate) {
    const ProgramResult result = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vn", "-f", "s16le",
                                             "-ac", "1", "-ar", std::to_string(rate), "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<int16_t> samples(result.out.size() / 2);
    // Samples are little-endian: bytes 0x34, 0x12 give 0x1234. The casts to uint8_t stop a
    // negative char from filling the upper bits.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(result.out[2 * i]) |
                                          static_cast<uint8_t>(result.out[2 * i + 1]) << 8);
    return samples;
}

std::vector<mkcard::FrameIdentity> FrameCodes(const std::vector<std::vector<uint8_t>>& pictures, int width,
                                              int height) {
    std::vector<mkcard::FrameIdentity> codes;
    for (const auto& picture : pictures) {
        const std::optional<mkcard::FrameIdentity> code =
            mkcard::readFrameCode(mkcard::LumaView{picture.data(), width, width, height});
        // An unreadable picture gets a placeholder, so the result keeps one entry per picture and
        // indexes still match.
        codes.push_back(code.value_or(mkcard::FrameIdentity{0xFFFFF, 0}));
    }
    return codes;
}

}  // namespace orb_test
