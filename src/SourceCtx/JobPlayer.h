// JobPlayer: what the card jobs need of the player (the facade hands the
// job its MediaPlayCtrl through this view).
//
// The KML export reads each chosen recording's GPS samples and vendor
// header through the player's query codec, so it works for card and folder
// sources alike; the unlock of files checks through it that each chosen
// file still is the recording that was chosen; the job preparation asks
// whether the player's source is the card.
#pragma once

#include "container/KVCodecInstance.h"

#include <string>

class JobPlayer {
public:
    static constexpr int kSourceFiles = 1;  // AVI files of a folder, or chosen files
    static constexpr int kSourceCard = 2;   // the recorder's card

    virtual ~JobPlayer() = default;

    virtual int SourceKind() const = 0;
    // Opens the listed recording `path` (a card entry's name, a file's full
    // path) in the query codec: its side data, valid until the next call or
    // CloseInfoCodec; null when the player does not list it or it does not
    // open.
    virtual KVCodecInstance* OpenRecording(const std::string& path) = 0;
    virtual void CloseInfoCodec() = 0;
};
