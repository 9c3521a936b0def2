// Where the tool's commands write: the output folder a user names, and the
// question before an existing file is replaced.
#pragma once

#include <optional>
#include <string>

// `given` as an absolute path, the folder made when it is missing; no value
// (the failure reported) when it cannot be used.
std::optional<std::string> OutputFolder(const std::string& given);

// kExitOk when `file` does not exist, or the user agreed to replace it
// (at once with `assumeYes`, --yes); otherwise kExitNotConfirmed, reported.
int MayReplace(const std::string& file, bool assumeYes);
