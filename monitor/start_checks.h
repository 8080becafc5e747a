#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/monitor_inputs.h"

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

}  // namespace tw
