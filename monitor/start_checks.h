#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

// What a start of monitoring checks, as the settings window (or the command line) gives it.
struct StartRequest {
    std::string directory;   // trimmed of blanks
    bool sendMail = false;   // notification mail enabled
    std::string recipients;  // untrimmed: a text of only blanks passes
    std::int32_t pollSeconds = 0;
};

// The message of the first check that fails, in their order, or nothing when all pass.
std::optional<std::string> failedStartCheck(const StartRequest& request);

// True when `Pathname` names an existing entry: any file, and with `IsFolder` also a folder.
bool PathExists(const std::string& Pathname, bool IsFolder);

}  // namespace tw
