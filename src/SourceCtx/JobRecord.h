// JobRecord: one request of a card job, as the Backup dialog fills the main
// window's job buffer: a run of consecutive recordings of the job's list and
// where its output goes.
//
// Byte image (624 bytes, little-endian), used wherever a record is stored or
// handed over as bytes:
//     0  int32  first slot: the recording-table position of the first
//               recording named (read by repair, delete and unlock)
//     4  int32  list position of that recording (not read by the jobs)
//     8  int32  skip: list entries to pass over before the first one named
//    12  int32  count: consecutive recordings from there
//    16  254 UTF-16 code units: output base path (folder + name), zero-ended
//   524  100 bytes: 8-bit name, zero-ended (read only by the KML export)
//
// The backup and the delete count `skip` and `count` down in place while
// they walk the list, so a record array is used for one job only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
