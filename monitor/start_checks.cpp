#include "monitor/start_checks.h"

#include "monitor/scan/tracked_names.h"
#include "platform/directory_lookup.h"

namespace tw {

std::optional<StartCheck> failingStartCheck(const MonitorInputs& inputs) {
    if (inputs.ParentDir.empty()) {
        return StartCheck::NoDirectory;
    }
    if (inputs.sendMail && inputs.recipients.empty()) {
        return StartCheck::NoRecipients;
    }
    const bool validDirectory = PathExists(inputs.ParentDir, true);
    const bool noPeriod = inputs.period.count() == 0;
    if (validDirectory && noPeriod) {
        return StartCheck::NoPeriod;
    }
    if (!validDirectory && !noPeriod) {
        return StartCheck::InvalidDirectory;
    }
    if (!validDirectory) {
        return StartCheck::NoPeriodAndInvalidDirectory;
    }
    if (holdsLineBreak(inputs.ParentDir)) {
        return StartCheck::DirectoryWithLineBreak;
    }
    return std::nullopt;
}

std::string_view startCheckMessage(StartCheck check) {
    switch (check) {
        case StartCheck::NoDirectory:
            return "Please enter a Directory Path";
        case StartCheck::NoRecipients:
            return "Please enter recipient addresses for email notification";
        case StartCheck::NoPeriod:
            return "Please set polling duration";
        case StartCheck::InvalidDirectory:
            return "Please enter a valid Parent Directory";
        case StartCheck::DirectoryWithLineBreak:
            return "Please enter a Parent Directory whose path holds no line break";
        case StartCheck::NoPeriodAndInvalidDirectory:
            break;
    }
    return "1. Please set polling duration\r\n2. Please enter a valid Parent Directory";
}

std::optional<std::string> failedStartCheck(const MonitorInputs& inputs) {
    if (const auto failing = failingStartCheck(inputs)) {
        return std::string(startCheckMessage(*failing));
    }
    return std::nullopt;
}

bool PathExists(const std::string& Pathname, bool IsFolder) {
    constexpr unsigned kAnyFile = kReadOnly | kHidden | kSystem | kArchive;  // 39
    return directoryLookup(Pathname, IsFolder ? kAnyFile | kFolder : kAnyFile);
}

}  // namespace tw
