#include "monitor/start_checks.h"

#include "platform/directory_lookup.h"

namespace tw {

std::optional<std::string> failedStartCheck(const StartRequest& request) {
    if (request.directory.empty()) {
        return "Please enter a Directory Path";
    }
    if (request.sendMail && request.recipients.empty()) {
        return "Please enter recipient addresses for email notification";
    }
    const bool validDirectory = PathExists(request.directory, true);
    if (validDirectory && request.pollSeconds == 0) {
        return "Please set polling duration";
    }
    if (!validDirectory && request.pollSeconds > 0) {
        return "Please enter a valid Parent Directory";
    }
    if (!validDirectory) {
        return "1. Please set polling duration\r\n2. Please enter a valid Parent Directory";
    }
    return std::nullopt;
}

bool PathExists(const std::string& Pathname, bool IsFolder) {
    constexpr unsigned kAnyFile = kReadOnly | kHidden | kSystem | kArchive;  // 39
    return directoryLookup(Pathname, IsFolder ? kAnyFile | kFolder : kAnyFile);
}

}  // namespace tw
