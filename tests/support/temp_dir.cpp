/*
 * Gives a test its own folder with a random name and deletes it when the object dies. The other
 * methods resolve names relative to that folder and create missing parents when writing. Cleanup
 * first restores permissions from the top down, then removes the tree and ignores errors, since a
 * destructor must not throw.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tw::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/treewarden-test-XXXXXX";
    // mkdtemp() replaces the six X characters in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders a test made unreadable must be opened up again before they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The mode is changed before increment() tries to enter the folder, so its contents are
        // reached too. Links are left out because chmod() follows them and would change a folder
        // outside the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0755);
        }
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

// The mode is set after creation because the umask would otherwise remove bits from it. It applies
// to the last folder only; parents made on the way keep the default.
void TempDir::makeFolder(std::string_view relative, unsigned mode) const {
    const std::string full = *this / relative;
    std::filesystem::create_directories(full);
    ::chmod(full.c_str(), static_cast<mode_t>(mode));
}

void TempDir::writeFile(std::string_view relative, std::string_view content, unsigned mode) const {
    const std::filesystem::path full = *this / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first puts the content on file before the mode changes, so even a new file with mode
    // 0 gets its text.
    out.close();
    ::chmod(full.c_str(), static_cast<mode_t>(mode));
}

// A file that cannot be opened reads as an empty text, just like an empty file.
std::string TempDir::readFile(std::string_view relative) const {
    std::ifstream in(*this / relative, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace tw::test
