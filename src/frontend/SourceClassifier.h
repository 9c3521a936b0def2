// SourceClassifier: what the names of a SOURCE are — a card reader's block
// device, a card image file, a folder of AVI files, or AVI files.
//
//   - one name that is neither a folder nor named "*.avi" (any letter case)
//     is a card: a regular file is a card image, registered in the device
//     catalogue (DeviceCatalogue::RegisterImage) so that it has a disk
//     number like a card reader; anything else must be a removable disk the
//     catalogue resolves;
//   - otherwise the names are AVI files, or one folder (given a trailing
//     '/'); a folder among several names, a name that is not "*.avi" among
//     files, and a name that does not exist are refused with the name.
// Classifying looks at file metadata only (stat, the catalogue's sysfs
// view); it never opens a card, so it may run on any thread.
#pragma once

#include "frontend/EngineResults.h"
#include "storage/platform/DeviceCatalogue.h"

#include <optional>
#include <string>
#include <vector>

struct SourceClass {
    SourceKind kind = SourceKind::kNone;  // kNone: refused, `refusal` says why
    std::optional<CardDevice> card;       // kCardDevice, kCardImage
    std::vector<std::string> paths;       // kFolder (one, ending in '/'), kAviFiles
    OpenResult refusal;                   // status, name and detail when refused; its kind
                                          // says what the names were taken for
};

SourceClass ClassifySource(const std::vector<std::string>& names, DeviceCatalogue& catalogue);

// The card named `path` (a card image is registered); refused like
// ClassifySource when it is none.
SourceClass IdentifyCard(const std::string& path, DeviceCatalogue& catalogue);

// True when `name` names AVI files or a folder rather than a card.
bool NamesFileSource(const std::string& name);
