#include "platform/file_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_set>

#include "platform/file_descriptor.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

FileDescriptor openForReading(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// Bytes that repeat with no short period, so that a chunk read twice or skipped shows.
std::string patternOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<char>((k * 7 + k / 251) % 256);
    }
    return bytes;
}

TEST(FileDigest, KnownAnswersAtEveryReadSize) {
    struct Case {
        const char* what;
        std::string content;
        const char* sha256;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"1 MiB + 1", patternOf((1 << 20) + 1),
         "7d129a470ea3dee543fdd2b4423cb950a5037750f9427a1b4b6488a7b7ff574c"},
    };
    const test::TempDir dir;
    for (const std::size_t readSize : {std::size_t{4096}, std::size_t{1} << 17, kDigestReadSize}) {
        FileDigester digester(readSize);
        for (const Case& c : cases) {
            dir.writeFile(c.what, c.content);
            const FileDescriptor file = openForReading(dir / c.what);
            // A file is read from its start, wherever its offset stands.
            ::lseek(file.get(), static_cast<off_t>(c.content.size() / 2), SEEK_SET);
            const DigestResult result = digester.digest(file.get(), dir / c.what);
            ASSERT_TRUE(result.ok()) << c.what;
            EXPECT_EQ(result.digest().hex(), c.sha256) << c.what << ", reads of " << readSize;
            struct stat info {};
            ::fstat(file.get(), &info);
            EXPECT_EQ(result.stamp(), stampOf(info)) << c.what;
        }
    }
}

TEST(ContentDigest, ComparesAndHashesByItsBytes) {
    ContentDigest::Bytes bytes{};
    bytes[31] = 1;
    const ContentDigest one(bytes);
    bytes[0] = 1;
    const ContentDigest other(bytes);
    EXPECT_NE(one, other);
    EXPECT_LT(one, other);
    const std::unordered_set<ContentDigest> set{one, other, ContentDigest(bytes)};
    EXPECT_EQ(set.size(), 2U);
    EXPECT_EQ(one.hex(), std::string(62, '0') + "01");
}

// Each change lands between two reads, through the digester's own call after each read.
TEST(FileDigest, AFileThatChangesWhileItIsReadGetsNoDigest) {
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"truncated", [](const std::string& path) { ::truncate(path.c_str(), 1000); }},
        {"appended to",
         [](const std::string& path) {
             const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND));
             ASSERT_EQ(::write(file.get(), "more", 4), 4);
         }},
        // Same size, and its mtime put back as it was: only the ctime tells.
        {"rewritten, its mtime put back",
         [](const std::string& path) {
             struct stat info {};
             ::stat(path.c_str(), &info);
             const FileDescriptor file(::open(path.c_str(), O_WRONLY));
             ASSERT_EQ(::pwrite(file.get(), "X", 1, 5), 1);
             const struct timespec times[2] = {info.st_atim, info.st_mtim};
             ::futimens(file.get(), times);
         }},
    };
    const test::TempDir dir;
    FileDigester digester(4096);
    for (const Case& c : cases) {
        dir.writeFile(c.what, patternOf(std::size_t{64} << 10));
        const FileDescriptor file = openForReading(dir / c.what);
        int reads = 0;
        const DigestResult result =
            digester.digest(file.get(), dir / c.what, [&](std::size_t /*bytes*/) {
                if (++reads == 2) {
                    c.change(dir / c.what);
                }
                return true;
            });
        EXPECT_EQ(result.outcome(), DigestResult::Outcome::ChangedWhileRead) << c.what;
        struct stat now {};
        ::fstat(file.get(), &now);
        EXPECT_EQ(result.stamp(), stampOf(now)) << c.what;
    }
}

TEST(FileDigest, SaysWhyAFileCannotBeRead) {
    const test::TempDir dir;
    dir.writeFile("write-only.txt", "abc");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int flags;
        const char* says;
    };
    const Case cases[] = {
        {dir / "write-only.txt", O_WRONLY, "Bad file descriptor"},
        {dir / "fifo", O_RDONLY | O_NONBLOCK, "it is not a regular file"},
        {dir.path(), O_RDONLY | O_DIRECTORY, "it is not a regular file"},
    };
    FileDigester digester;
    for (const Case& c : cases) {
        const FileDescriptor file(::open(c.path.c_str(), c.flags | O_CLOEXEC));
        ASSERT_TRUE(file.valid()) << c.path;
        const DigestResult result = digester.digest(file.get(), c.path);
        ASSERT_EQ(result.outcome(), DigestResult::Outcome::Unreadable) << c.path;
        EXPECT_EQ(result.error().describe(), "read " + c.path + ": " + c.says);
    }
}

TEST(FileDigest, GivesAFileUpWhenAskedAfterARead) {
    const test::TempDir dir;
    dir.writeFile("big", patternOf(1 << 20));
    const FileDescriptor file = openForReading(dir / "big");
    FileDigester digester(4096);
    std::size_t read = 0;
    const DigestResult result = digester.digest(file.get(), dir / "big", [&](std::size_t bytes) {
        read += bytes;
        return false;
    });
    EXPECT_EQ(result.outcome(), DigestResult::Outcome::Abandoned);
    EXPECT_EQ(read, 4096U);
}

// How many of the pages of a file's first `size` bytes are in the page cache.
std::size_t cachedPages(int file, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::string resident((size + page - 1) / page, '\0');
    ::mincore(map, size, reinterpret_cast<unsigned char*>(resident.data()));
    ::munmap(map, size);
    std::size_t count = 0;
    for (const char pageState : resident) {
        count += static_cast<unsigned char>(pageState) & 1U;
    }
    return count;
}

// Reading for digests must not push the user's files out of the cache, nor leave its own
// reads there: a file that was cached stays so, one that was not is not left there, also
// when it is larger than what the reading drops as it goes.
TEST(FileDigest, LeavesThePageCacheAsItFoundIt) {
    const test::TempDir dir;
    const std::size_t size = 24 << 20;
    dir.writeFile("file", patternOf(size));
    const FileDescriptor file = openForReading(dir / "file");
    ::fdatasync(file.get());
    const auto dropAll = [&] { ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED); };
    dropAll();
    if (cachedPages(file.get(), size) != 0) {
        GTEST_SKIP() << "this file system keeps its files' pages (tmpfs?): nothing to see";
    }
    const std::size_t pages = size / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    FileDigester digester(1 << 16);
    for (const bool cachedBefore : {false, true}) {
        dropAll();
        if (cachedBefore) {
            std::string bytes(size, '\0');
            ASSERT_EQ(::pread(file.get(), bytes.data(), size, 0), static_cast<ssize_t>(size));
        }
        const std::size_t before = cachedPages(file.get(), size);
        // Read-ahead brings pages in before the read gets there; behind it, only the last
        // few MiB may stay while it goes on.
        std::size_t read = 0;
        std::size_t mostBehind = 0;
        ASSERT_TRUE(digester
                        .digest(file.get(), dir / "file",
                                [&](std::size_t bytes) {
                                    read += bytes;
                                    const std::size_t behind =
                                        read > (8 << 20) ? read - (8 << 20) : 0;
                                    mostBehind =
                                        std::max(mostBehind, cachedPages(file.get(), behind));
                                    return true;
                                })
                        .ok());
        EXPECT_EQ(cachedPages(file.get(), size), before) << cachedBefore << ", of " << pages;
        if (!cachedBefore) {
            EXPECT_EQ(mostBehind, 0U) << "what was read stayed in the cache while reading went on";
        }
    }
}

}  // namespace
}  // namespace tw
