// JobPlayer: what the card jobs need of the player (the facade hands the
// job its MediaPlayCtrl through this view).
//
// The KML export reads each recording's GPS samples and vendor header
// through the player's query codec, so it works for card and folder sources
// alike; the unlock of a folder source needs the listed files' paths; the
// job preparation asks whether the player's source is the card.
#pragma once

#include "container/KVCodecInstance.h"

#include <string>
#include <vector>

class JobPlayer {
public:
    static constexpr int kSourceFiles = 1;  // AVI files of a folder, or chosen files
    static constexpr int kSourceCard = 2;   // the recorder's card

    virtual ~JobPlayer() = default;

    virtual int SourceKind() const = 0;
    // Full paths of the listed recordings, in list order.
    virtual std::vector<std::string> GetFileList() const = 0;
    // Opens list entry `index` in the query codec: its side data, valid until
    // the next call or CloseInfoCodec; null when there is no such entry or it
    // does not open.
    virtual KVCodecInstance* OpenInfoCodec(int index) = 0;
    virtual void CloseInfoCodec() = 0;
};
