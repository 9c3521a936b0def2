#include "cardprep/CDiskSystem.h"

#include "app/DebugPrint.h"
#include "storage/CardFields.h"
#include "cardprep/Firmware.h"
#include "cardprep/Md5.h"
#include "cardprep/PcVolumeTemplate.h"
#include "cardprep/RecorderVolume.h"
#include "cardprep/SectorIo.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace {

// Closes the card when an operation ends, however it ends.
class CloseAtEnd {
public:
    explicit CloseAtEnd(CStoReader& device) : device_(device) {}
    ~CloseAtEnd() { device_.Close(); }
    CloseAtEnd(const CloseAtEnd&) = delete;
    CloseAtEnd& operator=(const CloseAtEnd&) = delete;

private:
    CStoReader& device_;
};

void Report(const ProgressCallback& progress, int percent) {
    if (progress) progress(percent);
}

// The text of a failed transfer's error; a transfer refused before it
// reached the card (outside the card) leaves no error number.
std::string ErrorText(int error) {
    return error != 0 ? std::error_code(error, std::generic_category()).message()
                      : std::string("the position lies outside the card");
}

std::string MebibytesText(uint64_t sectors) { return std::to_string(sectors / 2048) + " MiB"; }

// True when the digest of the password in either form equals `stored`.
// nullopt when no digest could be computed.
std::optional<bool> PasswordMatches(const std::string& password, const std::string& stored) {
    std::optional<std::string> eightBit = Cmd5Capi::Digest8Bit(password);
    std::optional<std::string> utf16 = Cmd5Capi::DigestUtf16Prefix(password);
    if (!eightBit || !utf16) return std::nullopt;
    return *eightBit == stored || *utf16 == stored;
}

}  // namespace

int LocalUtcOffsetHours() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 3600);
}

CDiskSystem::CDiskSystem(const DeviceCatalogue& catalogue, CardPrepOptions options)
    : CStoReader(catalogue), catalogue_(catalogue), options_(std::move(options)) {}

std::string CDiskSystem::LastMessage() const {
    std::lock_guard<std::mutex> lock(messageMutex_);
    return message_;
}

void CDiskSystem::Fail(const char* operation, const std::string& why) {
    DebugPrint("CDiskSystem::%s() - %s\n", operation, why.c_str());
    std::lock_guard<std::mutex> lock(messageMutex_);
    message_ = why;
}

void CDiskSystem::Succeed() {
    std::lock_guard<std::mutex> lock(messageMutex_);
    message_.clear();
}

CDiskSystem::OpenOutcome CDiskSystem::OpenCard(const char* operation, const std::string& drive, bool needsLargeCard,
                                               CardUse use, OpenedCard& card) {
    Close();
    std::optional<DriveResolution> resolved = catalogue_.ResolveDrive(drive);
    if (!resolved) {
        struct stat status {};
        if (::stat(drive.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
            Fail(operation, "refusing " + drive + ": it is neither a block device nor a regular file");
        } else {
            Fail(operation, drive + " is not a card the program knows (no card reader with a card, no card image)");
        }
        return OpenOutcome::kFailed;
    }
    card.devicePath = resolved->devicePath;
    card.sectors = resolved->sectors;
    const std::optional<CardDevice> entry = catalogue_.Entry(resolved->diskNumber);
    card.imageFile = entry && entry->kind == CardDevice::Kind::kImageFile;
    if (needsLargeCard && card.sectors <= kSmallestCardSectors) {
        Fail(operation, "the card " + drive + " holds " + MebibytesText(card.sectors) +
                            "; the recorder needs a card of more than 2 GiB");
        return OpenOutcome::kTooSmall;
    }
    const DeviceAccess access = use == CardUse::kWrite ? DeviceAccess::kReadWrite : DeviceAccess::kRead;
    if (!OpenDevice(resolved->diskNumber, access)) {
        Fail(operation, "cannot open " + card.devicePath + ": " + ErrorText(LastError()));
        return AccessDenied() ? OpenOutcome::kAccessDenied : OpenOutcome::kFailed;
    }
    if (use == CardUse::kWrite) {
        CStoReader volume(catalogue_);
        if (!volume.OpenVolume(drive, DeviceAccess::kRead)) {
            Fail(operation, "cannot open the volume " + drive + ": " + ErrorText(volume.LastError()));
            Close();
            return OpenOutcome::kFailed;
        }
        volume.Close();
        if (!RawWritesAllowed(operation, drive, card.devicePath)) {
            Close();
            return OpenOutcome::kFailed;
        }
    }
    return OpenOutcome::kOpen;
}

bool CDiskSystem::RawWritesAllowed(const char* operation, const std::string& drive, const std::string& devicePath) {
    std::optional<DriveResolution> resolved = catalogue_.ResolveDrive(drive);
    std::optional<CardDevice> entry = resolved ? catalogue_.Entry(resolved->diskNumber) : std::nullopt;
    if (!entry) {
        Fail(operation, drive + " is no longer present");
        return false;
    }
    std::vector<MountEntry> mounts = catalogue_.MountsOf(*entry);
    if (!mounts.empty()) {
        Fail(operation, "refusing to write to " + devicePath + ": " + mounts.front().source + " is mounted on " +
                            mounts.front().mountPoint + "; unmount it first");
        return false;
    }
    struct stat status {};
    if (::stat(devicePath.c_str(), &status) != 0) {
        Fail(operation, "cannot examine " + devicePath + ": " + ErrorText(errno));
        return false;
    }
    RawWriteCheck check = catalogue_.CheckRawWrite(devicePath, status);
    if (!check.allowed) {
        Fail(operation, check.reason);
        return false;
    }
    return true;
}

int CDiskSystem::OpenFailureCode(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::kTooSmall:
        return kCardTooSmall;
    case OpenOutcome::kNotCardImage:
        return kNotACardImage;
    case OpenOutcome::kOpen:
    case OpenOutcome::kAccessDenied:
    case OpenOutcome::kFailed:
        break;
    }
    return kCardPrepFailed;
}

CDiskSystem::OpenOutcome CDiskSystem::OpenFormatTarget(const char* operation, const std::string& drive, FormatKind kind,
                                                       bool forceImage, OpenedCard& card, FormatTarget& target) {
    const OpenOutcome outcome = OpenCard(operation, drive, kind == FormatKind::kRecorderCard, CardUse::kWrite, card);
    if (outcome != OpenOutcome::kOpen) return outcome;
    DescribeTarget(card, target);
    if (card.imageFile && target.contents == CardContents::kUnknownData && !forceImage) {
        Fail(operation, "refusing to format " + card.devicePath +
                            ": the file holds data that is no card image (neither the recorder's layout, a FAT "
                            "volume nor only zeros)");
        Close();
        return OpenOutcome::kNotCardImage;
    }
    return OpenOutcome::kOpen;
}

void CDiskSystem::DescribeTarget(const OpenedCard& card, FormatTarget& target) {
    target.devicePath = card.devicePath;
    target.imageFile = card.imageFile;
    target.bytes = DiskSizeBytes().value_or(card.sectors * kSectorSize);
    target.contents = ClassifyCardContents(*this, target.bytes, card.imageFile ? card.devicePath : std::string());
}

int CDiskSystem::ReadCardContents(const std::string& drive, FormatTarget& target) {
    static constexpr const char* kOperation = "ReadCardContents";
    std::lock_guard<std::mutex> lock(operationMutex_);
    OpenedCard card;
    const OpenOutcome outcome = OpenCard(kOperation, drive, false, CardUse::kRead, card);
    if (outcome == OpenOutcome::kAccessDenied) return kNoDriveAccess;
    if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
    DescribeTarget(card, target);
    Close();
    Succeed();
    return kCardPrepDone;
}

int CDiskSystem::CheckFormatTarget(const std::string& drive, FormatKind kind, bool forceImage, FormatTarget& target) {
    static constexpr const char* kOperation = "CheckFormatTarget";
    std::lock_guard<std::mutex> lock(operationMutex_);
    OpenedCard card;
    const OpenOutcome outcome = OpenFormatTarget(kOperation, drive, kind, forceImage, card, target);
    if (outcome == OpenOutcome::kAccessDenied) return kNoDriveAccess;
    if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
    Close();
    Succeed();
    return kCardPrepDone;
}

CDiskSystem::OpenOutcome CDiskSystem::OpenSettings(const char* operation, const std::string& drive, CardUse use,
                                                   SettingsAt& settings) {
    OpenedCard card;
    const OpenOutcome outcome = OpenCard(operation, drive, true, use, card);
    if (outcome != OpenOutcome::kOpen) return outcome;
    std::optional<uint64_t> d = LocateRecorderVolume(*this);
    if (!d) {
        Fail(operation, "the card has no recorder volume at byte 0x8000000");
        Close();
        return OpenOutcome::kFailed;
    }
    settings.address = *d + kSettingsSectorOffset;
    if (!ReadAt(*this, settings.address, settings.sector)) {
        Fail(operation, "the settings sector cannot be read: " + ErrorText(LastError()));
        Close();
        return OpenOutcome::kFailed;
    }
    return OpenOutcome::kOpen;
}

bool CDiskSystem::WriteSettings(const char* operation, const SettingsAt& settings) {
    if (WriteAt(*this, settings.address, settings.sector)) return true;
    Fail(operation, "the settings sector cannot be written: " + ErrorText(LastError()));
    return false;
}

bool CDiskSystem::FormatCard(const std::string& drive, std::span<const uint8_t> pcTemplate,
                             const ProgressCallback& progress, int* code, bool forceImage) {
    std::lock_guard<std::mutex> lock(operationMutex_);
    int result = kCardPrepFailed;
    const bool done = DoFormatCard(drive, pcTemplate, progress, forceImage, result);
    if (code != nullptr) *code = result;
    return done;
}

bool CDiskSystem::DoFormatCard(const std::string& drive, std::span<const uint8_t> pcTemplate,
                               const ProgressCallback& progress, bool forceImage, int& code) {
    static constexpr const char* kOperation = "FormatCard";
    OpenedCard card;
    FormatTarget target;
    const OpenOutcome outcome =
        OpenFormatTarget(kOperation, drive, FormatKind::kRecorderCard, forceImage, card, target);
    if (outcome != OpenOutcome::kOpen) {
        code = OpenFailureCode(outcome);
        return false;
    }
    CloseAtEnd closer(*this);
    code = kCardPrepFailed;
    Report(progress, 5);

    if (pcTemplate.size() < kSectorSize || pcTemplate.size() % kSectorSize != 0 ||
        pcTemplate.size() > kFirmwareSlot120) {
        Fail(kOperation, "the PC volume template of " + std::to_string(pcTemplate.size()) +
                             " bytes is not whole sectors within the first 120 MiB");
        return false;
    }
    KeptProgram kept(options_.program);
    kept.Keep();

    // The label's "KVFS" marks a recorder card: it is written last, so that
    // a format cut short leaves a card that no reader takes for one.
    std::vector<uint8_t> unmarked(pcTemplate.begin(), pcTemplate.end());
    std::fill_n(unmarked.begin() + kVolumeLabelField, 4, ' ');
    if (!WriteAt(*this, 0, unmarked)) {
        Fail(kOperation, "the PC volume cannot be written: " + ErrorText(LastError()));
        return false;
    }
    const uint64_t volumeSectors = card.sectors - kRecorderVolumeSector;
    std::optional<FatLayout> layout =
        FormatFatVolume(*this, kRecorderVolumeSector, volumeSectors, FatVolumeKind::kRecorder, nullptr);
    if (!layout) {
        Fail(kOperation, "the recorder volume cannot be formatted");
        return false;
    }
    const uint32_t slots = RecorderSlotCount(*layout);
    if (!WriteRecorderContents(*this, *layout, volumeSectors, slots)) {
        Fail(kOperation, "the recorder volume's file table cannot be written");
        return false;
    }
    if (!ClearSlotHeads(*this, layout->DataOffset(), slots, progress)) {
        Fail(kOperation, "the recording slots cannot be cleared");
        return false;
    }

    Sector settings{};
    const uint64_t settingsAddress = layout->DataOffset() + kSettingsSectorOffset;
    if (!ReadAt(*this, settingsAddress, settings)) {
        Fail(kOperation, "the settings sector cannot be read");
        return false;
    }
    ApplyTimeZone(settings, options_.utcOffsetHours());
    Sector erased{};
    erased.fill(0xFF);
    if (!WriteAt(*this, settingsAddress, settings) || !WriteAt(*this, kFirmwareSlot120, erased) ||
        !WriteAt(*this, kFirmwareSlot125, erased)) {
        Fail(kOperation, "the settings sector or the firmware slots cannot be written");
        return false;
    }

    // A card that went away (or got mounted) during the format is not reported as formatted.
    if (!RawWritesAllowed(kOperation, drive, card.devicePath)) return false;
    kept.CopyToCard(card.devicePath, PcVolumeCapacity(pcTemplate, kFirmwareSlot120));
    Sector pcBoot{};
    if (!ReadAt(*this, 0, pcBoot)) {
        Fail(kOperation, "the PC volume's boot sector cannot be read back");
        return false;
    }
    WriteLe32(pcBoot, kTotalSectorsField, static_cast<uint32_t>(card.sectors));
    std::copy_n(pcTemplate.begin() + kVolumeLabelField, 4, pcBoot.begin() + kVolumeLabelField);
    if (!WriteAt(*this, 0, pcBoot)) {
        Fail(kOperation, "the PC volume's boot sector cannot be completed");
        return false;
    }
    Report(progress, 100);
    code = kCardPrepDone;
    Succeed();
    return true;
}

bool CDiskSystem::RemoveCardFormat(const std::string& drive, const ProgressCallback& progress, bool forceImage,
                                   int* code) {
    static constexpr const char* kOperation = "RemoveCardFormat";
    std::lock_guard<std::mutex> lock(operationMutex_);
    OpenedCard card;
    FormatTarget target;
    const OpenOutcome outcome = OpenFormatTarget(kOperation, drive, FormatKind::kPcCard, forceImage, card, target);
    if (code != nullptr) *code = OpenFailureCode(outcome);
    if (outcome != OpenOutcome::kOpen) return false;
    CloseAtEnd closer(*this);
    if (!FormatFatVolume(*this, 0, card.sectors, FatVolumeKind::kPcCard, progress)) {
        Fail(kOperation, "the card of " + std::to_string(card.sectors) + " sectors cannot be formatted");
        return false;
    }
    Report(progress, 100);
    if (code != nullptr) *code = kCardPrepDone;
    Succeed();
    return true;
}

int CDiskSystem::WriteDeviceSettings(const std::string& drive, const DeviceSettings& deviceSettings) {
    static constexpr const char* kOperation = "WriteDeviceSettings";
    std::lock_guard<std::mutex> lock(operationMutex_);
    SettingsAt settings;
    const OpenOutcome outcome = OpenSettings(kOperation, drive, CardUse::kWrite, settings);
    if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
    CloseAtEnd closer(*this);
    ApplyDeviceSettings(settings.sector, deviceSettings);
    if (!WriteSettings(kOperation, settings)) return kCardPrepFailed;
    Succeed();
    return kCardPrepDone;
}

uint32_t CDiskSystem::WriteTimeZone(const std::string& drive, int hours) {
    std::lock_guard<std::mutex> lock(operationMutex_);
    return DoWriteTimeZone(drive, hours);
}

uint32_t CDiskSystem::DoWriteTimeZone(const std::string& drive, int hours) {
    static constexpr const char* kOperation = "WriteTimeZone";
    SettingsAt settings;
    if (OpenSettings(kOperation, drive, CardUse::kWrite, settings) != OpenOutcome::kOpen) return kTimeZoneWriteFailed;
    CloseAtEnd closer(*this);
    if (ApplyTimeZone(settings.sector, hours) && !WriteSettings(kOperation, settings)) return kTimeZoneWriteFailed;
    Succeed();
    return static_cast<uint8_t>(hours);
}

int CDiskSystem::VerifyPassword(const std::string& drive, const std::string& password) {
    static constexpr const char* kOperation = "VerifyPassword";
    std::lock_guard<std::mutex> lock(operationMutex_);
    SettingsAt settings;
    const OpenOutcome outcome = OpenSettings(kOperation, drive, CardUse::kRead, settings);
    if (outcome == OpenOutcome::kAccessDenied) return kNoDriveAccess;
    if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
    CloseAtEnd closer(*this);
    if (!HasPassword(settings.sector)) {
        Succeed();
        return kCardPrepDone;
    }
    std::optional<bool> matches = PasswordMatches(password, StoredPasswordDigest(settings.sector));
    if (!matches) {
        Fail(kOperation, "no MD5 digest could be computed");
        return kCardPrepFailed;
    }
    if (!*matches) {
        Fail(kOperation, "the password does not match the card's password");
        return kPasswordWrong;
    }
    Succeed();
    return kCardPrepDone;
}

int CDiskSystem::SetPassword(const std::string& drive, const std::string& oldPassword, const std::string& newPassword) {
    static constexpr const char* kOperation = "SetPassword";
    std::lock_guard<std::mutex> lock(operationMutex_);
    SettingsAt settings;
    const OpenOutcome outcome = OpenSettings(kOperation, drive, CardUse::kWrite, settings);
    if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
    CloseAtEnd closer(*this);

    const bool stored = HasPassword(settings.sector);
    if (!oldPassword.empty() || stored) {
        std::optional<bool> matches = PasswordMatches(oldPassword, StoredPasswordDigest(settings.sector));
        if (!matches) {
            Fail(kOperation, "no MD5 digest could be computed");
            return kCardPrepFailed;
        }
        if (!*matches) {
            Fail(kOperation, oldPassword.empty() ? "the card has a password; the old password is needed"
                                                 : "the old password does not match the card's password");
            return oldPassword.empty() ? kOldPasswordMissing : kOldPasswordWrong;
        }
    }
    if (newPassword.empty()) {
        StorePasswordDigest(settings.sector, {});
    } else {
        std::optional<std::string> digest = Cmd5Capi::Digest8Bit(newPassword);
        if (!digest) {
            Fail(kOperation, "no MD5 digest could be computed");
            return kCardPrepFailed;
        }
        StorePasswordDigest(settings.sector, *digest);
    }
    if (!WriteSettings(kOperation, settings)) return kPasswordWriteFailed;
    Succeed();
    return kCardPrepDone;
}

int CDiskSystem::UploadFirmware(const std::string& drive, std::span<const uint8_t> image, uint32_t wholeSum,
                                uint32_t bodySum, int slotMiB) {
    std::lock_guard<std::mutex> lock(operationMutex_);
    try {
        return DoUploadFirmware(drive, image, wholeSum, bodySum, slotMiB);
    } catch (const std::bad_alloc&) {
        Close();
        Fail("UploadFirmware", "out of memory");
        return kFirmwareOutOfMemory;
    }
}

int CDiskSystem::DoUploadFirmware(const std::string& drive, std::span<const uint8_t> image, uint32_t wholeSum,
                                  uint32_t bodySum, int slotMiB) {
    static constexpr const char* kOperation = "UploadFirmware";
    {
        OpenedCard card;
        const OpenOutcome outcome = OpenCard(kOperation, drive, true, CardUse::kWrite, card);
        if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
        CloseAtEnd closer(*this);
        if (!IsFirmwareImage(image, bodySum)) {
            Fail(kOperation, "the image's check value at offset 4092 does not match its body sum");
            return kNotFirmwareImage;
        }
        const std::optional<bool> labelled = HasRecorderLabel(*this);
        if (!labelled) {
            Fail(kOperation, "the PC volume's boot sector cannot be read: " + ErrorText(LastError()));
            return kCardPrepFailed;
        }
        if (!*labelled) {
            Fail(kOperation, "the card is not in the recorder's format (no \"KVFS\" volume label)");
            return kNotRecorderFormat;
        }
        std::optional<uint64_t> slot = ChooseFirmwareSlot(image, slotMiB);
        if (!slot) {
            Fail(kOperation, "firmware slot " + std::to_string(slotMiB) + " MiB does not exist (0, 120 or 125)");
            return kNotFirmwareImage;
        }
        if (FirmwareSlotEnd(*slot, image.size()) > VBR_START_ADDR) {
            Fail(kOperation, "an image of " + std::to_string(image.size()) + " bytes does not fit the slot at " +
                                 std::to_string(*slot >> 20) + " MiB in front of the recorder volume");
            return kNotFirmwareImage;
        }
        if (!WriteFirmwareSlot(*this, *slot, image, wholeSum)) {
            Fail(kOperation, "the firmware slot cannot be written: " + ErrorText(LastError()));
            return kCardPrepFailed;
        }
    }
    DoWriteTimeZone(drive, options_.utcOffsetHours());
    Succeed();
    return kCardPrepDone;
}

int CDiskSystem::SpeedTest(const std::string& drive, const ProgressCallback& progress, SpeedTestResult* result) {
    static constexpr const char* kOperation = "SpeedTest";
    std::lock_guard<std::mutex> lock(operationMutex_);
    OpenedCard card;
    const OpenOutcome outcome = OpenCard(kOperation, drive, true, CardUse::kWrite, card);
    if (outcome != OpenOutcome::kOpen) return OpenFailureCode(outcome);
    CloseAtEnd closer(*this);
    SpeedTestResult measured;
    if (!RunSpeedTest(*this, card.sectors, progress, measured)) {
        Fail(kOperation, "the speed test stopped: " + ErrorText(LastError()));
        return kCardPrepFailed;
    }
    DebugPrint("CDiskSystem::SpeedTest() - read %llu kB/s, write %llu bytes/ms\n",
               static_cast<unsigned long long>(measured.readKBytesPerSecond),
               static_cast<unsigned long long>(measured.writeBytesPerMillisecond));
    if (result != nullptr) *result = measured;
    Succeed();
    return kCardPrepDone;
}
