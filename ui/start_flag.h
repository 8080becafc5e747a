#pragma once

#include <string>

#include "platform/io_error.h"

namespace tw {

// What the start flag file "TWini.txt" says when the window's start of monitoring reads it.
// Only the window has it: an explicit command of treewarden-cli always runs.
struct StartFlag {
    enum class State {
        Allows,      // its first line is "1"
        Lost,        // missing or empty: it lost the "1" the program wrote, so it allows and
                     // is to be written anew
        HoldsBack,   // anything else holds monitoring back, silently
        Unreadable,  // it cannot be read: monitoring is held back, and `error` says why
    };
    State state = State::Allows;
    IoResult error;

    bool allows() const { return state == State::Allows || state == State::Lost; }
};

StartFlag readStartFlag(const std::string& path);

// Writes the file anew with its one line "1", the only value the program ever writes.
IoResult writeStartFlag(const std::string& path);

}  // namespace tw
