// Helpers of the card-preparation tests: sparse card images registered in a
// catalogue on a fake system tree, independent tools (fsck.fat, mtools,
// md5sum) run with an argument vector, and digests of byte ranges read in
// pieces (never a whole image in memory).
#pragma once

#include "cardprep/CDiskSystem.h"
#include "support/CardPrepPrinting.h"
#include "storage/StorageTestSupport.h"
#include "storage/platform/DeviceCatalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cardprep_test {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kFourGiBSectors = 8388608;

// Creates (or replaces) a sparse file of `bytes` bytes with truncate.
void MakeSparseImage(const std::string& path, uint64_t bytes);

// Bytes the file takes on disk.
uint64_t AllocatedBytes(const std::string& path);

// MD5 of `length` bytes at `offset`, read in 1 MiB pieces.
std::string Md5OfRange(const std::string& path, uint64_t offset, uint64_t length);

struct ToolRun {
    bool found = false;
    int exitCode = -1;
    std::string output;
};

// Copies `length` bytes at `offset` of `from` into a new sparse file `to`,
// in 1 MiB pieces, leaving all-zero pieces as holes.
void CopyRange(const std::string& from, uint64_t offset, uint64_t length, const std::string& to);

// Runs a tool of the system (searched in $PATH) with these arguments.
ToolRun RunTool(const std::string& tool, const std::vector<std::string>& arguments);

// A scratch folder, a fake system tree with its catalogue, and a card image
// path in the folder.
class CardPrepTest : public testing::Test {
protected:
    // Makes the image (sparse, `bytes` long) and registers it.
    void MakeImage(uint64_t bytes);
    CardPrepOptions Options() const;

    storage_test::ScratchDir dir;
    storage_test::FakeSystem system{dir.path() / "system"};
    DeviceCatalogue catalogue{system.Paths()};
    std::string image = dir.File("card.img");
    int utcOffset = 3;
};

}  // namespace cardprep_test
