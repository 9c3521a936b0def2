// Where the tool's commands write: the output folder a user names, and the
// question before an existing file is replaced.
#pragma once

#include <optional>
#include <string>
#include <vector>

// `given` as an absolute path, the folder made when it is missing; no value
// (the failure reported) when it cannot be used.
std::optional<std::string> OutputFolder(const std::string& given);

// kExitOk when none of `files` exists, or the user agreed to replace those
// that do (at once with `assumeYes`, --yes); otherwise kExitNotConfirmed,
// reported (nothing is written then).
int MayReplace(const std::vector<std::string>& files, bool assumeYes);
inline int MayReplace(const std::string& file, bool assumeYes) {
    return MayReplace(std::vector<std::string>{file}, assumeYes);
}
