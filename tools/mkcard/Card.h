// Card: a recorder card image, formatted the way the recorder's format leaves
// a card, with recordings, lock marks and a GPS log written into its slots.
//
//   mkcard::Card card = mkcard::Card::create("/tmp/card.img", 8);  // 8 slots
//   mkcard::RecordingSpec spec;          // 30 frames, 30 fps, 640x480, tone
//   spec.frames = 60;
//   card.writeRecording(1, spec);        // slot 1 = PICT0001
//   card.setLock(1, 0x08);
//
// The image is a sparse file (see ImageFile); the card's size decides the
// recorder volume's geometry, and the table lists `slots` entries (all that
// fit, at most 256, when 0). Every method throws MkcardError on bad arguments
// or failed file access.
#pragma once

#include "mkcard/CardLayout.h"
#include "mkcard/GpsLog.h"
#include "mkcard/ImageFile.h"
#include "mkcard/MediaSource.h"
#include "mkcard/Recording.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mkcard {

// A little above 4 GiB, so every card operation accepts the card: 31 slots.
constexpr uint64_t kDefaultCardSize = (4ull << 30) + (64ull << 20);

struct CardOptions {
    // Card size in bytes (a multiple of 512). 0: the default size, or with
    // `slots` set, the smallest size that holds that many slots.
    uint64_t size = 0;
    // Number of table entries (PICT0001...). 0: all slots that fit, at most 256.
    int slots = 0;
    CardSettings settings;
};

class Card {
public:
    // Creates and formats a new card image (an existing file is replaced).
    static Card create(const std::string& path, const CardOptions& options = {});
    // The same with default settings: `slots` table entries on the smallest
    // card that holds them.
    static Card create(const std::string& path, int slots);
    // Opens a card image made before (the table's entries give the slot count).
    static Card open(const std::string& path);

    const RecorderGeometry& geometry() const { return m_geometry; }
    int slotCount() const { return m_slots; }
    uint64_t tableAddress() const { return m_geometry.tableAddress; }
    // Byte offset of slot n (1-based) on the card.
    uint64_t slotOffset(int slot) const;

    RecordingLayout writeRecording(int slot, const RecordingSpec& spec);
    GpsLogLayout writeGpsLog(int slot, const GpsLogSpec& spec);

    // Lock-map pair of slot n: byte 0 (travels with the entry) and byte 1
    // (protection flags; 0x02 or 0x08 mark a locked recording).
    void setLock(int slot, uint8_t flags, uint8_t byte0 = 0);
    // Zeroes the slot's first sector, as deleting a recording does.
    void zeroHeader(int slot);
    // Changes the entry's status byte ('P' in use, 'D' or 0xE5 deleted, 0 end).
    void setEntryStatus(int slot, uint8_t status);
    // Changes the entry's attribute byte (0x20 recording, 0x10 directory ...).
    void setEntryAttribute(int slot, uint8_t attribute);

    ImageFile& image() { return m_image; }
    // The pictures and sound the recordings are made of: media().frame(size, n)
    // is the exact JPEG data of frame n, toneChunk(...) the exact audio chunk.
    MediaSource& media() { return *m_media; }

private:
    Card(ImageFile image, RecorderGeometry geometry, int slots);
    void checkSlot(int slot) const;

    ImageFile m_image;
    RecorderGeometry m_geometry;
    int m_slots = 0;
    std::unique_ptr<MediaSource> m_media;
};

// The smallest card size (bytes) whose recorder volume holds `slots` slots.
uint64_t cardSizeForSlots(int slots);

}  // namespace mkcard
