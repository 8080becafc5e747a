/*
 * Gets the mail password from the first line of a file and finds the file systemd may have put it
 * in. readPasswordFile opens first and then checks and reads through the same descriptor, so the
 * file checked is the file read even if the path is replaced meanwhile. Each refusal comes back as
 * a Failed answer whose detail names the file and the reason.
 */
#include "notify/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/file_descriptor.h"

namespace tw {
namespace {

// A password is a line; anything much longer is not one.
constexpr std::size_t kLongestPassword = 4096;

PasswordAnswer failed(std::string detail) {
    PasswordAnswer answer;
    answer.kind = PasswordAnswer::Kind::Failed;
    answer.detail = std::move(detail);
    return answer;
}

std::string octal(mode_t mode) {
    // The mask drops the file type bits: 0100644 is shown as "0644".
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
    return text.data();
}

}  // namespace

PasswordAnswer readPasswordFile(const std::string& path, PasswordFileKind kind) {
    const std::string named = "the password file \"" + printableName(path) + "\"";
    // O_NONBLOCK: a FIFO put in its place must not hold the mail; it is refused below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return failed(named + " cannot be opened: " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return failed(named + " cannot be read: " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return failed(named + " is not a regular file");
    }
    constexpr mode_t kOthers = S_IRWXG | S_IRWXO;
    // One bit for group or others is enough to refuse: 0640 leaves 0040.
    if (kind == PasswordFileKind::Named && (info.st_mode & kOthers) != 0) {
        return failed(named + " is open to others (permissions " + octal(info.st_mode) +
                      "); it must be readable by its owner only: chmod 600 " + printableName(path));
    }

    // One byte more than allowed, to tell a password of just the longest length from one that is
    // longer.
    std::string content(kLongestPassword + 1, '\0');
    std::size_t filled = 0;
    // A read may bring less than asked, so it goes on until the end of the file or a full buffer.
    while (filled < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            std::fill(content.begin(), content.end(), '\0');
            return failed(named + " cannot be read: " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Without a line feed find gives npos, and the bytes read set the end; the zeros behind them
    // do not count. "abc" with CR LF gives 4, then 3 without the CR.
    std::size_t end = std::min(content.find('\n'), filled);
    if (end > 0 && content[end - 1] == '\r') {
        --end;
    }
    PasswordAnswer answer;
    if (end > kLongestPassword) {
        answer = failed(named + " holds no password on its first line (it is too long)");
    } else if (end == 0) {
        answer = failed(named + " holds no password");
    } else {
        answer.kind = PasswordAnswer::Kind::Found;
        answer.password.assign(content, 0, end);
    }
    std::fill(content.begin(), content.end(), '\0');
    return answer;
}

std::string credentialPasswordFile(const char* credentialsDirectory) {
    if (credentialsDirectory == nullptr || *credentialsDirectory == '\0') {
        return {};
    }
    std::string path = credentialsDirectory;
    if (path.back() != '/') {
        path += '/';
    }
    path += kPasswordCredential;
    struct stat info {};
    // Only tells whether something is there; readPasswordFile does the checks.
    return ::stat(path.c_str(), &info) == 0 ? path : std::string();
}

}  // namespace tw
