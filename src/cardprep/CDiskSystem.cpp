/*
 * Carries out card operations as locked jobs, each with a freshly opened reader: Run takes the
 * card's lock, hands the work its reader and logs a failed status. The work passes through
 * OpenCard, directly or by way of OpenFormatTarget or OpenSettings, so the size, mount and
 * raw-write checks come before the first write. Settings changes read one whole sector into
 * SettingsAt, alter it in memory and write it back. The card locks are not recursive, so work
 * already inside Run must call the private helpers and not a public operation on the same card.
 */
#include "cardprep/CDiskSystem.h"

#include "app/DebugPrint.h"
#include "cardprep/Firmware.h"
#include "cardprep/Md5.h"
#include "cardprep/PcVolumeTemplate.h"
#include "cardprep/RecorderVolume.h"
#include "cardprep/SectorIo.h"
#include "storage/CardFields.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <optional>
#include <sys/stat.h>

namespace {

using Code = CardPrepCode;

CardPrepStatus Done() { return {}; }

CardPrepStatus Failure(Code code, std::string detail, std::string path = {}, int osError = 0) {
    return CardPrepStatus::Failure(code, std::move(detail), std::move(path), osError);
}

// A failed step on the open card: the errno of the reader's failed call (0
// when the transfer was refused before it reached the card).
CardPrepStatus DeviceFailure(Code code, std::string detail, const std::string& path, const CStoReader& device) {
    return Failure(code, std::move(detail), path, device.LastError());
}

// An empty callback is allowed; callers need not test for one.
void Report(const ProgressCallback& progress, int percent) {
    if (progress) progress(percent);
}

// 2048 sectors of 512 bytes make one MiB and the remainder is dropped, so 0x400000 sectors and
// 0x400001 sectors both read "2048 MiB".
std::string MebibytesText(uint64_t sectors) { return std::to_string(sectors / 2048) + " MiB"; }

// True when the digest of the password in either form equals `stored`.
// nullopt when no digest could be computed.
std::optional<bool> PasswordMatches(const std::string& password, const std::string& stored) {
    std::optional<std::string> eightBit = Cmd5Capi::Digest8Bit(password);
    std::optional<std::string> utf16 = Cmd5Capi::DigestUtf16Prefix(password);
    // Both digests must exist before either is compared. A failed digest becomes nullopt and not
    // false, so that the caller can tell "could not check" from "wrong password".
    if (!eightBit || !utf16) return std::nullopt;
    return *eightBit == stored || *utf16 == stored;
}

// Uses kFailed and none of the password codes, because a digest that could not be computed says
// nothing about whether the password was right.
CardPrepStatus NoDigest() { return Failure(Code::kFailed, "no MD5 digest could be computed"); }

}  // namespace

// The division truncates toward zero: UTC+5:30 (19800 s) gives 5 and UTC-3:30 (-12600 s) gives -3.
// Daylight saving in force now is part of tm_gmtoff. A failed conversion gives 0, the same value
// as UTC itself.
int LocalUtcOffsetHours() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 3600);
}

// Only a reference to the catalogue is kept, so the catalogue must outlive this object; the
// options are owned.
CDiskSystem::CDiskSystem(const DeviceCatalogue& catalogue, CardPrepOptions options)
    : catalogue_(catalogue), options_(std::move(options)) {}

// ---------------------------------------------------------------------------
// Running an operation

std::unique_lock<std::mutex> CDiskSystem::LockCard(const std::string& drive) {
    const std::optional<DriveResolution> resolved = catalogue_.ResolveDrive(drive);
    std::mutex* card = nullptr;
    {
        // The map's mutex covers the lookup alone and is released before the wait for the card.
        // Holding it during that wait would make a long job on one card block operations on all
        // the others.
        std::lock_guard<std::mutex> lock(locksMutex_);
        // The first use of a path creates its mutex. The pointer stays valid after locksMutex_ is
        // released, because inserting into a std::map does not move existing nodes and nothing in
        // this class erases one.
        card = &cardLocks_[resolved ? resolved->devicePath : drive];
    }
    return std::unique_lock<std::mutex>(*card);
}

CardPrepStatus CDiskSystem::Run(const char* operation, const std::string& drive, const Work& work) {
    const std::unique_lock<std::mutex> lock = LockCard(drive);
    CardPrepStatus status;
    {
        // The inner block destroys the reader while the card's lock is still held, so the next
        // operation on this card cannot begin with this one's reader still open. The status lives
        // outside the block to survive it.
        CStoReader device(catalogue_);
        status = work(device);
    }
    if (!status.Ok()) DebugPrint("CDiskSystem::%s() - %s\n", operation, status.Describe().c_str());
    return status;
}

// ---------------------------------------------------------------------------
// Opening the card

CardPrepStatus CDiskSystem::OpenCard(CStoReader& device, const std::string& drive, bool needsLargeCard, CardUse use,
                                     OpenedCard& card) const {
    // The key is resolved again here, under the lock: LockCard may have waited a long time since
    // its own lookup, and the card may have changed meanwhile.
    std::optional<DriveResolution> resolved = catalogue_.ResolveDrive(drive);
    if (!resolved) {
        // The key is already refused at this point; stat only picks the explanation. A path that
        // cannot be examined brings its errno, a directory or character device is named as the
        // wrong kind, and a file or block device is reported as unknown to the catalogue.
        struct stat status {};
        if (::stat(drive.c_str(), &status) != 0) {
            // Saved at once, since building the message strings below could overwrite errno.
            const int error = errno;
            return Failure(Code::kFailed, drive + " is not a card the program knows", drive, error);
        }
        if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
            return Failure(Code::kFailed, "refusing " + drive + ": it is neither a block device nor a regular file",
                           drive);
        }
        return Failure(Code::kFailed,
                       drive + " is not a card the program knows (no card reader with a card, no card image)", drive);
    }
    card.devicePath = resolved->devicePath;
    card.sectors = resolved->sectors;
    const std::optional<CardDevice> entry = catalogue_.Entry(resolved->diskNumber);
    // Without a catalogue entry the card counts as a device, not an image. A write does not get
    // past that state unnoticed, because RawWritesAllowed looks the entry up again and fails when
    // there is none.
    card.imageFile = entry && entry->kind == CardDevice::Kind::kImageFile;
    // The limit itself is too small: 0x400000 sectors are refused and 0x400001 pass. The test
    // comes before the device is opened, so a small card gives kCardTooSmall even where access
    // would be denied.
    if (needsLargeCard && card.sectors <= kSmallestCardSectors) {
        return Failure(Code::kCardTooSmall,
                       "the card " + drive + " holds " + MebibytesText(card.sectors) +
                           "; the recorder needs a card of more than 2 GiB",
                       card.devicePath);
    }
    const DeviceAccess access = use == CardUse::kWrite ? DeviceAccess::kReadWrite : DeviceAccess::kRead;
    if (!device.OpenDevice(resolved->diskNumber, access)) {
        return DeviceFailure(device.AccessDenied() ? Code::kNoPrivilege : Code::kFailed,
                             "cannot open " + card.devicePath, card.devicePath, device);
    }
    if (use == CardUse::kWrite) {
        // A probe only: this second reader shows that the volume can be opened, carries no data
        // and ends with the block. The writes go through `device`.
        CStoReader volume(catalogue_);
        if (!volume.OpenVolume(drive, DeviceAccess::kRead)) {
            return DeviceFailure(volume.AccessDenied() ? Code::kNoPrivilege : Code::kFailed,
                                 "cannot open the volume " + drive, resolved->volumePath, volume);
        }
        return RawWritesAllowed(drive, card.devicePath);
    }
    return Done();
}

// Asks the catalogue afresh on each call, so that the answer holds for the present moment.
// OpenCard calls it before the first write, and DoFormatCard calls it again after the long writes,
// when the card may have been pulled or mounted.
CardPrepStatus CDiskSystem::RawWritesAllowed(const std::string& drive, const std::string& devicePath) const {
    std::optional<DriveResolution> resolved = catalogue_.ResolveDrive(drive);
    std::optional<CardDevice> entry = resolved ? catalogue_.Entry(resolved->diskNumber) : std::nullopt;
    if (!entry) return Failure(Code::kFailed, drive + " is no longer present", devicePath);
    std::vector<MountEntry> mounts = catalogue_.MountsOf(*entry);
    // One mount is enough to refuse; the message names the first of them, even if there are more.
    if (!mounts.empty()) {
        return Failure(Code::kFailed,
                       "refusing to write to " + devicePath + ": " + mounts.front().source + " is mounted on " +
                           mounts.front().mountPoint + "; unmount it first",
                       devicePath);
    }
    struct stat status {};
    if (::stat(devicePath.c_str(), &status) != 0) {
        const int error = errno;
        return Failure(Code::kFailed, "cannot examine " + devicePath, devicePath, error);
    }
    RawWriteCheck check = catalogue_.CheckRawWrite(devicePath, status);
    if (!check.allowed) return Failure(Code::kFailed, check.reason, devicePath);
    return Done();
}

CardPrepStatus CDiskSystem::OpenFormatTarget(CStoReader& device, const std::string& drive, FormatKind kind,
                                             bool forceImage, OpenedCard& card, FormatTarget& target) const {
    CardPrepStatus status = OpenCard(device, drive, kind == FormatKind::kRecorderCard, CardUse::kWrite, card);
    if (!status.Ok()) return status;
    // The target is described before the refusal below, so CheckFormatTarget hands back what was
    // found even when the status is kNotACardImage.
    DescribeTarget(device, card, target);
    // Only image files can be refused for their contents. A device with unknown data passes, and
    // forceImage has no bearing on the size, mount or raw-write checks already made in OpenCard.
    if (card.imageFile && target.contents == CardContents::kUnknownData && !forceImage) {
        return Failure(Code::kNotACardImage,
                       "refusing to format " + card.devicePath +
                           ": the file holds data that is no card image (neither the recorder's layout, a FAT "
                           "volume nor only zeros)",
                       card.devicePath);
    }
    return Done();
}

void CDiskSystem::DescribeTarget(CStoReader& device, const OpenedCard& card, FormatTarget& target) {
    target.devicePath = card.devicePath;
    target.imageFile = card.imageFile;
    // When the reader cannot tell the size, the catalogue's sector count stands in: 0x400001
    // sectors give 2147484160 bytes.
    target.bytes = device.DiskSizeBytes().value_or(card.sectors * kSectorSize);
    // The classifier gets a path for an image file only; for a device it gets an empty string.
    target.contents = ClassifyCardContents(device, target.bytes, card.imageFile ? card.devicePath : std::string());
}

// The common first half of the settings operations. It reads the sector whole, so that callers
// change single fields and WriteSettings returns the remaining bytes as they were. With kRead the
// volume and mount checks are left out, which lets VerifyPassword work on a mounted card.
CardPrepStatus CDiskSystem::OpenSettings(CStoReader& device, const std::string& drive, CardUse use,
                                         SettingsAt& settings) const {
    OpenedCard card;
    CardPrepStatus status = OpenCard(device, drive, true, use, card);
    if (!status.Ok()) return status;
    std::optional<uint64_t> d = LocateRecorderVolume(device);
    if (!d) {
        return DeviceFailure(Code::kFailed, card.devicePath + " has no recorder volume at byte 0x8000000",
                             card.devicePath, device);
    }
    settings.devicePath = card.devicePath;
    // The address is in bytes, counted from the start of the card. DoFormatCard reaches the same
    // sector from its layout's DataOffset().
    settings.address = *d + kSettingsSectorOffset;
    if (!ReadAt(device, settings.address, settings.sector)) {
        return DeviceFailure(Code::kFailed, "cannot read the settings sector of " + card.devicePath, card.devicePath,
                             device);
    }
    return Done();
}

// ---------------------------------------------------------------------------
// What a card holds

CardPrepResult<FormatTarget> CDiskSystem::ReadCardContents(const std::string& drive) {
    CardPrepResult<FormatTarget> result;
    result.status = Run("ReadCardContents", drive, [&](CStoReader& device) {
        OpenedCard card;
        CardPrepStatus status = OpenCard(device, drive, false, CardUse::kRead, card);
        if (status.Ok()) DescribeTarget(device, card, result.value);
        return status;
    });
    return result;
}

CardPrepResult<FormatTarget> CDiskSystem::CheckFormatTarget(const std::string& drive, FormatKind kind,
                                                            bool forceImage) {
    CardPrepResult<FormatTarget> result;
    result.status = Run("CheckFormatTarget", drive, [&](CStoReader& device) {
        OpenedCard card;
        return OpenFormatTarget(device, drive, kind, forceImage, card, result.value);
    });
    return result;
}

// ---------------------------------------------------------------------------
// Formats

CardPrepStatus CDiskSystem::FormatCard(const std::string& drive, std::span<const uint8_t> pcTemplate,
                                       const ProgressCallback& progress, bool forceImage) {
    return Run("FormatCard", drive,
               [&](CStoReader& device) { return DoFormatCard(device, drive, pcTemplate, progress, forceImage); });
}

CardPrepStatus CDiskSystem::DoFormatCard(CStoReader& device, const std::string& drive,
                                         std::span<const uint8_t> pcTemplate, const ProgressCallback& progress,
                                         bool forceImage) const {
    OpenedCard card;
    FormatTarget target;
    const CardPrepStatus opened = OpenFormatTarget(device, drive, FormatKind::kRecorderCard, forceImage, card, target);
    if (!opened.Ok()) return opened;
    const std::string& path = card.devicePath;
    Report(progress, 5);

    // The template must be at least one sector, a whole number of sectors, and end no later than
    // the first firmware slot: 1000 bytes are refused and 1024 pass. A longer one would reach into
    // the slot that is erased further down. Nothing has been written yet when this fails.
    if (pcTemplate.size() < kSectorSize || pcTemplate.size() % kSectorSize != 0 ||
        pcTemplate.size() > kFirmwareSlot120) {
        return Failure(Code::kFailed, "the PC volume template of " + std::to_string(pcTemplate.size()) +
                                          " bytes is not whole sectors within the first 120 MiB");
    }
    // The copy is taken before the first write and goes onto the card only once the layout stands.
    // The format's status does not depend on either call.
    KeptProgram kept(options_.program);
    kept.Keep();

    // The label's "KVFS" marks a recorder card: it is written last, so that
    // a format cut short leaves a card that no reader takes for one.
    std::vector<uint8_t> unmarked(pcTemplate.begin(), pcTemplate.end());
    std::fill_n(unmarked.begin() + kVolumeLabelField, 4, ' ');
    if (!WriteAt(device, 0, unmarked))
        return DeviceFailure(Code::kFailed, "cannot write the PC volume of " + path, path, device);
    // Cannot wrap below zero, because OpenFormatTarget has refused cards of 0x400000 sectors or
    // fewer: the smallest accepted card, 0x400001 sectors, leaves 0x3C0001 for the recorder
    // volume.
    const uint64_t volumeSectors = card.sectors - kRecorderVolumeSector;
    // Planning first separates a size that has no layout from a write that failed; the second case
    // is reported below with the device's errno.
    if (!PlanFatVolume(kRecorderVolumeSector, volumeSectors, FatVolumeKind::kRecorder)) {
        return Failure(Code::kFailed,
                       "the recorder's format has no layout for a card of " + MebibytesText(card.sectors), path);
    }
    // The formatter gets no progress callback here. The steps between 5 and 100 come from
    // ClearSlotHeads.
    std::optional<FatLayout> layout =
        FormatFatVolume(device, kRecorderVolumeSector, volumeSectors, FatVolumeKind::kRecorder, nullptr);
    if (!layout) return DeviceFailure(Code::kFailed, "cannot format the recorder volume of " + path, path, device);
    // One count serves both the recording table and the clearing of slot heads, so the two always
    // cover the same slots.
    const uint32_t slots = RecorderSlotCount(*layout);
    if (!WriteRecorderContents(device, *layout, volumeSectors, slots))
        return DeviceFailure(Code::kFailed, "cannot write the recording table of " + path, path, device);
    if (!ClearSlotHeads(device, layout->DataOffset(), slots, progress))
        return DeviceFailure(Code::kFailed, "cannot clear the recording slots of " + path, path, device);

    // Read from the card and not built from zeros, so that whatever the steps above left in this
    // sector is kept around the time zone.
    Sector settings{};
    const uint64_t settingsAddress = layout->DataOffset() + kSettingsSectorOffset;
    if (!ReadAt(device, settingsAddress, settings))
        return DeviceFailure(Code::kFailed, "cannot read the settings sector of " + path, path, device);
    // The return value is ignored on purpose of order: unlike DoWriteTimeZone, this path writes
    // the sector whether or not the zone changed.
    ApplyTimeZone(settings, options_.utcOffsetHours());
    Sector erased{};
    erased.fill(0xFF);
    // The chain stops at the first failed write, so the errno reported belongs to that write and
    // no later one is attempted.
    if (!WriteAt(device, settingsAddress, settings) || !WriteAt(device, kFirmwareSlot120, erased) ||
        !WriteAt(device, kFirmwareSlot125, erased)) {
        return DeviceFailure(Code::kFailed, "cannot write the settings sector or the firmware slots of " + path, path,
                             device);
    }

    // A card that went away (or got mounted) during the format is not reported as formatted.
    if (CardPrepStatus still = RawWritesAllowed(drive, path); !still.Ok()) return still;
    kept.CopyToCard(path, PcVolumeCapacity(pcTemplate, kFirmwareSlot120));
    // Sector 0 is read back instead of reusing `unmarked`, so that any change made to it by the
    // program copy survives; only the two fields below are replaced.
    Sector pcBoot{};
    if (!ReadAt(device, 0, pcBoot))
        return DeviceFailure(Code::kFailed, "cannot read back the PC volume's boot sector of " + path, path, device);
    WriteLe32(pcBoot, kTotalSectorsField, static_cast<uint32_t>(card.sectors));
    // The label bytes come from the caller's template, since the sector on the card still holds
    // the blanks.
    std::copy_n(pcTemplate.begin() + kVolumeLabelField, 4, pcBoot.begin() + kVolumeLabelField);
    // Size and label go out in a single sector write, the last of the format. If it is refused,
    // the failure is returned and 100 is not reported.
    if (!WriteAt(device, 0, pcBoot))
        return DeviceFailure(Code::kFailed, "cannot complete the PC volume's boot sector of " + path, path, device);
    Report(progress, 100);
    return Done();
}

CardPrepStatus CDiskSystem::RemoveCardFormat(const std::string& drive, const ProgressCallback& progress,
                                             bool forceImage) {
    return Run("RemoveCardFormat", drive, [&](CStoReader& device) {
        OpenedCard card;
        FormatTarget target;
        CardPrepStatus status = OpenFormatTarget(device, drive, FormatKind::kPcCard, forceImage, card, target);
        if (!status.Ok()) return status;
        // The layout is planned before the first write, so a card size without one is refused with
        // its contents intact. The volume starts at sector 0 and takes the whole card, with no
        // recorder volume set apart.
        if (!PlanFatVolume(0, card.sectors, FatVolumeKind::kPcCard)) {
            return Failure(Code::kFailed, "a PC card of " + MebibytesText(card.sectors) + " has no FAT32 layout",
                           card.devicePath);
        }
        if (!FormatFatVolume(device, 0, card.sectors, FatVolumeKind::kPcCard, progress)) {
            return DeviceFailure(Code::kFailed, "cannot format " + card.devicePath, card.devicePath, device);
        }
        Report(progress, 100);
        return Done();
    });
}

// ---------------------------------------------------------------------------
// The settings sector

CardPrepStatus CDiskSystem::WriteDeviceSettings(const std::string& drive, const DeviceSettings& deviceSettings) {
    return Run("WriteDeviceSettings", drive, [&](CStoReader& device) {
        SettingsAt settings;
        CardPrepStatus status = OpenSettings(device, drive, CardUse::kWrite, settings);
        if (!status.Ok()) return status;
        // Changes only the copy in memory; the card is untouched until WriteSettings, which here
        // runs even if the new settings equal the old.
        ApplyDeviceSettings(settings.sector, deviceSettings);
        return WriteSettings(device, settings, Code::kFailed);
    });
}

CardPrepResult<uint8_t> CDiskSystem::WriteTimeZone(const std::string& drive, int hours) {
    CardPrepResult<uint8_t> result;
    result.status =
        Run("WriteTimeZone", drive, [&](CStoReader& device) { return DoWriteTimeZone(device, drive, hours); });
    // The cast wraps negative zones: 8 stays 8, while -5 becomes 251. The value is also given when
    // the card already held the zone and nothing was written.
    if (result.status.Ok()) result.value = static_cast<uint8_t>(hours);
    return result;
}

// Opens the card itself and repeats OpenCard's checks, but takes no lock, so it must be called
// from work that Run has started.
CardPrepStatus CDiskSystem::DoWriteTimeZone(CStoReader& device, const std::string& drive, int hours) const {
    SettingsAt settings;
    CardPrepStatus status = OpenSettings(device, drive, CardUse::kWrite, settings);
    if (!status.Ok()) return status;
    // A zone the card holds already is not written again.
    if (!ApplyTimeZone(settings.sector, hours)) return Done();
    return WriteSettings(device, settings, Code::kFailed);
}

// The caller picks the failure code: SetPassword passes kWriteFailed, the other callers kFailed.
// The sector goes back to the address OpenSettings read it from.
CardPrepStatus CDiskSystem::WriteSettings(CStoReader& device, const SettingsAt& settings, CardPrepCode failure) {
    if (WriteAt(device, settings.address, settings.sector)) return Done();
    return DeviceFailure(failure, "cannot write the settings sector of " + settings.devicePath, settings.devicePath,
                         device);
}

CardPrepStatus CDiskSystem::VerifyPassword(const std::string& drive, const std::string& password) {
    return Run("VerifyPassword", drive, [&](CStoReader& device) {
        SettingsAt settings;
        CardPrepStatus status = OpenSettings(device, drive, CardUse::kRead, settings);
        // One exit for two cases: a failed opening returns its failure, and a card without a
        // password returns the success that OpenSettings gave, whatever text was entered.
        if (!status.Ok() || !HasPassword(settings.sector)) return status;
        std::optional<bool> matches = PasswordMatches(password, StoredPasswordDigest(settings.sector));
        if (!matches) return NoDigest();
        if (!*matches) return Failure(Code::kPasswordWrong, "the password does not match the card's password");
        return Done();
    });
}

CardPrepStatus CDiskSystem::SetPassword(const std::string& drive, const std::string& oldPassword,
                                        const std::string& newPassword) {
    return Run("SetPassword", drive, [&](CStoReader& device) {
        SettingsAt settings;
        CardPrepStatus status = OpenSettings(device, drive, CardUse::kWrite, settings);
        if (!status.Ok()) return status;
        // The check is skipped only when no old password was given and the card has none. An old
        // password that was given is compared even on a card without one.
        if (!oldPassword.empty() || HasPassword(settings.sector)) {
            std::optional<bool> matches = PasswordMatches(oldPassword, StoredPasswordDigest(settings.sector));
            if (!matches) return NoDigest();
            // An empty old password is digested and compared like any other; only after a mismatch
            // does the code depend on it. Empty text gives kOldPasswordMissing, so the caller can
            // ask for the password, and "abc" would give kOldPasswordWrong.
            if (!*matches && oldPassword.empty())
                return Failure(Code::kOldPasswordMissing, "the card has a password; the old password is needed");
            if (!*matches)
                return Failure(Code::kOldPasswordWrong, "the old password does not match the card's password");
        }
        if (newPassword.empty()) {
            StorePasswordDigest(settings.sector, {});
        } else {
            std::optional<std::string> digest = Cmd5Capi::Digest8Bit(newPassword);
            // Returning here leaves the card as it was, with the old password still in force,
            // because nothing is written before WriteSettings.
            if (!digest) return NoDigest();
            StorePasswordDigest(settings.sector, *digest);
        }
        return WriteSettings(device, settings, Code::kWriteFailed);
    });
}

// ---------------------------------------------------------------------------
// Firmware and speed test

CardPrepStatus CDiskSystem::UploadFirmware(const std::string& drive, std::span<const uint8_t> image, uint32_t wholeSum,
                                           uint32_t bodySum, int slotMiB) {
    return Run("UploadFirmware", drive, [&](CStoReader& device) {
        // Caught inside the work, so that running out of memory becomes an ordinary status which
        // Run logs like the others. The path is the drive key, as the device path is local to the
        // call that failed.
        try {
            return DoUploadFirmware(device, drive, image, wholeSum, bodySum, slotMiB);
        } catch (const std::bad_alloc&) {
            return Failure(Code::kOutOfMemory, "out of memory", drive);
        }
    });
}

CardPrepStatus CDiskSystem::DoUploadFirmware(CStoReader& device, const std::string& drive,
                                             std::span<const uint8_t> image, uint32_t wholeSum, uint32_t bodySum,
                                             int slotMiB) const {
    OpenedCard card;
    CardPrepStatus status = OpenCard(device, drive, true, CardUse::kWrite, card);
    if (!status.Ok()) return status;
    const std::string& path = card.devicePath;
    // The caller's bodySum is tested against the image before the card's label is read or anything
    // is written.
    if (!IsFirmwareImage(image, bodySum))
        return Failure(Code::kNotFirmwareImage, "the image's check value at offset 4092 does not match its body sum");
    // Three outcomes: no value means the boot sector could not be read, false means it was read
    // but carries no recorder label, and true lets the upload go on. The first is a device error,
    // the second kNotRecorderFormat.
    const std::optional<bool> labelled = HasRecorderLabel(device);
    if (!labelled)
        return DeviceFailure(Code::kFailed, "cannot read the PC volume's boot sector of " + path, path, device);
    if (!*labelled) {
        return Failure(Code::kNotRecorderFormat, path + " is not in the recorder's format (no \"KVFS\" volume label)",
                       path);
    }
    std::optional<uint64_t> slot = ChooseFirmwareSlot(image, slotMiB);
    if (!slot) {
        return Failure(Code::kNotFirmwareImage,
                       "firmware slot " + std::to_string(slotMiB) + " MiB does not exist (0, 120 or 125)");
    }
    // An end exactly at VBR_START_ADDR still fits; one byte more would run into the recorder
    // volume. The slot is a byte address, and the shift turns 125829120 back into 120 for the
    // message.
    if (FirmwareSlotEnd(*slot, image.size()) > VBR_START_ADDR) {
        return Failure(Code::kNotFirmwareImage, "an image of " + std::to_string(image.size()) +
                                                    " bytes does not fit the slot at " + std::to_string(*slot >> 20) +
                                                    " MiB in front of the recorder volume");
    }
    // From here on the card is changed. bodySum has served its check above; wholeSum is passed on
    // to the slot writer.
    if (!WriteFirmwareSlot(device, *slot, image, wholeSum))
        return DeviceFailure(Code::kFailed, "cannot write the firmware slot of " + path, path, device);
    // DoWriteTimeZone opens the card again through this same reader, so the firmware's opening is
    // ended first. The card's lock stays held across both.
    device.Close();
    // The recorder takes the PC's time with the new firmware; the upload
    // itself is done whether or not the zone lands.
    if (const CardPrepStatus zone = DoWriteTimeZone(device, drive, options_.utcOffsetHours()); !zone.Ok())
        DebugPrint("CDiskSystem::UploadFirmware() - time zone not written: %s\n", zone.Describe().c_str());
    return Done();
}

CardPrepResult<SpeedTestResult> CDiskSystem::SpeedTest(const std::string& drive, const ProgressCallback& progress) {
    CardPrepResult<SpeedTestResult> result;
    result.status = Run("SpeedTest", drive, [&](CStoReader& device) {
        OpenedCard card;
        CardPrepStatus status = OpenCard(device, drive, true, CardUse::kWrite, card);
        if (!status.Ok()) return status;
        // Measured into a local and copied out only on success, so a test that stops halfway
        // leaves the result's figures at their defaults.
        SpeedTestResult measured;
        if (!RunSpeedTest(device, card.sectors, progress, measured)) {
            return DeviceFailure(Code::kFailed, "the speed test of " + card.devicePath + " stopped", card.devicePath,
                                 device);
        }
        // The two figures have different units: 20000 bytes/ms are 20,000,000 bytes per second.
        // The casts match the %llu format whatever integer type the fields have.
        DebugPrint("CDiskSystem::SpeedTest() - read %llu kB/s, write %llu bytes/ms\n",
                   static_cast<unsigned long long>(measured.readKBytesPerSecond),
                   static_cast<unsigned long long>(measured.writeBytesPerMillisecond));
        result.value = measured;
        return Done();
    });
    return result;
}
