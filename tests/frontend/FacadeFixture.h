// The engine object on a simulator card: a card image with its own
// catalogue and card reader, a sound output on SDL's dummy driver, two
// recording video sinks as the view windows and a message log as the main
// window.
#pragma once

#include "FrontendTestSupport.h"

#include "audio/AudioOutput.h"
#include "frontend/PlayerEngine.h"
#include "mkcard/Card.h"
#include "storage/QDiskSystem.h"
#include "support/TestVideoSinks.h"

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

// What an operation reported, for the tests that wait for it.
OpenResult OpenResultOf(const EngineTicket& ticket);
PlayerResult PlayerResultOf(const EngineTicket& ticket);
JobOutcome JobOutcomeOf(const EngineTicket& ticket);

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
    // A catalogue that knows the card image `image`, and a card reader on it.
    void RegisterCard();
    // What an engine on the card's catalogue and reader, with the two views,
    // is made with; its messages go to `window`.
    EngineOptions Options(MessageTarget* window);
    // Such an engine, its messages into `messages`.
    void MakeEngine();
    // Opens the card without password and lists its three recordings.
    void OpenAndList();
    CardDevice Card() const { return *catalogue->Entry(diskNumber); }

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
    std::unique_ptr<PlayerEngine> engine;
};

}  // namespace frontend_test
