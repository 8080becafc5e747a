#include "platform/own_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

// The user's name for `uid`, or empty when the user database does not know it.
std::string userName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        entry.pw_name == nullptr) {
        return {};
    }
    return entry.pw_name;
}

std::string permissions(mode_t mode) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
    return text.data();
}

// `first` and `second`, with `separator` between them when both are there.
std::string joined(const std::string& first, const std::string& second,
                   std::string_view separator) {
    if (first.empty() || second.empty()) {
        return first + second;
    }
    return first + std::string(separator) + second;
}

// The command that gives `shown` to the owner it must have.
std::string chownFix(const std::string& shown, uid_t user, Owners owners) {
    const std::string sudo = user != 0 ? "sudo " : "";
    if (owners == Owners::UserOrRoot) {
        return sudo + "chown root " + shown;
    }
    const std::string name = userName(user);
    return sudo + "chown " + (name.empty() ? std::to_string(user) : name) + " " + shown;
}

// The command that leaves writing in `shown` to its owner alone, once `chownFix` has run
// when it `belongsToAnother`.
std::string chmodFix(const struct stat& info, const std::string& shown, uid_t user, Owners owners,
                     bool belongsToAnother) {
    if (owners == Owners::UserOrRoot) {
        // Made root's, or left root's: only root can change it then.
        const bool sudo = user != 0 && (belongsToAnother || info.st_uid == 0);
        return std::string(sudo ? "sudo " : "") + "chmod go-w " + shown;
    }
    return (S_ISDIR(info.st_mode) ? "chmod 700 " : "chmod 600 ") + shown;
}

}  // namespace

std::string userText(uid_t uid) {
    const std::string name = userName(uid);
    return "uid " + std::to_string(uid) + (name.empty() ? "" : " (" + name + ")");
}

IoResult makePrivateFolder(const std::string& folder, mode_t mode) {
    std::string path;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t slash = folder.find('/', at + 1);
        path = folder.substr(0, slash);
        at = slash;
        if (path.empty() || path == "/" || path.back() == '/') {
            continue;
        }
        if (::mkdir(path.c_str(), mode) == 0) {
            continue;
        }
        if (errno != EEXIST) {
            return lastIoError("mkdir", path);
        }
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return lastIoError("stat", path);
        }
        if (!S_ISDIR(info.st_mode)) {
            return IoError{"mkdir", path, ENOTDIR};
        }
    }
    return {};
}

std::string ownershipRefusal(const struct stat& info, const std::string& path,
                             std::string_view role, uid_t user, Owners owners) {
    const bool rootToo = owners == Owners::UserOrRoot;
    const bool anothers = info.st_uid != user && !(rootToo && info.st_uid == 0);
    // The sticky bit does not help: others could still put files in.
    const bool writable = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!anothers && !writable) {
        return {};
    }
    const std::string shown = printableName(path);
    const std::string why = joined(
        anothers ? "belongs to " + userText(info.st_uid) : "",
        writable ? "is writable by others (permissions " + permissions(info.st_mode) + ")" : "",
        " and ");
    const std::string fix =
        joined(anothers ? chownFix(shown, user, owners) : "",
               writable ? chmodFix(info, shown, user, owners, anothers) : "", " && ");
    const bool asRoot = user == 0;  // root's own is the same either way
    return std::string(role) + " " + shown + " " + why + "; it must be " +
           (rootToo && !asRoot ? "yours or root's and writable by its owner alone: "
                               : "yours and writable by you alone: ") +
           fix;
}

OwnFolder openOwnFolder(const std::string& path, std::string_view role, Owners owners) {
    const std::string name = withoutTrailingSlashes(path);
    OwnFolder opened;
    // A link in the folder's place is followed (a settings folder kept with the user's other
    // dotfiles): what is checked, and then used, is the folder behind the descriptor.
    FileDescriptor folder(
        retryOnInterrupt([&] { return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!folder.valid()) {
        opened.error = lastIoError("open", name);
        return opened;
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
        opened.error = lastIoError("stat", name);
        return opened;
    }
    opened.refusal = ownershipRefusal(info, name, role, ::geteuid(), owners);
    if (opened.refusal.empty()) {
        opened.folder = std::move(folder);
    }
    return opened;
}

}  // namespace tw
