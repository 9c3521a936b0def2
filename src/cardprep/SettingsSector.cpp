/*
 * Edits and queries a settings sector held in memory; the caller reads it from the card first and
 * writes it back, which is how bytes outside each edit survive.
 */
#include "cardprep/SettingsSector.h"

#include <algorithm>

namespace {

constexpr size_t kDeviceClearedFirst = 32;
constexpr size_t kDeviceClearedEnd = 39;
constexpr size_t kTvOut = 39;
constexpr size_t kTimeZoneMark = 40;
constexpr size_t kTimeZone = 41;
constexpr size_t kResolution = 42;
constexpr size_t kFrameRate = 43;
constexpr size_t kMicrophone = 44;
constexpr size_t kSensitivityX = 45;
constexpr size_t kDeviceMark = 48;

}  // namespace

void ApplyDeviceSettings(Sector& sector, const DeviceSettings& settings) {
    // The end is exclusive, so byte 39 is left to the next line.
    std::fill(sector.begin() + kDeviceClearedFirst, sector.begin() + kDeviceClearedEnd, 0);
    sector[kTvOut] = settings.tvOutIndex != 0 ? 1 : 0;
    // List and byte run opposite ways here: index 0 stores 1.
    sector[kResolution] = settings.resolutionIndex == 0 ? 1 : 0;
    sector[kFrameRate] = settings.frameRateIndex == 0 ? 1 : 0;
    sector[kMicrophone] = settings.microphoneIndex != 0 ? 1 : 0;
    sector[kSensitivityX] = settings.sensitivityX;
    sector[kSensitivityX + 1] = settings.sensitivityY;
    sector[kSensitivityX + 2] = settings.sensitivityZ;
    sector[kDeviceMark] = kSettingsUpdateMark;
}

bool ApplyTimeZone(Sector& sector, int hours) {
    // Negative hours wrap to two's complement: -5 is stored as 0xFB.
    const auto value = static_cast<uint8_t>(hours);
    // The mark is compared too, so hour 0 on an unmarked sector still counts as a change.
    if (sector[kTimeZoneMark] == kSettingsUpdateMark && sector[kTimeZone] == value) return false;
    sector[kTimeZone] = value;
    sector[kTimeZoneMark] = kSettingsUpdateMark;
    return true;
}

bool HasPassword(const Sector& sector) {
    return std::any_of(sector.begin(), sector.begin() + kPasswordDigestLength, [](uint8_t b) { return b != 0; });
}

std::string StoredPasswordDigest(const Sector& sector) {
    return std::string(sector.begin(), sector.begin() + kPasswordDigestLength);
}

void StorePasswordDigest(Sector& sector, std::string_view digest) {
    std::fill(sector.begin(), sector.begin() + kPasswordDigestLength, 0);
    // Copying after the clear leaves zeros behind a short digest; a longer one is cut at 32.
    std::copy_n(digest.begin(), std::min(digest.size(), kPasswordDigestLength), sector.begin());
}
