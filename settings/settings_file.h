#pragma once

#include <string>

#include "platform/own_folder.h"

namespace tw {

// The settings file as its bytes, read without ever waiting: only a regular file (or a link
// to one) is read, and only one of this user's (or as `owners` says) that others may not
// write in. A FIFO, a folder, a device, a file that is another's or open to writing by
// others, or a file that cannot be opened gives a problem in plain words instead; a missing
// file (or folder above it) reads as empty.
struct SettingsFileText {
    std::string bytes;
    std::string problem;  // empty when the file could be used
};
SettingsFileText readSettingsFile(const std::string& path, Owners owners = Owners::User);

}  // namespace tw
