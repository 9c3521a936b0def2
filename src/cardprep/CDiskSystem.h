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
// sectors (2 GiB); a smaller one gives -8 before anything is written. The
// remove-format takes any size. Operations that write refuse, before the
// first byte, a card whose volume cannot be opened, a card any of whose
// partitions (or, for an image, any loop device on it) is mounted, and any
// target that DeviceCatalogue::CheckRawWrite does not allow. LastMessage()
// says why the last operation failed, and so does the log.
//
// What a format overwrites: before the first byte, FormatCard and
// RemoveCardFormat read what the card holds now (CardContents.h). An image
// file that holds unknown data (neither the recorder's layout, a FAT volume
// nor only zeros: a stranger's file named by mistake) is refused with -14
// unless the caller forces it. CheckFormatTarget runs every check that can
// refuse a format, this one included, without writing, and tells what the
// format would destroy, so that the question before a format comes after
// the refusals and names it.
//
// Results:
//   FormatCard        true when done; code -8 card of 2 GiB or less, -14 an
//                     image file of unknown data, -1 otherwise
//   RemoveCardFormat  true when done (code as FormatCard, without -8)
//   CheckFormatTarget 0 the card may be formatted, -8 too small for the
//                     recorder, -13 no access, -14 an image file of unknown
//                     data, -1 other failure
//   ReadCardContents  0 read (what the card holds in the target), -13 no
//                     access, -1 other failure; it only reads, so a mounted
//                     or write-protected card of any size is read too
//   WriteDeviceSettings  0 done, -1 failure, -8 card too small
//   WriteTimeZone     the hours written as a byte (0 to 255), 0xFFFFFFFF on failure
//   VerifyPassword    0 accepted, -4 wrong, -13 no access to the card,
//                     -8 card too small, -1 other failure
//   SetPassword       0 done, -2 a password is set and no old password was
//                     given, -3 old password wrong, -12 write failed,
//                     -8 card too small, -1 card not identified or other failure
//   UploadFirmware    0 done, -5 not a valid image (or one that does not fit
//                     its slot), -6 out of memory, -7 card not in the
//                     recorder's format, -1 or -8 card not identified
//   SpeedTest         0 done (figures in the result), -1 failure, -8 card too small
// A card whose volume cannot be opened, or whose settings sector cannot be
// located or read, always fails: no operation reports success after writing
// nothing.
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

#include "storage/CStoReader.h"
#include "cardprep/CardContents.h"
#include "cardprep/FatFormatter.h"
#include "cardprep/KeptProgram.h"
#include "cardprep/SettingsSector.h"
#include "cardprep/SpeedTest.h"
#include "storage/platform/DeviceCatalogue.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

enum CardPrepResult : int {
    kCardPrepDone = 0,
    kCardPrepFailed = -1,
    kOldPasswordMissing = -2,
    kOldPasswordWrong = -3,
    kPasswordWrong = -4,
    kNotFirmwareImage = -5,
    kFirmwareOutOfMemory = -6,
    kNotRecorderFormat = -7,
    kCardTooSmall = -8,
    kPasswordWriteFailed = -12,
    kNoDriveAccess = -13,
    kNotACardImage = -14,
};

constexpr uint32_t kTimeZoneWriteFailed = 0xFFFFFFFF;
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

class CDiskSystem : public CStoReader {
public:
    explicit CDiskSystem(const DeviceCatalogue& catalogue = DeviceCatalogue::Process(), CardPrepOptions options = {});

    // `forceImage` formats an image file whatever it holds.
    bool FormatCard(const std::string& drive, std::span<const uint8_t> pcTemplate, const ProgressCallback& progress,
                    int* code = nullptr, bool forceImage = false);
    bool RemoveCardFormat(const std::string& drive, const ProgressCallback& progress, bool forceImage = false,
                          int* code = nullptr);
    int CheckFormatTarget(const std::string& drive, FormatKind kind, bool forceImage, FormatTarget& target);
    int ReadCardContents(const std::string& drive, FormatTarget& target);
    int WriteDeviceSettings(const std::string& drive, const DeviceSettings& settings);
    uint32_t WriteTimeZone(const std::string& drive, int hours);
    int VerifyPassword(const std::string& drive, const std::string& password);
    int SetPassword(const std::string& drive, const std::string& oldPassword, const std::string& newPassword);
    int UploadFirmware(const std::string& drive, std::span<const uint8_t> image, uint32_t wholeSum, uint32_t bodySum,
                       int slotMiB);
    int SpeedTest(const std::string& drive, const ProgressCallback& progress, SpeedTestResult* result = nullptr);

    // Why the last operation failed; empty after a success.
    std::string LastMessage() const;

private:
    enum class CardUse { kRead, kWrite };
    enum class OpenOutcome { kOpen, kTooSmall, kAccessDenied, kNotCardImage, kFailed };

    struct OpenedCard {
        std::string devicePath;
        uint64_t sectors = 0;
        bool imageFile = false;
    };

    // The settings sector as read from the card, and where it lies.
    struct SettingsAt {
        uint64_t address = 0;
        Sector sector{};
    };

    // The result code of an operation whose card could not be opened: too
    // small for the recorder, an image of unknown data, or failed.
    static int OpenFailureCode(OpenOutcome outcome);

    OpenOutcome OpenCard(const char* operation, const std::string& drive, bool needsLargeCard, CardUse use,
                         OpenedCard& card);
    bool RawWritesAllowed(const char* operation, const std::string& drive, const std::string& devicePath);
    // Opens the card for a format of `kind` and reads what it holds into
    // `target`; an image file of unknown data is refused unless `forceImage`.
    OpenOutcome OpenFormatTarget(const char* operation, const std::string& drive, FormatKind kind, bool forceImage,
                                 OpenedCard& card, FormatTarget& target);
    // Fills `target` for the card open as `card`.
    void DescribeTarget(const OpenedCard& card, FormatTarget& target);
    // Opens a card of more than 2 GiB and reads its settings sector; a card
    // whose sector cannot be read is closed again and gives kFailed.
    OpenOutcome OpenSettings(const char* operation, const std::string& drive, CardUse use, SettingsAt& settings);
    bool WriteSettings(const char* operation, const SettingsAt& settings);
    bool DoFormatCard(const std::string& drive, std::span<const uint8_t> pcTemplate, const ProgressCallback& progress,
                      bool forceImage, int& code);
    uint32_t DoWriteTimeZone(const std::string& drive, int hours);
    int DoUploadFirmware(const std::string& drive, std::span<const uint8_t> image, uint32_t wholeSum, uint32_t bodySum,
                         int slotMiB);
    void Fail(const char* operation, const std::string& why);
    void Succeed();

    const DeviceCatalogue& catalogue_;
    const CardPrepOptions options_;
    std::mutex operationMutex_;
    mutable std::mutex messageMutex_;
    std::string message_;
};
