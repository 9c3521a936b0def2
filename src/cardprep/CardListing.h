// CardListing: the cards in the PC's card readers as a user sees them, for
// `orbplayer-cli cards` and the Select Disk window: every removable disk of
// the device catalogue that holds a medium (card images registered while
// the program runs are not listed), with its device path, model, size,
// whether it holds a recorder card and whether that card has a password,
// and its partitions with their mount points.
//
// Nothing is written, and everything is read through a read-only handle, so
// a user who may only read the device still sees its card. A card counts as
// a recorder card when its PC volume carries the recorder's "KVFS" label and
// a recorder volume lies at byte 0x8000000 (RecorderVolume.h); its password
// state is that of the settings sector (SettingsSector.h: a digest stored
// or not), the sector CDiskSystem::VerifyPassword checks. A card that
// cannot be read gets kUnknown and a note saying why and what to do.
//
// Every field is a number, a truth value or a text (the enumeration has
// CardPasswordStateName), so a listing turns into JSON field by field.
#pragma once

#include "storage/platform/DeviceCatalogue.h"

#include <cstdint>
#include <string>
#include <vector>

enum class CardPasswordState {
    kNone,     // a recorder card without password
    kSet,      // a recorder card with a password
    kUnknown,  // not a recorder card, or the card could not be read
};

// "none", "set", "unknown".
const char* CardPasswordStateName(CardPasswordState state);

struct ListedPartition {
    std::string name;        // kernel name, e.g. "mmcblk0p1"
    std::string devicePath;  // e.g. "/dev/mmcblk0p1"
    int number = 0;
    uint64_t bytes = 0;
    std::vector<std::string> mountPoints;  // empty when not mounted
};

struct ListedCard {
    int diskNumber = -1;     // the N of "car2://N"
    std::string devicePath;  // what to name on the command line, e.g. "/dev/mmcblk0"
    std::string vendor;      // may be empty
    std::string model;       // the reader's model, or the SD card's name
    uint64_t bytes = 0;
    bool recorderCard = false;
    CardPasswordState password = CardPasswordState::kUnknown;
    std::string note;                      // why the card could not be examined; empty when it could
    std::vector<std::string> mountPoints;  // where the whole disk is mounted, if it is
    std::vector<ListedPartition> partitions;
};

// The catalogue's cards now, in disk-number order. Safe on any thread.
std::vector<ListedCard> ListCards(const DeviceCatalogue& catalogue);
