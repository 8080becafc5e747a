#include "platform/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tw {
namespace {

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string userDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/share";
    }
    return withTrailingSlash(base) + "Treewarden/";
}

}  // namespace

std::string programFolderFor(const std::string& executableFolder) {
    if (!executableFolder.empty() && ::access(executableFolder.c_str(), W_OK | X_OK) == 0) {
        return withTrailingSlash(executableFolder);
    }
    const std::string folder = userDataFolder();
    std::error_code ignored;  // a folder that cannot be made shows up when a file is written
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::string programFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return programFolderFor(error ? std::string() : executable.parent_path().string());
}

}  // namespace tw
