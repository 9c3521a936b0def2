// Test output of the card preparation's codes by name ("kCardTooSmall")
// rather than as the bytes of an unknown type.
#pragma once

#include "cardprep/CDiskSystem.h"

#include <array>
#include <ostream>

// gtest finds this function by argument-dependent lookup, so it must stay in the namespace of
// CardPrepCode. The names are picked by numeric value and have to follow the order of the enum:
// value 2 prints "kCardTooSmall (2)".
inline void PrintTo(CardPrepCode code, std::ostream* out) {
    static constexpr std::array kNames{"kDone",
                                       "kFailed",
                                       "kCardTooSmall",
                                       "kNoPrivilege",
                                       "kPasswordWrong",
                                       "kOldPasswordMissing",
                                       "kOldPasswordWrong",
                                       "kWriteFailed",
                                       "kNotFirmwareImage",
                                       "kOutOfMemory",
                                       "kNotRecorderFormat",
                                       "kNotACardImage"};
    // A negative value would turn into a huge index, so the size check covers it too.
    const auto index = static_cast<size_t>(code);
    *out << (index < kNames.size() ? kNames[index] : "CardPrepCode?") << " (" << index << ")";
}
