// MkcardError: the one error type of the simulator, thrown for bad arguments
// and failed file or encoder work, with a message a user can act on.
#pragma once

#include <stdexcept>

namespace mkcard {

class MkcardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace mkcard
