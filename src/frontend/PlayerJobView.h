// PlayerJobView: the player (MediaPlayCtrl) as the card jobs see it
// (JobPlayer): its source kind and its query codec, opened on a listed
// recording by its path.
//
// The job thread calls it while a job runs; the facade stops the job
// before the player goes away.
#pragma once

#include "playback/MediaPlayCtrl.h"
#include "SourceCtx/JobPlayer.h"

class PlayerJobView final : public JobPlayer {
public:
    explicit PlayerJobView(MediaPlayCtrl& player) : player_(player) {}

    int SourceKind() const override { return player_.SourceKind(); }
    KVCodecInstance* OpenRecording(const std::string& path) override;
    void CloseInfoCodec() override;

private:
    MediaPlayCtrl& player_;
    CodecView open_;
};
