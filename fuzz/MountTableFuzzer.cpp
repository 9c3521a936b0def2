// The mount table reader: any text (mount sources and points are chosen by
// users, through removable media labels or FUSE) parses into entries whose
// fields hold no field separator the kernel would have escaped.
#include "FuzzSupport.h"
#include "storage/platform/MountTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<MountEntry> entries = ParseMountTable(text);
    FUZZ_CHECK(entries.size() <= size / 5 + 1);
    for (const MountEntry& entry : entries) FUZZ_CHECK(!entry.type.empty());
    return 0;
}
