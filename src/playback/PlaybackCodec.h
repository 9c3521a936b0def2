// What the playback engine sees of one codec object (KVAVICodec or
// KVCardAVICodec): the recording reader for pictures and sound and the
// vendor side for header, GPS and G-sensor data. Both point into the same
// object; an empty view names no codec.
#pragma once

#include "container/KVCodecInstance.h"
#include "container/MediaDecoderInstance.h"

#include <cstdint>
#include <string>

struct CodecView {
    MediaDecoderInstance* media = nullptr;
    KVCodecInstance* vendor = nullptr;

    template <class Codec>
    static CodecView Of(Codec& codec) {
        return {&codec, &codec};
    }
    explicit operator bool() const { return media != nullptr; }
    bool operator==(const CodecView&) const = default;
};

// One entry of the play list: what the codec opens and the size the loader
// found (bytes, or MiB for single files and card entries).
struct ListFileInfo {
    std::string path;
    uint64_t size = 0;
};
