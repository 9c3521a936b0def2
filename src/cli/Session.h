// Session: the facade and its player for the life of one subcommand, and
// the opening of the SOURCE the user named.
//
// A SOURCE is
//   - a card: the card reader's block device (/dev/mmcblk0, /dev/sdb) or a
//     card image file; it is opened the way the player opens a card: the
//     password is checked against the card's settings sector, the card
//     reader loads the recording table and the player lists the recordings;
//   - AVI files: a folder of AVI files, or one or more files whose names end
//     in ".avi" (any letter case).
// A card protected by a password asks for it (Prompts.h) when the empty
// password is refused; the password is only handed to the facade's check.
//
// Messages of the facade go to the session's MessageTarget; slot 0's video
// is drawn into `view` (nowhere without one). A session without sound keeps
// SDL to its silent driver, so that commands that never play do not touch
// the sound card.
#pragma once

#include "cli/Prompts.h"
#include "frontend/FacadeApi.h"
#include "frontend/KVCtrl.h"
#include "storage/platform/DeviceCatalogue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SessionOptions {
    MessageTarget* messages = nullptr;
    VideoSink* view = nullptr;
    AudioOutput* audio = nullptr;  // the program's sound output when null; else one with its device given
    bool sound = false;            // false: SDL's silent driver
};

class Session {
public:
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    KVCtrl& Facade() { return *facade_; }
    MediaPlayCtrl& Player() { return *player_; }

    // Finds the card `path` (a card image is registered with the device
    // catalogue). On failure reports why and gives kExitFailed.
    int IdentifyCard(const std::string& path);
    // Opens the source and lists its recordings; 0 or an exit code (the
    // error already reported). `names` are the SOURCE arguments.
    int OpenSource(const std::vector<std::string>& names, PasswordSource passwords);

    bool IsCard() const { return card_.has_value(); }
    // The identified card (IdentifyCard, or OpenSource of a card).
    const CardDevice& Card() const { return *card_; }
    // The user's name for the source, for messages.
    const std::string& SourceName() const { return sourceName_; }

private:
    int OpenCard(PasswordSource passwords);
    int OpenFiles(const std::vector<std::string>& names);
    int ReportOpenFailure(int code);           // QDiskSystem::Init's codes
    int ReportPasswordCheckFailure(int code);  // CDiskSystem::VerifyPassword's codes

    std::unique_ptr<KVCtrl> facade_;
    MediaPlayCtrl* player_ = nullptr;
    std::optional<CardDevice> card_;
    std::string sourceName_;
};

// True when SOURCE names AVI files or a folder rather than a card.
bool NamesFileSource(const std::string& name);
