/*
 * Works out names, titles and folders for exports without touching the disk. Every path is built
 * from the same base name and suffix, so ExportPath and FreeExportPath differ only in the number
 * between the two. Whether a file exists is asked through the caller's function, and the
 * recordings of a group come from the table alone.
 */
#include "frontend/ExportChoice.h"

#include <ctime>
#include <filesystem>

std::string ExportBaseName(int64_t start) {
    const std::time_t time = static_cast<std::time_t>(start);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads do not share a result. It fails when
    // the year does not fit, and the name is then a bare "F".
    if (localtime_r(&time, &local) == nullptr) return "F";
    // A four-digit year gives 20 characters and the terminating zero, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "F%Y-%m-%d-%H-%M-%S", &local);
    return text;
}

const char* ExportSuffix(ExportKind kind) {
    switch (kind) {
    case ExportKind::kClip:
        return ".mp4";
    case ExportKind::kGpsTrack:
        return ".gpx";
    case ExportKind::kGpsTrackCsv:
        return ".csv";
    case ExportKind::kGSensor:
        return "-gsensor.csv";
    }
    return "";
}

StringId ExportTitle(ExportKind kind) {
    switch (kind) {
    case ExportKind::kClip:
        return kTextExportClipMenu;
    case ExportKind::kGpsTrack:
        return kTextExportGpsTrackMenu;
    case ExportKind::kGpsTrackCsv:
        return kTextBackupAsCsv;
    case ExportKind::kGSensor:
        return kTextExportGSensorMenu;
    }
    return kTextExportClipMenu;
}

const char* ExportPattern(ExportKind kind) {
    switch (kind) {
    case ExportKind::kClip:
        return "*.mp4";
    case ExportKind::kGpsTrack:
        return "*.gpx";
    case ExportKind::kGpsTrackCsv:
    case ExportKind::kGSensor:
        return "*.csv";
    }
    return "*";
}

std::string ExportFolder(const std::string& backupFolder, const std::string& home) {
    return backupFolder.empty() ? home : backupFolder;
}

std::string ExportPath(const std::string& folder, ExportKind kind, int64_t start) {
    return (std::filesystem::path(folder) / (ExportBaseName(start) + ExportSuffix(kind))).string();
}

std::string FreeExportPath(const std::string& folder, ExportKind kind, int64_t start,
                           const std::function<bool(const std::string&)>& exists) {
    std::string path = ExportPath(folder, kind, start);
    const std::string base = ExportBaseName(start);
    // Numbers start at 2 because the plain name counts as the first. There is no upper limit: the
    // loop ends only when `exists` returns false. The number goes before the whole suffix, as in
    // "F2024-05-17-08-30-00-2-gsensor.csv".
    for (int number = 2; exists(path); ++number)
        path = (std::filesystem::path(folder) / (base + "-" + std::to_string(number) + ExportSuffix(kind))).string();
    return path;
}

std::vector<int> GroupOf(const RecordingTable& table, int position) {
    if (position < 0 || position >= table.Size()) return {};
    const RecordingGroup& group = table.Group(table.Entry(position).groupNumber);
    std::vector<int> positions;
    // A group's entries lie next to each other in the table: firstEntry 4 with entryCount 3 gives
    // 4, 5 and 6.
    for (int entry = group.firstEntry; entry < group.firstEntry + group.entryCount; ++entry) positions.push_back(entry);
    return positions;
}
