/*
 * Keeps a data folder to one process at a time through a write lock on a file inside it.
 * takeDataFolder makes the folder, takes the lock and only then moves old data files in, so that
 * two programs starting together do not both move them. The lock lasts as long as the descriptor
 * that DataFolderLock owns. A refused taker reads the holder's process id from the lock file and
 * its command line from /proc, and LockRefusal puts both into words.
 */
#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/own_folder.h"
#include "platform/program_folder.h"

namespace tw {
namespace {

constexpr const char* kLockFileName = ".treewarden-lock";

// The program and its command of a running process, from its command line:
// "treewarden-cli watch" for "/usr/bin/treewarden-cli watch --dir /x".
std::string commandOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[512];
    const auto got = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
    ::close(fd);
    const std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    std::string program = text.substr(0, text.find('\0'));
    // Without a slash rfind gives npos, and npos + 1 is 0, so a bare name is kept whole.
    program = program.substr(program.rfind('/') + 1);
    if (program.empty()) {
        return {};
    }
    const std::size_t next = text.find('\0');
    // Arguments in cmdline end with a NUL. When the 512-byte read cut the second one short, the
    // count comes out huge and substr stops at the end of the text.
    const std::string argument = next == std::string::npos
                                     ? ""
                                     : text.substr(next + 1, text.find('\0', next + 1) - next - 1);
    // An option is no command: "treewarden-cli --dir /x" gives just "treewarden-cli".
    if (!argument.empty() && argument.front() != '-') {
        program += " " + argument;
    }
    return printableName(program);
}

pid_t pidInFile(int fd) {
    char text[32] = {};
    const auto got = retryOnInterrupt([&] { return ::pread(fd, text, sizeof text - 1, 0); });
    pid_t pid = 0;
    if (got > 0) {
        std::from_chars(text, text + got, pid);
    }
    return pid > 0 ? pid : 0;
}

// Whoever holds the lock writes its process id right after taking it: a moment's wait
// covers the gap.
pid_t holderOf(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Signal 0 sends nothing and only tests that the process exists, so an id left by a holder
        // that has ended is passed over. The 20 tries wait about 100 ms in all.
        if (const pid_t pid = pidInFile(fd); pid > 0 && ::kill(pid, 0) == 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Start and length stay 0, which covers the file to its end however it grows; l_pid must also be 0
// for F_OFD_SETLK.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

std::string LockRefusal::holderText() const {
    if (holder == 0) {
        return "another process";
    }
    const std::string process = "(process " + std::to_string(holder) + ")";
    if (holderCommand == "treewarden") {
        return "the Treewarden window " + process;
    }
    // Without a command the brackets come off: "(process 42)" becomes "process 42".
    return holderCommand.empty() ? process.substr(1, process.size() - 2)
                                 : holderCommand + " " + process;
}

std::string LockRefusal::describe(const std::string& folder) const {
    if (!notOwn.empty()) {
        return notOwn;
    }
    if (!error.ok()) {
        return "cannot use the data folder " + printableName(folder) + ": " + error->describe();
    }
    return holderText() + " is using the data folder " + printableName(folder) +
           " (its snapshot and report)";
}

std::variant<DataFolderLock, LockRefusal> DataFolderLock::take(const std::string& folder) {
    OwnFolder own = openOwnFolder(folder, "the data folder");
    if (!own.usable()) {
        LockRefusal refusal;
        refusal.error = std::move(own.error);
        refusal.notOwn = std::move(own.refusal);
        return refusal;
    }
    // In the folder just checked, whatever its name leads to now.
    const std::string path = folder + kLockFileName;
    const int fd = retryOnInterrupt([&] {
        // Opened for reading and writing: a write lock needs a writable descriptor, and holderOf
        // reads through the same one.
        return ::openat(own.folder.get(), kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    });
    if (fd < 0) {
        return LockRefusal{0, {}, lastIoError("open", path)};
    }
    struct flock lock = wholeFile(F_WRLCK);
    // Fails at once instead of waiting. The lock belongs to this open file, not to the process, so
    // a second take in the same process is refused too.
    if (retryOnInterrupt([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
        LockRefusal refusal;
        if (errno == EAGAIN || errno == EACCES) {
            refusal.holder = holderOf(fd);
            refusal.holderCommand = refusal.holder > 0 ? commandOf(refusal.holder) : "";
        } else {
            refusal.error = lastIoError("lock", path);
        }
        ::close(fd);
        return refusal;
    }
    // The holder's id, for a refused taker to name; a failure only leaves it unnamed.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return DataFolderLock(fd);
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // drops the lock
    }
}

// The source is left with -1, so its destructor closes nothing and the lock is kept.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::variant<DataFolderLock, LockRefusal> takeDataFolder(
    const std::string& folder, const std::string& oldFolder, std::span<const std::string> names,
    const std::function<void(const std::string&)>& tell) {
    if (IoResult error = makePrivateFolder(folder); !error.ok()) {
        return LockRefusal{0, {}, std::move(error)};
    }
    auto taken = DataFolderLock::take(folder);
    if (std::holds_alternative<DataFolderLock>(taken)) {
        for (const std::string& line : moveOldDataFiles(oldFolder, folder, names)) {
            tell(line);
        }
    }
    return taken;
}

}  // namespace tw
