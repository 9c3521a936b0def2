// The facade on a simulator card: a card image with its own catalogue and
// card reader, a sound output on SDL's dummy driver, two recording video
// sinks as the view windows and a message log as the main window.
#pragma once

#include "FrontendTestSupport.h"

#include "playback/MediaPlayCtrl.h"
#include "support/TestVideoSinks.h"
#include "audio/AudioOutput.h"
#include "frontend/KVCtrl.h"
#include "mkcard/Card.h"
#include "storage/QDiskSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace frontend_test {

inline constexpr int kFrames = 15;
inline const ViewGeometry kView{{0, 0, 320, 240}, {1920, 1080}};

struct CardContent {
    std::string passwordDigest;  // empty: no password
    bool gps = false;            // one fix per second in each recording
    bool gpsLog = false;         // a two-day GPS log in slot 4
};

class FacadeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Slots 1 and 2: two back-to-back recordings (one group); slot 3: a
    // locked one ten minutes later; each 15 frames at 15 fps of 160x120
    // pictures, starting 2024/05/14 09:00:00.
    void MakeCard(const CardContent& content = {});
    // The card of support/UsedCard.h: one the recorder has used for a while.
    void MakeUsedCard();
    // A facade on the card's catalogue and reader, made current with its player.
    void MakeFacade();
    // Opens the card without password and lists its three recordings.
    void OpenAndList();

    ScratchDir dir;
    std::string image = dir.File("card.img");
    std::string driveKey;
    int diskNumber = -1;
    std::unique_ptr<DeviceCatalogue> catalogue;
    std::unique_ptr<QDiskSystem> reader;
    std::optional<mkcard::Card> card;
    AudioOutput audio;
    RecordingVideoSink view0{kView};
    RecordingVideoSink view1{kView};
    MessageLog messages;
    std::unique_ptr<KVCtrl> facade;
    MediaPlayCtrl* player = nullptr;

private:
    // Registers the image in a catalogue of its own and makes its reader.
    void RegisterCard();
};

}  // namespace frontend_test
