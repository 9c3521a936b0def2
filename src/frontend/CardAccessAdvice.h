// What the user is told when a card may not be opened for lack of rights
// (the "No Privilege" message, 357): which of the ways to get access applies
// to this card and this user, in the current language, with the commands an
// administrator types. Shared by the windows (through MessageText, see
// ResultMessages.h) and the command-line tool.
//
// The advice for a card reader's device (CardAccess.h has the facts):
//   480 "Your user account has no right to read and write %c.", then
//   - 483 (log in again) when the group database names the user in the
//     device's group but this session started before;
//   - 484 (take the card out and put it in again) when the udev rule is
//     installed, else 481 and the commands that install the rule the
//     program ships, when the program finds it;
//   - 482 and "sudo usermod -aG GROUP USER" when the device's group may read
//     and write it and a new login of the user would not hold it (never for
//     the group root).
// For a card image file: 485 (the file's rights, or a copy of one's own).
// Nothing for an empty path.
#pragma once

#include "storage/platform/CardAccess.h"

#include <string>

std::string CardAccessAdvice(const std::string& cardPath, const CardAccessFacts& access);

// The advice for `cardPath` as the running program finds it.
std::string CardAccessAdvice(const std::string& cardPath);
