#include "monitor/precise/precise_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/io_error.h"

namespace tw {
namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 17;
// Files of one size mostly differ early: the first read is short, so that telling them
// apart costs little.
constexpr std::size_t kFirstChunkSize = std::size_t{1} << 12;
// A link's target is at most PATH_MAX bytes; a size beyond that is no link to read.
constexpr std::uint64_t kLongestLinkTarget = 1 << 16;

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// The folder that holds `path`, opened one component at a time below `rootFd` without
// following a link; `name` is left the path's last component.
Descriptor openParent(int rootFd, std::string_view path, std::string& name) {
    Descriptor folder(retryOnInterrupt([&] { return ::dup(rootFd); }));
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         start = slash + 1, slash = path.find('/', start)) {
        const std::string component(path.substr(start, slash - start));
        if (!folder.valid() || component.empty() || component == "." || component == "..") {
            return Descriptor();
        }
        folder = Descriptor(retryOnInterrupt([&] {
            return ::openat(folder.get(), component.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
    }
    name = path.substr(start);
    return folder;
}

bool stillAsScanned(const struct stat& info, const FileFacts& facts) {
    const FileFacts now = fileFactsOf(info);
    return now.inode == facts.inode && now.device == facts.device && now.size == facts.size &&
           now.mtimeNs == facts.mtimeNs && (now.mode & S_IFMT) == (facts.mode & S_IFMT);
}

// A regular file opened for reading, when it is still the one the scan found.
Descriptor openAsScanned(int rootFd, std::string_view path, const FileFacts& facts) {
    std::string name;
    const Descriptor folder = openParent(rootFd, path, name);
    if (!folder.valid()) {
        return Descriptor();
    }
    // O_NONBLOCK: something swapped in for the file (a FIFO) must not hold the cycle.
    Descriptor file(retryOnInterrupt([&] {
        return ::openat(folder.get(), name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !stillAsScanned(info, facts)) {
        return Descriptor();
    }
    return file;
}

bool unchangedSinceOpened(int fd, const FileFacts& facts) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && stillAsScanned(info, facts);
}

// Fills `buffer` from `fd` as far as the file goes; the bytes read, or -1 on an error.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(fd, buffer + done, size - done); });
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ContentComparer::ContentComparer(std::string root, std::uint64_t budget, std::stop_token stop)
    : root_(std::move(root)), budget_(budget), stop_(std::move(stop)) {
    rootFd_ =
        retryOnInterrupt([&] { return ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

ContentComparer::~ContentComparer() {
    if (rootFd_ >= 0) {
        ::close(rootFd_);
    }
}

bool ContentComparer::affords(std::uint64_t size) const {
    return bytesRead_ <= budget_ && size <= (budget_ - bytesRead_) / 2;
}

bool ContentComparer::sameContent(std::string_view pathA, const FileFacts& a,
                                  std::string_view pathB, const FileFacts& b) {
    if (rootFd_ < 0 || stop_.stop_requested() || a.size != b.size ||
        (a.mode & S_IFMT) != (b.mode & S_IFMT) || !affords(a.size)) {
        return false;
    }
    if (S_ISLNK(a.mode)) {
        return a.size <= kLongestLinkTarget && sameLinkTarget(pathA, a, pathB, b);
    }
    return S_ISREG(a.mode) && sameFileContent(pathA, a, pathB, b);
}

bool ContentComparer::sameFileContent(std::string_view pathA, const FileFacts& a,
                                      std::string_view pathB, const FileFacts& b) {
    const Descriptor fileA = openAsScanned(rootFd_, pathA, a);
    const Descriptor fileB = openAsScanned(rootFd_, pathB, b);
    if (!fileA.valid() || !fileB.valid()) {
        return false;
    }
    if (!buffers_) {
        buffers_.reset(new char[2 * kChunkSize]);  // left as it is: every byte is read into
    }
    char* const bufferA = buffers_.get();
    char* const bufferB = buffers_.get() + kChunkSize;
    std::uint64_t left = a.size;
    for (std::size_t chunk = kFirstChunkSize; left > 0; chunk = kChunkSize) {
        if (stop_.stop_requested()) {
            return false;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
        const ssize_t gotA = readFully(fileA.get(), bufferA, want);
        const ssize_t gotB = readFully(fileB.get(), bufferB, want);
        if (gotA > 0) {
            bytesRead_ += static_cast<std::uint64_t>(gotA);
        }
        if (gotB > 0) {
            bytesRead_ += static_cast<std::uint64_t>(gotB);
        }
        if (gotA != static_cast<ssize_t>(want) || gotB != static_cast<ssize_t>(want) ||
            std::memcmp(bufferA, bufferB, want) != 0) {
            return false;
        }
        left -= want;
    }
    // A file written to while it was read may match by chance: only a still one counts.
    return unchangedSinceOpened(fileA.get(), a) && unchangedSinceOpened(fileB.get(), b);
}

bool ContentComparer::sameLinkTarget(std::string_view pathA, const FileFacts& a,
                                     std::string_view pathB, const FileFacts& b) {
    std::string targets[2];
    const std::string_view paths[2] = {pathA, pathB};
    const FileFacts* facts[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        std::string name;
        const Descriptor folder = openParent(rootFd_, paths[i], name);
        struct stat info {};
        if (!folder.valid() ||
            ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !stillAsScanned(info, *facts[i])) {
            return false;
        }
        targets[i].resize(static_cast<std::size_t>(a.size) + 1);
        const ssize_t got =
            ::readlinkat(folder.get(), name.c_str(), targets[i].data(), targets[i].size());
        if (got < 0) {
            return false;
        }
        bytesRead_ += static_cast<std::uint64_t>(got);
        targets[i].resize(static_cast<std::size_t>(got));
    }
    return targets[0].size() == a.size && targets[0] == targets[1];
}

}  // namespace tw
