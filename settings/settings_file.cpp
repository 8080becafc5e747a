#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/io_error.h"
#include "platform/own_folder.h"

namespace tw {
namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a device";
}

// The file could not be opened or read: the system's words for `errorNumber`.
std::string unreadable(const std::string& path, int errorNumber) {
    return "The settings file " + path + " cannot be read: " + std::strerror(errorNumber) + ".";
}

}  // namespace

SettingsFileText readSettingsFile(const std::string& path, Owners owners) {
    SettingsFileText text;
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise, before fstat could tell.
    const FileDescriptor file(retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (!file.valid()) {
        // Missing, or a folder above it missing or a file: no settings yet, and saving says
        // why it cannot.
        if (errno != ENOENT && errno != ENOTDIR) {
            text.problem = unreadable(path, errno);
        }
        return text;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        text.problem = unreadable(path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        text.problem = "The settings file " + path + " is " + kindOf(info.st_mode) +
                       ", not a regular file, so the settings cannot be read from it. Remove "
                       "it (the settings then start empty) or put the settings file in its "
                       "place.";
    } else if (const std::string refusal =
                   ownershipRefusal(info, path, "The settings file", ::geteuid(), owners);
               !refusal.empty()) {
        text.problem = refusal;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got =
                retryOnInterrupt([&] { return ::read(file.get(), buffer, sizeof buffer); });
            if (got <= 0) {
                if (got < 0) {
                    text.problem = unreadable(path, errno);
                }
                break;
            }
            text.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (!text.problem.empty()) {
        text.bytes.clear();
    }
    return text;
}

}  // namespace tw
