#include "monitor/scan/scan_errors.h"

namespace tw {

FolderFailure whenFolderCannotBeOpened(bool isRoot, int errorNumber) {
    if (isRoot) {
        return FolderFailure::FailsTheScan;
    }
    switch (errorNumber) {
        case ENOENT:   // gone since its parent was listed
        case ENOTDIR:  // a file in its place
        case ELOOP:    // a link in its place, which is never followed
            return FolderFailure::TreeChanged;
        default:
            return FolderFailure::PassedOver;
    }
}

bool entryIsGone(int errorNumber) {
    return errorNumber == ENOENT;
}

void FolderFailures::notOpened(bool isRoot, IoError error) {
    switch (whenFolderCannotBeOpened(isRoot, error.errorNumber)) {
        case FolderFailure::FailsTheScan:
            lines.push_back(
                {Severity::Error, "cannot read the monitored folder: " + error.describe()});
            rootError = std::move(error);
            return;
        case FolderFailure::TreeChanged:
            treeChanged = std::move(error);  // said once, when the tree is read again
            return;
        case FolderFailure::PassedOver:
            lines.push_back({Severity::Warning,
                             "passed over a folder that cannot be read: " + error.describe()});
            unreadable.push_back(std::move(error));
            return;
    }
}

void FolderFailures::partlyRead(const std::string& path, const IoError& error) {
    lines.push_back({Severity::Warning, "could not read all of a folder: " + error.describe()});
    unreadable.push_back(IoError{error.operation, path, error.errorNumber});
}

}  // namespace tw
