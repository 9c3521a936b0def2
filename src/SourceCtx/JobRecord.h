// JobRecord: one request of a card job, as the Backup dialog fills the main
// window's job buffer: the recordings it names and where its output goes.
//
// The recordings. A record carries, beside its byte image, the recordings
// it names (`recordings`), each by its identity taken from the player's
// list the user chose from: on a card its place in the recording table
// (the card reader's entry number, which is also its lock-map pair) and its
// table name; for files the file's full path; for both the start time the
// recording had when it was chosen. The jobs find each recording again by
// that identity, whatever its place in the table or in any list (a group
// may wrap around the end of the table, a later drive may reuse an earlier
// group number, groups may interleave), and check before they write that it
// still is that recording (name and start time): a source that changed under
// the job makes the job refuse, and nothing is written. Backups and KML
// files take the recordings in the order given.
//
// Byte image (624 bytes, little-endian), used wherever a record is stored or
// handed over as bytes:
//     0  int32  first slot: the table place of the first recording named
//     4  int32  list position of that recording in the player's list
//     8  int32  skip: the same list position
//    12  int32  count: the number of recordings named
//    16  254 UTF-16 code units: output base path (folder + name), zero-ended
//   524  100 bytes: 8-bit name, zero-ended (read only by the KML export)
// The four numbers describe the record for traces and readers of the byte
// image; the jobs work on `recordings` alone and leave the record unchanged.
#pragma once

#include "container/KVRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One recording a job record names.
struct JobRecording {
    int slot = 0;      // card: the recording's table place (the card reader's entry number)
    std::string path;  // card: the table name ("PICT0007"); files: the full path
    RecordTime start;  // the start time it had when it was chosen

    bool operator==(const JobRecording&) const = default;
};

struct JobRecord {
    static constexpr size_t kSize = 624;
    static constexpr size_t kPathUnits = 254;
    static constexpr size_t kNameBytes = 100;
    static constexpr size_t kPathOffset = 16;
    static constexpr size_t kNameOffset = kPathOffset + 2 * kPathUnits;  // 524

    int32_t firstSlot = 0;
    int32_t listPosition = 0;
    int32_t skip = 0;
    int32_t count = 0;
    std::array<char16_t, kPathUnits> path{};
    std::array<char, kNameBytes> name{};
    std::vector<JobRecording> recordings;  // not part of the byte image

    // The byte image alone: a decoded record names no recording.
    static JobRecord Decode(std::span<const uint8_t, kSize> bytes);
    std::array<uint8_t, kSize> Encode() const;

    // The base path as UTF-8 (up to the first zero unit); invalid UTF-16
    // becomes U+FFFD.
    std::string Path() const;
    // Stores a UTF-8 path; false (record unchanged) when it is not valid
    // UTF-8 or needs more than 253 UTF-16 units.
    bool SetPath(std::string_view utf8);

    // The 8-bit name up to its first zero byte.
    std::string Name() const;
    // False (record unchanged) when the name has more than 99 bytes.
    bool SetName(std::string_view text);
};
