// SettingsSector: the card's settings sector (512 bytes at D + 0x2400 of the
// recorder volume), which the recorder reads at start-up. Each write changes
// only its own bytes; the others stay as they are.
//
//   0..31  password digest: 32 lowercase hexadecimal characters of the MD5
//          digest (Md5.h); all 32 bytes 0 = no password
//   32..38 cleared by each device-settings write
//   39     TV out: 0 NTSC, 1 PAL
//   40     0x55 when a time zone has been written
//   41     time zone, signed hours from UTC
//   42     video resolution: 1 = 720P, 0 = VGA
//   43     frame rate: 1 = 30 frames per second, 0 = 15
//   44     microphone: 0 on, 1 off
//   45..47 G-sensor sensitivity X, Y, Z (1 to 20)
//   48     0x55 when device settings have been written
#pragma once

#include "storage/CardLayout.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kPasswordDigestLength = 32;
constexpr uint8_t kSettingsUpdateMark = 0x55;

// The device settings as the ToolBox's lists give them: selection indices
// (resolution 0 = 720P, frame rate 0 = 30, TV out 0 = NTSC, microphone 0 =
// on) and the three G-sensor sensitivities.
struct DeviceSettings {
    int resolutionIndex = 0;
    int frameRateIndex = 0;
    int tvOutIndex = 0;
    int microphoneIndex = 0;
    uint8_t sensitivityX = 0;
    uint8_t sensitivityY = 0;
    uint8_t sensitivityZ = 0;
};

// Clears bytes 32 to 38, writes bytes 39 and 42 to 48. Bytes 39, 42, 43 and
// 44 always get 0 or 1, so that a setting can be switched back.
void ApplyDeviceSettings(Sector& sector, const DeviceSettings& settings);

// Sets the time zone and its mark; false (nothing changed) when both
// already hold these values.
bool ApplyTimeZone(Sector& sector, int hours);

// True when bytes 0 to 31 are not all zero.
bool HasPassword(const Sector& sector);
// Bytes 0 to 31 as text.
std::string StoredPasswordDigest(const Sector& sector);
// Stores a 32-character digest; an empty digest clears the password.
void StorePasswordDigest(Sector& sector, std::string_view digest);
