/*
 * Decides whether two files below the monitored folder hold the same bytes by reading both in
 * step. sameContent turns away pairs that differ in kind or size or cost too much, then hands
 * links to sameLinkTarget and regular files to sameFileContent. Both open through openAsScanned,
 * so nothing is read from a file that no longer matches its scanned facts. Calls on one comparer
 * add to the same bytesRead_ and reuse the same buffers_ with no lock, so they must not overlap.
 */
#include "monitor/precise/precise_content.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "monitor/scan/folder_path.h"
#include "platform/io_error.h"

namespace tw {
namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 17;
// Files of one size mostly differ early: the first read is short, so that telling them
// apart costs little.
constexpr std::size_t kFirstChunkSize = std::size_t{1} << 12;
// A link's target is at most PATH_MAX bytes; a size beyond that is no link to read.
constexpr std::uint64_t kLongestLinkTarget = 1 << 16;

// Permission bits, owner and change time are left out: a chmod or a new hard link alters them but
// not the bytes.
bool stillAsScanned(const FileFacts& now, const FileFacts& facts) {
    return now.inode == facts.inode && now.device == facts.device && now.size == facts.size &&
           now.mtimeNs == facts.mtimeNs && (now.mode & S_IFMT) == (facts.mode & S_IFMT);
}

// The change time, owner and group are not filled in, so the result suits stillAsScanned but not
// sameStamp.
FileFacts factsOf(const OpenedFile& opened) {
    return FileFacts{opened.mode, static_cast<std::uint64_t>(opened.size), opened.modifiedNs,
                     static_cast<std::uint64_t>(opened.id.device),
                     static_cast<std::uint64_t>(opened.id.inode)};
}

bool unchangedSinceOpened(int fd, const FileFacts& facts) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && stillAsScanned(fileFactsOf(info), facts);
}

// Fills `buffer` from `fd` as far as the file goes; the bytes read, or -1 on an error.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // One read may give fewer bytes than asked for before the end of the file, hence the loop;
        // only zero means the end.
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

// openRoot needs fileSystem_ and root_, so both must stay declared before rootFolder_ in the
// class.
ContentComparer::ContentComparer(FileSystem& fileSystem, std::string root, std::uint64_t budget,
                                 std::stop_token stop)
    : fileSystem_(fileSystem),
      root_(std::move(root)),
      rootFolder_(fileSystem_.openRoot(root_)),
      budget_(budget),
      stop_(std::move(stop)) {}

bool ContentComparer::affords(std::uint64_t size) const {
    // Half of what is left, as both files are read: with a budget of 100 and 40 read, 30 fits and
    // 31 does not. Dividing avoids the overflow of doubling a huge size, and the first test keeps
    // the subtraction from wrapping.
    return bytesRead_ <= budget_ && size <= (budget_ - bytesRead_) / 2;
}

bool ContentComparer::sameContent(std::string_view pathA, const FileFacts& a,
                                  std::string_view pathB, const FileFacts& b) {
    if (!rootFolder_.opened() || stop_.stop_requested() || a.size != b.size ||
        (a.mode & S_IFMT) != (b.mode & S_IFMT) || !affords(a.size)) {
        return false;
    }
    if (S_ISLNK(a.mode)) {
        return a.size <= kLongestLinkTarget && sameLinkTarget(pathA, a, pathB, b);
    }
    return S_ISREG(a.mode) && sameFileContent(pathA, a, pathB, b);
}

FileDescriptor ContentComparer::openAsScanned(std::string_view path, const FileFacts& facts,
                                              OpenAs as) {
    const std::string below(path);
    OpenedFile opened =
        fileSystem_.openFileBelow(rootFolder_.file.get(), below, joinPath(root_, below), as);
    const bool rightKind = as == OpenAs::Link ? S_ISLNK(opened.mode) : S_ISREG(opened.mode);
    if (!opened.opened() || !rightKind || !stillAsScanned(factsOf(opened), facts)) {
        return {};
    }
    return std::move(opened.file);
}

bool ContentComparer::sameFileContent(std::string_view pathA, const FileFacts& a,
                                      std::string_view pathB, const FileFacts& b) {
    const FileDescriptor fileA = openAsScanned(pathA, a, OpenAs::Contents);
    const FileDescriptor fileB = openAsScanned(pathB, b, OpenAs::Contents);
    if (!fileA.valid() || !fileB.valid()) {
        return false;
    }
    if (!buffers_) {
        buffers_.reset(new char[2 * kChunkSize]);  // left as it is: every byte is read into
    }
    char* const bufferA = buffers_.get();
    char* const bufferB = buffers_.get() + kChunkSize;
    std::uint64_t left = a.size;
    // A file of 300000 bytes is read as 4096, 131072, 131072 and 33760 bytes. An empty one skips
    // the loop and is judged by its facts alone.
    for (std::size_t chunk = kFirstChunkSize; left > 0; chunk = kChunkSize) {
        if (stop_.stop_requested()) {
            return false;
        }
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
        const ssize_t gotA = readFully(fileA.get(), bufferA, want);
        const ssize_t gotB = readFully(fileB.get(), bufferB, want);
        // Bytes count even when the pair turns out to differ. An error's -1 must stay out, since
        // as unsigned it would wreck the total.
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
        const FileDescriptor link = openAsScanned(paths[i], *facts[i], OpenAs::Link);
        if (!link.valid()) {
            return false;
        }
        // One byte more than the scanned size, which is the same for both links: readlinkat cuts a
        // longer target short without an error, so a full buffer shows that the target grew.
        targets[i].resize(static_cast<std::size_t>(a.size) + 1);
        const ssize_t got = ::readlinkat(link.get(), "", targets[i].data(), targets[i].size());
        if (got < 0) {
            return false;
        }
        bytesRead_ += static_cast<std::uint64_t>(got);
        targets[i].resize(static_cast<std::size_t>(got));
    }
    return targets[0].size() == a.size && targets[0] == targets[1];
}

}  // namespace tw
