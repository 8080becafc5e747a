#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/monitor_inputs.h"
#include "platform/data_file_names.h"
#include "platform/io_error.h"

namespace tw {

// The checks of the start of monitoring that can fail, in their order.
enum class StartCheck {
    NoDirectory,
    NoRecipients,                 // mail is on
    NoPeriod,                     // the directory is there
    InvalidDirectory,             // there is a period
    NoPeriodAndInvalidDirectory,  // one message of two lines
    // Once those pass: the snapshot file names the directory on its first line, which a path
    // holding CR or LF would break at every cycle.
    DirectoryWithLineBreak,
};

// The first check of the start of monitoring that fails, or nothing when all pass.
std::optional<StartCheck> failingStartCheck(const MonitorInputs& inputs);

// Its message, in the window's words.
std::string_view startCheckMessage(StartCheck check);

// The message of the first check that fails, or nothing when all pass.
std::optional<std::string> failedStartCheck(const MonitorInputs& inputs);

// True when `Pathname` names an existing entry: any file, and with `IsFolder` also a folder.
bool PathExists(const std::string& Pathname, bool IsFolder);

// What the start flag file says when the start of monitoring reads it.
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
