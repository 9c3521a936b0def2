// CardContents: what a card (or a card image) holds before a format
// overwrites it, so that the question before a format can say what will be
// destroyed and a file that is no card image is not formatted by mistake.
//
//   recorder card  the PC volume carries the recorder's label and the
//                  recorder volume can be located at byte 128 MiB
//                  (RecorderVolume.h), as the card listing counts them; a
//                  format cut short, which writes the label last, leaves a
//                  PC FAT volume
//   PC FAT volume  sector 0 is a FAT12, FAT16 or FAT32 boot sector, or a
//                  partition table whose first partition starts with one
//                  (a card formatted by a PC, a camera or this program)
//   blank          nothing but zero bytes: all the data of an image file
//                  (its holes are skipped, so a sparse image costs
//                  nothing), the first MiB of a block device
//   unknown data   anything else (an archive, a photo, a disk image of
//                  another kind ...)
// The recorder card is recognised first: its PC volume is a FAT volume too.
#pragma once

#include "storage/CStoReader.h"

#include <cstdint>
#include <string>

enum class CardContents { kRecorderCard, kPcFatVolume, kBlank, kUnknownData };

// "recorder card", "PC FAT volume", "blank" or "unknown data".
const char* CardContentsName(CardContents contents);

// What the card open in `device` holds; it is `bytes` long. `imagePath` is
// the path of an image file (its data and holes are looked up through it,
// whatever its length), empty for a block device. Sectors that cannot be
// read count as unknown data.
CardContents ClassifyCardContents(CStoReader& device, uint64_t bytes, const std::string& imagePath);
