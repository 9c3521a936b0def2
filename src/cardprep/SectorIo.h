// SectorIo: positioned transfers on a CStoReader, the form in which the card
// preparation reads and writes a card. Each call positions the reader and
// transfers exactly the given bytes; false when the bytes do not lie wholly
// inside the card (so that a write never grows an image file) or when the
// positioning or the transfer fails. After a false return the reader's
// LastError() is the errno of this transfer's failed call, 0 when the bytes
// were refused before any call (never an earlier transfer's error).
#pragma once

#include "storage/CStoReader.h"

#include <cstdint>
#include <span>

bool ReadAt(CStoReader& device, uint64_t offset, std::span<uint8_t> bytes);
bool WriteAt(CStoReader& device, uint64_t offset, std::span<const uint8_t> bytes);
