/*
 * Runs media tools as child processes and turns what they print into values a test can compare,
 * and makes and measures the pictures those tests use. The tool readers go through RunTool, which
 * starts the program, waits for it and hands back its exit code and both output streams; they
 * differ only in the arguments they pass and how they parse the text. The picture measurements
 * instead decode the JPEG in-process to luma and scan its columns. No state is kept between calls,
 * so the order of calls does not matter.
 */
#include "SnapshotTestSupport.h"

#include "VideoCtx/FfmpegPtr.h"

#include "mkcard/MjpegFrames.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace snaptest {

namespace {

// A file that cannot be opened reads as an empty string, because the iterators of a failed stream
// are at their end at once.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// argv must hold at least the program name, which is both looked up on PATH and passed as the
// child's first argument.
ToolResult RunTool(const std::vector<std::string>& argv) {
    // The output goes to files, not pipes: a child that prints a lot can't block on a full pipe
    // while the parent waits for it to end.
    ScratchDir scratch;
    const std::string outPath = scratch.File("out");
    const std::string errPath = scratch.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that reads its standard input gets end of file at once instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn; the list must end in a null
    // pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolResult result;
    // posix_spawnp returns the error number. exitCode keeps its default of -1, so a tool that did
    // not start never looks successful.
    if (spawned != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int status = 0;
    // A wait interrupted by a signal is repeated; leaving the loop then would keep status at 0,
    // which reads as a normal exit with code 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

std::string FfmpegDecodeErrors(const std::string& path) {
    const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    // The exit code makes the text non-empty even if ffmpeg printed nothing, so comparing with ""
    // still catches the failure.
    if (r.exitCode != 0) return r.err + " (exit " + std::to_string(r.exitCode) + ")";
    return r.err;
}

std::optional<PixelSize> ProbeSize(const std::string& path) {
    const ToolResult r = RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=width,height", "-of", "csv=p=0", path});
    PixelSize size;
    char comma = 0;
    std::istringstream in(r.out);
    // The output must look like "1280,480"; empty output or another separator, as in "1280x480",
    // gives no size.
    if (r.exitCode != 0 || !(in >> size.width >> comma >> size.height) || comma != ',') return std::nullopt;
    return size;
}

std::map<std::string, std::string> ExifGps(const std::string& path) {
    const ToolResult r =
        RunTool({"exiftool", "-n", "-s", "-EXIF:GPSLatitude", "-EXIF:GPSLatitudeRef", "-EXIF:GPSLongitude",
                 "-EXIF:GPSLongitudeRef", "-EXIF:GPSSpeed", "-EXIF:GPSSpeedRef", "-EXIF:DateTimeOriginal", path});
    std::map<std::string, std::string> tags;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at the first colon keeps the later ones in the value, as in "DateTimeOriginal
        // : 2023:11:14 22:13:20".
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        tags[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    return tags;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first 2 bytes of the picture are replaced by the 20 of kLead, which start with the same
// marker, so the result is 18 bytes longer. The input must hold at least 2 bytes.
std::vector<uint8_t> WithJfif(const std::vector<uint8_t>& jpeg) {
    static constexpr std::array<uint8_t, 20> kLead = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                                      0,    1,    1,    0,    0,    1,    0,   1,   0,   0};
    std::vector<uint8_t> led(kLead.size() + jpeg.size() - 2);
    std::copy(kLead.begin(), kLead.end(), led.begin());
    std::copy(jpeg.begin() + 2, jpeg.end(), led.begin() + kLead.size());
    return led;
}

VideoFrameRecord RecordOf(const std::vector<uint8_t>& jpeg, uint32_t gpsState, double latitude, double longitude,
                          double speed, int64_t time) {
    VideoFrameRecord record;
    // The record only points at the picture's bytes, so the vector must outlive it and stay
    // unchanged.
    record.data = jpeg.data();
    record.size = static_cast<uint32_t>(jpeg.size());
    record.decoderId = kDecoderMjpeg;
    record.absoluteTime = time;
    record.gpsState = gpsState;
    record.latitude = latitude;
    record.longitude = longitude;
    record.speed = speed;
    return record;
}

Surface TwoColourSurface(PixelSize size, uint32_t leftBgra, uint32_t rightBgra) {
    Surface surface(size, SurfaceFormat::Bgra);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            // With an odd width the middle column goes right: of 5 columns, 0 and 1 are left, 2 to
            // 4 right.
            const uint32_t colour = x < size.width / 2 ? leftBgra : rightBgra;
            uint8_t* p = surface.Pixel(x, y);
            // The lowest byte is stored first, as blue: 0xFFFF0000 becomes 00 00 FF FF, opaque
            // red.
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(colour >> (8 * i));
        }
    return surface;
}

double MeanLuma(const std::vector<uint8_t>& jpeg, int x0, int x1) {
    const auto picture = mkcard::decodeJpegLuma(jpeg);
    // No mean can be negative, so -1 marks an undecodable picture or an empty range. Callers keep
    // both columns within the picture's width.
    if (!picture || x0 >= x1) return -1;
    double sum = 0;
    for (int y = 0; y < picture->height; ++y)
        for (int x = x0; x < x1; ++x) sum += picture->luma[static_cast<size_t>(y) * picture->width + x];
    return sum / (static_cast<double>(picture->height) * (x1 - x0));
}

std::vector<PixelRect> MarkedBoxes(const std::vector<uint8_t>& jpeg, uint8_t background, int tolerance, int gap) {
    const auto picture = mkcard::decodeJpegLuma(jpeg);
    std::vector<PixelRect> boxes;
    if (!picture) return boxes;
    // Counts the clean columns since the last marked one. With a gap of 3 and marked columns 10 to
    // 12, 14 and 20, column 13 alone does not split, but 15 to 19 do: the boxes span [10, 15) and
    // [20, 21).
    int clean = gap;
    for (int x = 0; x < picture->width; ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < picture->height; ++y)
            if (std::abs(picture->luma[static_cast<size_t>(y) * picture->width + x] - background) > tolerance) {
                if (top < 0) top = y;
                bottom = y + 1;
            }
        if (top < 0) {
            ++clean;
            continue;
        }
        if (clean >= gap || boxes.empty()) boxes.push_back({x, top, x + 1, bottom});
        PixelRect& box = boxes.back();
        // A box just pushed passes through here unchanged; an older one grows to cover this
        // column, right and bottom staying exclusive.
        box.right = x + 1;
        box.top = std::min(box.top, top);
        box.bottom = std::max(box.bottom, bottom);
        clean = 0;
    }
    return boxes;
}

}  // namespace snaptest
