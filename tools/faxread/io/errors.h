// The one failure faxread shows the user: every layer throws it, the
// commands catch it and print its text.
#pragma once

#include <stdexcept>

// A failure worth showing the user as it is.
struct FaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
