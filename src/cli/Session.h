// Session: the engine object (PlayerEngine) for the life of one subcommand,
// and the opening of the SOURCE the user named.
//
// The engine tells what a SOURCE is (a card reader's block device, a card
// image file, a folder of AVI files, or AVI files; SourceClassifier.h) and
// opens it the way the player does; the session turns the engine's results
// into the tool's messages. A card protected by a password asks for it
// (Prompts.h) when the engine reports that one is needed; the password is
// only handed to the engine's password check. The tool waits for each
// operation (EngineTicket::Wait): it has no window to keep responsive.
//
// Messages of the engine go to the session's MessageTarget; slot 0's video
// is drawn into `view` (nowhere without one). A session without sound keeps
// SDL to its silent driver, so that commands that never play do not touch
// the sound card.
#pragma once

#include "cardprep/CardContents.h"
#include "cli/Prompts.h"
#include "frontend/PlayerEngine.h"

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

// What a card that is no recorder card holds, for messages: "not a
// recorder card (PC file system found)", "blank (only zeros)", "not a
// recorder card (unknown data)"; "a recorder card" for one.
std::string CardContentsText(CardContents contents);

class Session {
public:
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    PlayerEngine& Engine() { return *engine_; }

    // Finds the card `path` (a card image is registered with the device
    // catalogue). On failure reports why and gives kExitFailed.
    int IdentifyCard(const std::string& path);
    // Opens the source and lists its recordings; 0 or an exit code (the
    // error already reported). `names` are the SOURCE arguments. A recorder
    // card without recordings (freshly formatted, or emptied) opens when
    // `emptyCardOk`, and is reported as holding none otherwise. A card that
    // does not open as a recorder card is reported as what it holds: a PC
    // file system, nothing but zeros, or unknown data.
    int OpenSource(const std::vector<std::string>& names, PasswordSource passwords, bool emptyCardOk = false);

    bool IsCard() const { return card_.has_value(); }
    // The identified card (IdentifyCard, or OpenSource of a card).
    const CardDevice& Card() const { return *card_; }
    // The user's name for the source, for messages.
    const std::string& SourceName() const { return sourceName_; }

private:
    int OpenCard(PasswordSource passwords, bool emptyCardOk);
    int OpenFiles(const std::vector<std::string>& paths, const std::vector<std::string>& names);
    int ReportRefusal(const OpenResult& refusal);
    int ReportCardFailure(const OpenResult& result);

    std::unique_ptr<PlayerEngine> engine_;
    std::optional<CardDevice> card_;
    std::string sourceName_;
};
