#include "cli/RecordingChoice.h"

#include "cli/CommandLine.h"

#include <ctime>
#include <filesystem>

std::string RecordingName(const KVFileInfo& info) { return std::filesystem::path(info.path).filename().string(); }

std::string IsoLocalTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::vector<int> RecordingsOfGroups(const RecordingTable& table, const std::vector<int>& groups) {
    const int count = static_cast<int>(table.Groups().size());
    std::vector<bool> chosen(static_cast<size_t>(count), false);
    for (int group : groups) {
        if (group < 1 || group > count)
            throw UsageError("there is no group " + std::to_string(group) + ": the source has " +
                             std::to_string(count) + (count == 1 ? " group" : " groups"));
        chosen[static_cast<size_t>(group - 1)] = true;
    }
    std::vector<int> positions;
    for (int position = 0; position < table.Size(); ++position)
        if (chosen[static_cast<size_t>(table.Entry(position).groupNumber)]) positions.push_back(position);
    return positions;
}

std::vector<int> RecordingRange(const RecordingTable& table, int first, int last) {
    if (first < 1 || last > table.Size())
        throw UsageError("there is no recording " + std::to_string(first < 1 ? first : last) + ": the source has " +
                         std::to_string(table.Size()) + " recordings");
    std::vector<int> positions;
    for (int index = first; index <= last; ++index) positions.push_back(index - 1);
    return positions;
}

std::vector<std::vector<int>> GroupRuns(const RecordingTable& table, const std::vector<int>& chosen) {
    std::vector<std::vector<int>> runs;
    for (size_t at = 0; at < chosen.size(); ++at) {
        if (at == 0 || table.Entry(chosen[at]).groupNumber != table.Entry(chosen[at - 1]).groupNumber)
            runs.emplace_back();
        runs.back().push_back(chosen[at]);
    }
    return runs;
}
