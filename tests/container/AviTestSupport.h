// Shared helpers of the AVI tests: scratch folders, the FFmpeg command-line
// tools, captured traces, MD5 digests and small media to write.
#pragma once

#include "support/ScratchDir.h"

#include "TestFileIO.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace avitest {

using orb_test::ScratchDir;

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line whose arguments the caller has quoted.
CommandResult RunCommand(const std::string& commandLine);
std::string Quoted(const std::string& text);

// ffprobe's entries of stream `stream` ("v:0", "a:0"): "codec_name",
// "nb_read_packets" (with "-count_packets" in `extra`) ...; {"error": ...}
// when ffprobe fails.
std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& stream,
                                               const std::string& extra = "");

// MD5 digests (hex) of the packets of one stream, as FFmpeg stores them.
std::vector<std::string> FFmpegPacketDigests(const std::string& path, const std::string& stream);
std::string Md5Hex(std::span<const uint8_t> data);

// Debugger traces written while the object lives (traces are switched on
// for the whole test program).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    // The traces so far (stops capturing).
    std::string Text();

private:
    bool capturing_ = true;
    std::string text_;
};

// Whole file contents.
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::span<const uint8_t> bytes);

// 16-bit mono PCM of a 440 Hz tone: `samples` samples starting at `first`.
Bytes PcmTone(uint32_t first, uint32_t samples, uint32_t sampleRate);

// JPEG pictures that FFmpeg decodes, showing their number; one per size and
// number, made once per test program.
const Bytes& TestJpeg(uint32_t number, int width = 160, int height = 120);

}  // namespace avitest
