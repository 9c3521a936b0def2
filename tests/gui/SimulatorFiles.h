// Simulator files for the window tests, made by mkcard's library at run
// time. (Apart from the Qt code: the simulator's names meet Qt's keywords.)
#pragma once

#include <string>

namespace window_test {

struct CardSpec {
    int recordings = 3;  // 1 s apart in one group, the last one locked and ten minutes later
    int frames = 60;     // each, at 15 frames a second
    std::string password;
    bool sensors = false;  // GPS fixes along a drive and G-sensor samples in every recording
};

// Writes a card image at `path`.
void MakeCard(const std::string& path, const CardSpec& spec = {});
// Writes a backup-style AVI file (`frames` at 15 fps) starting `minute`
// minutes after 2024/05/14 10:00.
void MakeAviFile(const std::string& path, int minute, int frames = 30);

}  // namespace window_test
