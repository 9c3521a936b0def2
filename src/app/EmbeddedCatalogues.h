// The string catalogue files resources/strings/<LANGID>.txt, built into the
// program (the build generates the definition from the files).
#pragma once

#include <span>

#include "app/StringCatalogue.h"

// Every catalogue file, ordered by LANGID.
std::span<const CatalogueFile> EmbeddedCatalogueFiles();
