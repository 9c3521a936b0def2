/*
 * Builds the surroundings a test needs around an engine: a card image, a catalogue and reader that
 * know it, and an engine wired to the fixture's views, sound output and message log. A test calls
 * MakeCard or MakeUsedCard first, both of which end in RegisterCard, then MakeEngine and, for the
 * three recordings of MakeCard, OpenAndList. The engine is given raw pointers to the other
 * objects, so it has to go before them.
 */
#include "FacadeFixture.h"

#include "app/Language.h"
#include "audio/SdlPcmDevice.h"
#include "mkcard/Card.h"
#include "mkcard/GpsLog.h"
#include "support/UsedCard.h"

#include <cstdlib>

namespace frontend_test {

void FacadeFixture::SetUp() {
    // Has to come before the device is opened, since SDL picks its audio driver from this
    // variable; the 1 replaces a value already set.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_LanguageID = kLangEnglish;
    ASSERT_TRUE(audio.CreateDevice(OpenSdlPcmDevice()));
}

void FacadeFixture::TearDown() {
    engine.reset();
    // The reader is null in a test that never registered a card.
    if (reader) reader->Reset();
}

OpenResult OpenResultOf(const EngineTicket& ticket) { return ticket.Result<OpenResult>(); }

PlayerResult PlayerResultOf(const EngineTicket& ticket) {
    const PlayerResult* result = ticket.Wait().Get<PlayerResult>();
    // A ticket without a PlayerResult reads as refused, so callers need no null check.
    return result ? *result : PlayerResult{PlayerStatus::kRefused, -1};
}

JobOutcome JobOutcomeOf(const EngineTicket& ticket) { return ticket.Result<JobOutcome>(); }

void FacadeFixture::MakeCard(const CardContent& content) {
    mkcard::CardOptions options;
    options.size = mkcard::kDefaultCardSize;  // the card tools need more than 2 GiB
    options.slots = 4;
    options.settings.passwordDigest = content.passwordDigest;
    card.emplace(mkcard::Card::create(image, options));
    mkcard::RecordingSpec spec;
    spec.fps = 15;
    spec.frames = kFrames;
    spec.size = {160, 120};
    spec.movieListSize = 0;
    const mkcard::DateTime starts[] = {{2024, 5, 14, 9, 0, 0}, {2024, 5, 14, 9, 0, 1}, {2024, 5, 14, 9, 10, 1}};
    for (int slot = 1; slot <= 3; ++slot) {
        spec.start = starts[slot - 1];
        spec.gps.clear();
        if (content.gps) {
            mkcard::GpsSample sample;
            // Slot 2, for example, gets 25.02 and 121.52, so each recording has a place of its
            // own.
            sample.fix = {25.0 + 0.01 * slot, 121.5 + 0.01 * slot, 40, 90};
            sample.time = spec.start;
            spec.gps.push_back(sample);
        }
        card->writeRecording(slot, spec);
    }
    card->setLock(3, 0x08);
    if (content.gpsLog)
        card->writeGpsLog(4, mkcard::demoGpsLog(mkcard::Route::cityDrive(), {2024, 5, 17, 0, 0, 0}, 2, 20));
    RegisterCard();
}

void FacadeFixture::MakeUsedCard() {
    card.emplace(mkcard::Card::create(image, orb_test::kUsedCardSlots));
    orb_test::WriteUsedCard(*card);
    RegisterCard();
}

void FacadeFixture::RegisterCard() {
    catalogue = std::make_unique<DeviceCatalogue>(EmptySystem(dir));
    diskNumber = catalogue->RegisterImage(image);
    // A fatal assertion leaves only this function: the calling test goes on, with the reader not
    // made.
    ASSERT_GE(diskNumber, 0);
    driveKey = catalogue->Entry(diskNumber)->driveKey;
    reader = std::make_unique<QDiskSystem>(*catalogue);
}

EngineOptions FacadeFixture::Options(MessageTarget* window) {
    EngineOptions options;
    options.window = window;
    options.view0 = &view0;
    options.view1 = &view1;
    options.catalogue = catalogue.get();
    options.cardReader = reader.get();
    options.audio = &audio;
    return options;
}

void FacadeFixture::MakeEngine() { engine = std::make_unique<PlayerEngine>(Options(&messages)); }

void FacadeFixture::OpenAndList() {
    const OpenResult opened = OpenResultOf(engine->OpenCard(Card()));
    ASSERT_EQ(opened.status, OpenStatus::kOpened);
    ASSERT_EQ(opened.recordings, 3);
    ASSERT_EQ(engine->Recordings().size(), 3u);
}

}  // namespace frontend_test
