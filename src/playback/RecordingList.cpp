/*
 * Builds the list of recordings to play: one helper collects AVI files from a folder, another
 * tells a folder name from a file name, and the last puts parsed records in play order. The
 * ordering relies on StartTimeValue, which turns a header's start time into one comparable number.
 */
#include "playback/RecordingList.h"

#include "base/RecorderTime.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HasAviExtension(const fs::path& name) {
    std::string extension = name.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".avi";
}

}  // namespace

std::vector<ListFileInfo> ScanFolder(const std::string& folder) {
    std::vector<ListFileInfo> files;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return files;
    for (const fs::directory_entry& entry : entries) {
        // When the type query fails, is_directory returns false, so the entry goes on to the size
        // query, whose own failure drops it.
        if (entry.is_directory(error) || !HasAviExtension(entry.path().filename())) continue;
        const uint64_t size = entry.file_size(error);
        if (error) continue;
        files.push_back({entry.path().string(), size});
    }
    return files;
}

bool NamesFolder(const std::string& name) {
    for (auto c = name.rbegin(); c != name.rend(); ++c) {
        if (*c == '.') return false;
        if (*c == '/' || *c == '\\') return true;
    }
    return false;
}

int64_t StartTimeValue(const RecordTime& start) {
    // Goes through the encoded stamp so that the conversion to seconds stays in RecorderTimeValue
    // alone.
    std::array<uint8_t, RecordTime::kSize> stamp{};
    start.Encode(stamp);
    return RecorderTimeValue(stamp);
}

std::vector<KVFileInfo> SortAndGroup(std::vector<KVFileInfo> records) {
    // Stable, so recordings with equal start times keep their incoming order.
    std::stable_sort(records.begin(), records.end(), [](const KVFileInfo& a, const KVFileInfo& b) {
        return StartTimeValue(a.header.startTime) < StartTimeValue(b.header.startTime);
    });
    std::vector<KVFileInfo> ordered;
    ordered.reserve(records.size());
    auto remaining = records.begin();
    while (remaining != records.end()) {
        const uint16_t group = remaining->header.group;
        // Stable again, to keep the time order inside both halves. Groups 2, 1, 2, 3 in time order
        // come out as 2, 2, 1, 3.
        const auto rest = std::stable_partition(remaining, records.end(),
                                                [group](const KVFileInfo& r) { return r.header.group == group; });
        std::move(remaining, rest, std::back_inserter(ordered));
        remaining = rest;
    }
    return ordered;
}
