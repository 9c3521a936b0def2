// Recording lists for the tests of the window models: recordings described
// by their start (seconds after 2024/05/14 12:00:00, local time), length
// and marks, in play order.
#pragma once

#include "app/Language.h"
#include "container/KVRecords.h"
#include "frontend/RecordingTable.h"

#include <vector>

namespace model_test {

struct Recording {
    int start = 0;    // seconds after 12:00:00
    int seconds = 2;  // length (30 frames a second)
    uint8_t protection = 0;
    uint8_t damage = 0;
    uint16_t sizeMiB = 10;
};

inline KVFileInfo InfoOf(const Recording& recording, int slot) {
    KVFileInfo info;
    info.header.startTime = RecordTime{24,
                                       5,
                                       14,
                                       static_cast<uint8_t>(12 + recording.start / 3600),
                                       static_cast<uint8_t>(recording.start / 60 % 60),
                                       static_cast<uint8_t>(recording.start % 60)};
    info.header.framesPerSecond = 30;
    info.header.totalFrames = static_cast<uint32_t>(recording.seconds * 30);
    info.header.protection = recording.protection;
    info.header.damage = recording.damage;
    info.header.sizeMiB = recording.sizeMiB;
    info.header.pictureFormat = 1;
    info.header.slot = static_cast<uint8_t>(slot);
    info.path = "PICT" + std::to_string(slot);
    return info;
}

// Slot bytes are the list position + 100.
inline std::vector<KVFileInfo> ListOf(const std::vector<Recording>& recordings) {
    std::vector<KVFileInfo> list;
    for (size_t k = 0; k < recordings.size(); ++k) list.push_back(InfoOf(recordings[k], static_cast<int>(k) + 100));
    return list;
}

// `count` recordings back to back from `start`: one group.
inline std::vector<Recording> BackToBack(int start, int count, uint8_t protection = 0) {
    std::vector<Recording> run;
    for (int k = 0; k < count; ++k) run.push_back({start + 2 * k, 2, protection});
    return run;
}

inline std::vector<Recording> Joined(std::initializer_list<std::vector<Recording>> parts) {
    std::vector<Recording> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Sets the current language for the life of the object.
class ScopedLanguage {
public:
    explicit ScopedLanguage(LangId language) : saved_(g_LanguageID.exchange(language)) {}
    ~ScopedLanguage() { g_LanguageID = saved_; }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    LangId saved_;
};

}  // namespace model_test
