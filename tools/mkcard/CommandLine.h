// CommandLine: the arguments of the mkcard command, parsed into the
// simulator's specs. Parsing errors throw MkcardError with a message for the
// user; main() turns them into exit code 2 (as orbplayer-cli does).
#pragma once

#include "mkcard/Card.h"
#include "mkcard/PcAvi.h"

#include <optional>
#include <variant>
#include <string>
#include <vector>

namespace mkcard::cli {

// One --recording option of `mkcard card`.
struct CardRecording {
    int slot = 0;  // 0: the next slot after the previous recording
    RecordingSpec spec;
    uint8_t lockFlags = 0;
    bool deleted = false;  // header zeroed after writing
};

struct CardCommand {
    std::string output;
    CardOptions options;
    std::vector<CardRecording> recordings;
    std::optional<int> gpsLogSlot;
};

struct AviCommand {
    std::string output;
    PcAviSpec spec;
};

struct DemoCommand {
    std::string output;
};

struct HelpCommand {};
struct VersionCommand {};

using Command = std::variant<CardCommand, AviCommand, DemoCommand, HelpCommand, VersionCommand>;

Command parse(const std::vector<std::string>& arguments);

// The slots the recordings of `command` go into on a card of `slotCount`
// table entries, in order. A recording without slot= goes into the slot
// after the previous recording's, round the table as the recorder goes
// round it (after the last slot comes slot 1); the first such recording into
// the last slot but one, as on a card the recorder has gone round once, so
// that three or more recordings wrap around the end of the table. Slots that
// a slot= or --gpslog names are passed over. No free slot left is a
// MkcardError.
std::vector<int> recordingSlots(const CardCommand& command, int slotCount);

// Parses "slot=3,frames=60,size=1280x720,..." (see usage()).
CardRecording parseRecording(const std::string& text);

// Parses a byte count with an optional K, M or G suffix (binary units).
uint64_t parseSize(const std::string& text);

const char* usage();

}  // namespace mkcard::cli
