/*
 * Runs external commands through the shell and turns their text output into values the tests can
 * compare: stream entries from ffprobe and packet digests from ffmpeg, next to digests computed
 * here with OpenSSL. It also captures standard error for trace checks, reads and writes whole
 * files, and makes tones and pictures. Both FFmpeg helpers go through RunCommand and quote the
 * file path with Quoted.
 */
#include "AviTestSupport.h"

#include "mkcard/MediaSource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace avitest {

namespace {

// Debugger traces go to standard error only when ORBPLAYER_TRACE is 1 at the
// first trace; switch them on before any test runs.
const bool kTracesOn = [] {
    setenv("ORBPLAYER_TRACE", "1", 1);
    return true;
}();

}  // namespace

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult RunCommand(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    // A shell ended by a signal, or a failed pclose, reports -1, as does a pipe that never opened.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& stream,
                                               const std::string& extra) {
    const CommandResult result = RunCommand("ffprobe -v error " + extra + " -select_streams " + stream +
                                            " -show_streams -of default=nw=1 " + Quoted(path));
    if (result.exitCode != 0) return {{"error", result.output}};
    std::map<std::string, std::string> entries;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        // Cuts at the first '=', so a value may contain more of them; a repeated key keeps its
        // last value.
        if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

std::vector<std::string> FFmpegPacketDigests(const std::string& path, const std::string& stream) {
    const CommandResult result =
        RunCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:" + stream + " -c copy -f framemd5 -");
    std::vector<std::string> digests;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The digest is the last comma-separated field. Without a comma, npos + 1 wraps to 0 and
        // the whole line is taken.
        const size_t comma = line.rfind(',');
        std::string digest = line.substr(comma + 1);
        digest.erase(0, digest.find_first_not_of(' '));
        digests.push_back(digest);
    }
    return digests;
}

std::string Md5Hex(std::span<const uint8_t> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x0A becomes "0a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

TraceCapture::TraceCapture() { testing::internal::CaptureStderr(); }

// GoogleTest allows one standard error capturer at a time, so the capture has to end here even if
// nobody asked for the text.
TraceCapture::~TraceCapture() { Text(); }

std::string TraceCapture::Text() {
    if (capturing_) {
        text_ = testing::internal::GetCapturedStderr();
        capturing_ = false;
    }
    return text_;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes PcmTone(uint32_t first, uint32_t samples, uint32_t sampleRate) {
    Bytes pcm(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        // Counting from `first` keeps the phase running across calls, so consecutive pieces join
        // without a jump.
        const double t = static_cast<double>(first + i) / sampleRate;
        const auto value = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * t)));
        pcm[2 * i] = static_cast<uint8_t>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    return pcm;
}

const Bytes& TestJpeg(uint32_t number, int width, int height) {
    static mkcard::MediaSource media(20);
    return media.frame(mkcard::PictureSize{width, height}, number);
}

}  // namespace avitest
