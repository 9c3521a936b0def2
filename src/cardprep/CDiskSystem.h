// CDiskSystem: prepares a card for the recorder and writes what the
// recorder reads from it at start-up.
//
// Every operation takes the card's drive key (DeviceCatalogue: the device
// path of a card, one of its partitions, or a registered image), resolves
// it to the whole card, opens the card, does its work and closes it again;
// nothing is kept between operations, and operations on one object run one
// at a time. All writes go to the whole card in 512-byte sectors.
//
// Identification: the card's size in sectors comes from the catalogue. The
// format, the password operations, the device settings, the time zone, the
// firmware upload and the speed test need a card of more than 0x400000
// sectors (2 GiB); a smaller one gives kCardTooSmall before anything is
// written. The remove-format takes any size. Operations that write refuse,
// before the first byte, a card whose volume cannot be opened, a card any
// of whose partitions (or, for an image, any loop device on it) is mounted,
// and any target that DeviceCatalogue::CheckRawWrite does not allow.
//
// Every operation returns its status (base/Status.h) with the data it
// gives: the code, the step that failed in words (naming the card's device
// or image), the errno of the failing call and the device or image as the
// path. A failure is logged as well; the status travels with the result,
// so an operation on another card cannot replace it.
//
// What a format overwrites: before the first byte, FormatCard and
// RemoveCardFormat read what the card holds now (CardContents.h). An image
// file that holds unknown data (neither the recorder's layout, a FAT volume
// nor only zeros: a stranger's file named by mistake) is refused with
// kNotACardImage unless the caller forces it. CheckFormatTarget runs every
// check that can refuse a format, this one included, without writing, and
// tells what the format would destroy, so that the question before a format
// comes after the refusals and names it.
//
// Codes (CardPrepCode) by operation, besides kDone:
//   every operation   kFailed: the card cannot be identified, opened, read
//                     or written (the detail says which step), or it is
//                     mounted; kNoPrivilege: its device refused access
//                     (EACCES, EPERM)
//   FormatCard        kCardTooSmall, kNotACardImage
//   RemoveCardFormat  kNotACardImage
//   CheckFormatTarget kCardTooSmall (for the recorder's format), kNotACardImage;
//                     the target is filled as far as the card was read
//   ReadCardContents  no other: it only reads, so a mounted or
//                     write-protected card of any size is read too
//   WriteDeviceSettings  kCardTooSmall
//   WriteTimeZone     kCardTooSmall; the value is the hours written, as a byte
//   SpeedTest         kCardTooSmall; the value holds the figures
//   VerifyPassword    kPasswordWrong, kCardTooSmall
//   SetPassword       kOldPasswordMissing (a password is set and no old
//                     password was given), kOldPasswordWrong, kWriteFailed
//                     (the settings sector could not be written), kCardTooSmall
//   UploadFirmware    kNotFirmwareImage (not a valid image, or one that does
//                     not fit its slot), kOutOfMemory, kNotRecorderFormat,
//                     kCardTooSmall
// A card whose volume cannot be opened, or whose settings sector cannot be
// located or read, always fails: no operation reports success after writing
// nothing.
//
// Concurrency: operations on one card (whatever key names it: its device,
// a partition, an image by another path) run one at a time; operations on
// different cards do not wait for each other, so that a long format does
// not hold up the password check of a card opened meanwhile. Each operation
// opens the card with a reader of its own.
//
// FormatCard, in this order: identify (progress 5); keep a copy of the
// running program (KeptProgram.h); write the PC volume template at sector 0
// with blanks for the "KVFS" of its label;
// format the recorder volume at sector 0x40000 over the rest of the card
// (FatFormatter.h: 64 sectors per cluster, one FAT, "KVFS    "); write the
// file table, volume information sector and FAT chains (RecorderVolume.h);
// clear the first sector of every slot (progress 5 + 93 x k / N); mark the
// time zone with the PC's offset from UTC in the settings sector; erase both
// firmware slots (one 0xFF sector each); check that the card is still
// present and not mounted (else the format fails); copy the kept program
// into the PC volume; last, put the card's sector count (low 32 bits) into the PC
// volume's 32-bit total-sectors field and "KVFS" into its label (progress
// 100). The total-sectors field is set after the copy because mtools, like
// any FAT reader, needs the PC volume's own extent there to find its way in
// it; the label comes last so that a format cut short leaves a card that no
// reader takes for a recorder card.
//
// RemoveCardFormat formats the whole card as a plain PC card (8 sectors per
// cluster, two FATs, "FAT32   "), reporting its progress.
//
// VerifyPassword accepts a card without password, or a password whose
// digest in either form (Md5.h) equals the stored one; it only reads, so
// the card may be mounted. SetPassword needs the old password (either form;
// the empty old password is the digest of the empty text) and stores the
// new one's 8-bit digest, or clears the digest for an empty new password.
// Passwords are never logged.
//
// UploadFirmware checks the image (Firmware.h), requires the recorder's PC
// volume label "KVFS" at byte 43 of sector 0 (of sector 1 when sector 0's
// total-sectors field is 0), accepts only the slots 0 (automatic), 120 and
// 125 MiB and only an image whose slot ends before the recorder volume, and
// afterwards writes the PC's offset from UTC as the time zone.
#pragma once

#include "base/Status.h"
#include "cardprep/CardContents.h"
#include "cardprep/FatFormatter.h"
#include "cardprep/KeptProgram.h"
#include "cardprep/SettingsSector.h"
#include "cardprep/SpeedTest.h"
#include "storage/CStoReader.h"
#include "storage/platform/DeviceCatalogue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>

// How a card preparation ended (see the table above).
enum class CardPrepCode {
    kDone = 0,
    kFailed,
    kCardTooSmall,
    kNoPrivilege,
    kPasswordWrong,
    kOldPasswordMissing,
    kOldPasswordWrong,
    kWriteFailed,
    kNotFirmwareImage,
    kOutOfMemory,
    kNotRecorderFormat,
    kNotACardImage,
};

using CardPrepStatus = Status<CardPrepCode>;

// An operation's status and the data it gives (meaningful when it is done).
template <class T>
struct CardPrepResult {
    CardPrepStatus status;
    T value{};
};

constexpr uint64_t kSmallestCardSectors = 0x400000;  // cards must be larger than 2 GiB

// The PC's offset from UTC now, in whole hours (fractions dropped).
int LocalUtcOffsetHours();

// The two formats: the recorder's layout (FormatCard) and a plain PC card
// (RemoveCardFormat).
enum class FormatKind { kRecorderCard, kPcCard };

// What a format would overwrite.
struct FormatTarget {
    std::string devicePath;
    uint64_t bytes = 0;  // the card's length (an image file's own length)
    bool imageFile = false;
    CardContents contents = CardContents::kUnknownData;
};

struct CardPrepOptions {
    KeptProgramSource program;
    std::function<int()> utcOffsetHours = LocalUtcOffsetHours;
};

class CDiskSystem {
public:
    explicit CDiskSystem(const DeviceCatalogue& catalogue = DeviceCatalogue::Process(), CardPrepOptions options = {});
    CDiskSystem(const CDiskSystem&) = delete;
    CDiskSystem& operator=(const CDiskSystem&) = delete;

    // `forceImage` formats an image file whatever it holds.
    CardPrepStatus FormatCard(const std::string& drive, std::span<const uint8_t> pcTemplate,
                              const ProgressCallback& progress, bool forceImage = false);
    CardPrepStatus RemoveCardFormat(const std::string& drive, const ProgressCallback& progress,
                                    bool forceImage = false);
    CardPrepResult<FormatTarget> CheckFormatTarget(const std::string& drive, FormatKind kind, bool forceImage);
    CardPrepResult<FormatTarget> ReadCardContents(const std::string& drive);
    CardPrepStatus WriteDeviceSettings(const std::string& drive, const DeviceSettings& settings);
    // The value is the hours written as a byte (0 to 255).
    CardPrepResult<uint8_t> WriteTimeZone(const std::string& drive, int hours);
    CardPrepStatus VerifyPassword(const std::string& drive, const std::string& password);
    CardPrepStatus SetPassword(const std::string& drive, const std::string& oldPassword,
                               const std::string& newPassword);
    CardPrepStatus UploadFirmware(const std::string& drive, std::span<const uint8_t> image, uint32_t wholeSum,
                                  uint32_t bodySum, int slotMiB);
    CardPrepResult<SpeedTestResult> SpeedTest(const std::string& drive, const ProgressCallback& progress);

private:
    enum class CardUse { kRead, kWrite };

    struct OpenedCard {
        std::string devicePath;
        uint64_t sectors = 0;
        bool imageFile = false;
    };

    // The settings sector as read from the card, and where it lies.
    struct SettingsAt {
        std::string devicePath;
        uint64_t address = 0;
        Sector sector{};
    };

    using Work = std::function<CardPrepStatus(CStoReader& device)>;

    // Runs `work` under the lock of the card `drive` names, with a reader of
    // its own that is closed when the work ends; logs a failure.
    CardPrepStatus Run(const char* operation, const std::string& drive, const Work& work);
    // The lock of the whole card `drive` resolves to (of the key itself
    // when it names no card).
    std::unique_lock<std::mutex> LockCard(const std::string& drive);

    // Identifies the card and opens it in `device`.
    CardPrepStatus OpenCard(CStoReader& device, const std::string& drive, bool needsLargeCard, CardUse use,
                            OpenedCard& card) const;
    CardPrepStatus RawWritesAllowed(const std::string& drive, const std::string& devicePath) const;
    // Opens the card for a format of `kind` and reads what it holds into
    // `target`; an image file of unknown data is refused unless `forceImage`.
    CardPrepStatus OpenFormatTarget(CStoReader& device, const std::string& drive, FormatKind kind, bool forceImage,
                                    OpenedCard& card, FormatTarget& target) const;
    // Fills `target` for the card open in `device` as `card`.
    static void DescribeTarget(CStoReader& device, const OpenedCard& card, FormatTarget& target);
    // Opens a card of more than 2 GiB and reads its settings sector.
    CardPrepStatus OpenSettings(CStoReader& device, const std::string& drive, CardUse use, SettingsAt& settings) const;
    CardPrepStatus DoFormatCard(CStoReader& device, const std::string& drive, std::span<const uint8_t> pcTemplate,
                                const ProgressCallback& progress, bool forceImage) const;
    // Writes the settings sector back; `failure` is the code when it cannot.
    static CardPrepStatus WriteSettings(CStoReader& device, const SettingsAt& settings, CardPrepCode failure);
    // WriteTimeZone without the lock (UploadFirmware holds it).
    CardPrepStatus DoWriteTimeZone(CStoReader& device, const std::string& drive, int hours) const;
    CardPrepStatus DoUploadFirmware(CStoReader& device, const std::string& drive, std::span<const uint8_t> image,
                                    uint32_t wholeSum, uint32_t bodySum, int slotMiB) const;

    const DeviceCatalogue& catalogue_;
    const CardPrepOptions options_;
    std::mutex locksMutex_;                        // guards cardLocks_ (not the cards)
    std::map<std::string, std::mutex> cardLocks_;  // by the whole card's device path
};
