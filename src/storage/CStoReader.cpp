/*
 * Checks a seek target against the device size before passing it on; an unknown size refuses the
 * seek too.
 */
#include "storage/CStoReader.h"

#include <climits>

CStoReader::CStoReader(const DeviceCatalogue& catalogue) : device_(RawTraceStyle::kCStoReader, catalogue) {}

bool CStoReader::SetDevicePointer64(uint64_t offset) {
    std::optional<uint64_t> size = device_.SizeBytes();
    if (!size || offset > *size || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
    return device_.SetDevicePointer64(offset);
}
