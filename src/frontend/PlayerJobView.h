// PlayerJobView: the player (MediaPlayCtrl) as the card jobs see it
// (JobPlayer): its source kind, its file list and its query codec.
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
    std::vector<std::string> GetFileList() const override { return player_.GetFileList(); }
    KVCodecInstance* OpenInfoCodec(int index) override;
    void CloseInfoCodec() override;

private:
    MediaPlayCtrl& player_;
    CodecView open_;
};
