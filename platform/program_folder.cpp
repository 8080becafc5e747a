/*
 * Works out the user's data and settings folders and the folder of the running executable, and
 * moves data files out of an old folder into the current one. moveOldDataFiles looks for the named
 * files in both folders, picks the data folder or a new subfolder of it as the target, then moves
 * file by file: by rename, or by copy and unlink across file systems. What happened comes back as
 * lines of text for the user. Folder and file names are joined as they are, so the folders passed
 * in must end with a slash.
 */
#include "platform/program_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/io_error.h"
#include "platform/text.h"

namespace tw {
namespace {

// An unset, empty or relative HOME is passed over for the user database's entry for the real uid.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Those of the data files `names` that `folder` holds, sorted; regular files only.
std::vector<std::string> dataFilesIn(const std::string& folder,
                                     std::span<const std::string> names) {
    std::vector<std::string> found;
    for (const std::string& name : names) {
        struct stat info {};
        // lstat, not stat: a link bearing a data file's name is left out even when it leads to a
        // regular file.
        if (::lstat((folder + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Device and inode see through links and different spellings of one path; a folder that cannot be
// looked up, such as a missing one, equals nothing.
bool sameFolder(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Another file system cannot take a rename: the file is copied whole (or not at all) and
// the old one removed after.
IoResult copyThenRemove(const std::string& from, const std::string& to) {
    const int fd =
        retryOnInterrupt([&] { return ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        return lastIoError("open", from);
    }
    AtomicFileWriter writer(to);
    char buffer[1 << 16];
    IoResult readError;
    for (;;) {
        const auto got = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got < 0) {
            readError = lastIoError("read", from);
        }
        if (got <= 0) {
            break;
        }
        writer.write(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    ::close(fd);
    // Checked before commit, since a failed read ends the loop just as the end of the file does.
    if (!readError.ok()) {
        return readError;
    }
    if (IoResult error = writer.commit(); !error.ok()) {
        return error;
    }
    // Reached only once commit has succeeded, so the old file is never removed before its copy is
    // in place.
    if (::unlink(from.c_str()) != 0) {
        return lastIoError("remove", from);
    }
    return {};
}

IoResult moveFile(const std::string& from, const std::string& to) {
    // rename replaces a file already at `to`; moveOldDataFiles avoids that by choosing a target
    // without data files.
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return {};
    }
    if (errno != EXDEV) {
        return lastIoError("rename", from);
    }
    return copyThenRemove(from, to);
}

// A folder "older-N" inside `dataFolder` that did not exist before, made now.
std::variant<std::string, IoError> newOlderFolder(const std::string& dataFolder) {
    // mkdir is itself the test for a free number, leaving no gap between looking and making: with
    // older-1 and older-2 there, the third try makes older-3.
    for (int number = 1;; ++number) {
        const std::string folder = dataFolder + "older-" + std::to_string(number) + "/";
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        if (errno != EEXIST) {
            return lastIoError("mkdir", folder);
        }
    }
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // Three names a, b, c give "a, b and c"; two give "a and b".
            text += i + 1 == names.size() ? " and " : ", ";
        }
        text += printableName(names[i]);
    }
    return text;
}

// An XDG base folder: the variable when it names an absolute path, else the folder under
// the home folder.
std::string baseFolder(const char* variable, const char* underHome) {
    const char* named = std::getenv(variable);
    return named != nullptr && named[0] == '/' ? std::string(named) : homeFolder() + underHome;
}

}  // namespace

std::string programFolder() {
    return withTrailingSlash(baseFolder("XDG_DATA_HOME", "/.local/share")) + "Treewarden/";
}

std::string settingsFolder() {
    return withTrailingSlash(baseFolder("XDG_CONFIG_HOME", "/.config")) + "Treewarden/";
}

std::string executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : withTrailingSlash(executable.parent_path().string());
}

std::vector<std::string> moveOldDataFiles(const std::string& oldFolder,
                                          const std::string& dataFolder,
                                          std::span<const std::string> names) {
    // Without the second test, one folder under two names would seem to hold both old and current
    // files, and its own files would move into an older-N below it.
    if (oldFolder.empty() || sameFolder(oldFolder, dataFolder)) {
        return {};
    }
    const std::vector<std::string> found = dataFilesIn(oldFolder, names);
    if (found.empty()) {
        return {};
    }
    std::vector<std::string> lines;
    std::string target = dataFolder;
    // A single data file here sends the whole old set to older-N, so the two sets never mix.
    if (!dataFilesIn(dataFolder, names).empty()) {
        auto older = newOlderFolder(dataFolder);
        if (auto* error = std::get_if<IoError>(&older)) {
            return {"the data files in " + printableName(oldFolder) +
                    " (from an older version) stay there: " + error->describe()};
        }
        target = std::get<std::string>(older);
        lines.push_back(printableName(dataFolder) +
                        " holds data files already, which stay as they are; those found in " +
                        printableName(oldFolder) + " (from an older version) go to " +
                        printableName(target));
    }
    std::vector<std::string> moved;
    for (const std::string& name : found) {
        // A failure gets its own line and the loop goes on to the remaining files.
        if (IoResult error = moveFile(oldFolder + name, target + name); !error.ok()) {
            lines.push_back("could not move " + printableName(name) + " from " +
                            printableName(oldFolder) + ", it stays there: " + error->describe());
        } else {
            moved.push_back(name);
        }
    }
    if (!moved.empty()) {
        // The summary goes ahead of the failures but after the line explaining older-N, which is
        // there exactly when target differs from dataFolder: index 0 or 1.
        lines.insert(
            lines.begin() + (target == dataFolder ? 0 : 1),
            "moved " + joinedNames(moved) + " from " + printableName(oldFolder) + " to " +
                printableName(target) +
                (target == dataFolder ? ", where Treewarden keeps its data files now" : ""));
    }
    return lines;
}

}  // namespace tw
