// The precise snapshot read back as written, and never trusted when it is not whole.
#include "monitor/precise/precise_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>

#include "platform/crc32.h"
#include "support/precise_snapshot_v3.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;
using State = PreciseSnapshotLoad::State;

// Every test writes this one value and expects it back whole. Its four numbers all differ, so two
// fields swapped on the way would fail the comparison.
constexpr SnapshotGeneration kGeneration{2049, 1234567, 24397405, 1700000000123456789};

// The braces fill FileFacts by position, so this order has to follow its fields. Device and inode
// have the same type: swapping them would still compile.
FileFacts facts(std::uint32_t mode, std::uint64_t size, std::int64_t mtimeNs, std::uint64_t device,
                std::uint64_t inode, std::int64_t ctimeNs = 0, std::uint32_t uid = 1000,
                std::uint32_t gid = 1000) {
    return FileFacts{mode, size, mtimeNs, device, inode, ctimeNs, uid, gid};
}

// Byte 31 differs from the rest, so bytes moved within a digest can show. For value 1, it is 0x01
// ^ 0x5A = 0x5B and the others stay 0x01.
ContentDigest digestOfByte(std::uint8_t value) {
    ContentDigest::Bytes bytes{};
    bytes.fill(value);
    bytes[31] = static_cast<std::uint8_t>(value ^ 0x5A);
    return ContentDigest(bytes);
}

// Files of every odd kind the scan may give: names of any bytes but "/" and NUL, folders
// that share beginnings, the extremes of every number, owners known and not, files whose
// bytes are known and others.
TrackedFiles oddFiles() {
    TrackedFiles files;
    files.setScannedAt(1700000000987654321);
    const auto root = files.addFolder("");
    files.add(root, "notes.txt",
              facts(0100644, 12, 1700000000000000000, 2049, 131, 1700000000000000001));
    // The name holds a tab, a semicolon and a line break, which a format of plain text lines would
    // stumble over; the negative times lie before 1970.
    files.add(root, "a\tb;c\r\n.txt", facts(0100755, 0, -5, 2049, 7, -7, 0, 0));
    const auto deep = files.addFolder("Photos/2024/\xFF\x01 odd");
    files.add(deep, "sea.jpg", facts(0120777, 9, 0, 2050, 1, 0, kUnknownOwner, kUnknownOwner));
    files.add(
        deep, "sea.jpeg",
        facts(0100600, std::numeric_limits<std::uint64_t>::max(),
              std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
              0, std::numeric_limits<std::int64_t>::max(), 0xFFFFFFFEU, 1));
    // The parent folder is added after the folder inside it, so the order of adding is not the
    // sorted one.
    const auto near = files.addFolder("Photos/2024");
    files.add(
        near, "x.png",
        facts(0100644, 1, std::numeric_limits<std::int64_t>::max(), 0,
              std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min()));
    files.sort();
    // Digests are set by position, so only after sort(): 0 is the name with the tab, 2 is x.png
    // and 4 is sea.jpg. Files 1 and 3 stay without, so both kinds lie side by side.
    for (const std::size_t file : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
        files.setDigest(file, digestOfByte(static_cast<std::uint8_t>(file + 1)));
    }
    return files;
}

void expectSameFile(const TrackedFiles& a, const TrackedFiles& b, std::size_t i) {
    EXPECT_EQ(a.pathOf(i), b.pathOf(i)) << i;
    EXPECT_EQ(a.factsOf(i), b.factsOf(i)) << a.pathOf(i);
    // Asserted, because digestOf() below is asked of both sides. A failure leaves only this
    // helper, and the caller's loop goes on to the next file.
    ASSERT_EQ(a.hasDigest(i), b.hasDigest(i)) << a.pathOf(i);
    if (a.hasDigest(i)) {
        EXPECT_EQ(a.digestOf(i), b.digestOf(i)) << a.pathOf(i);
    }
}

void expectSameFiles(const TrackedFiles& a, const TrackedFiles& b) {
    // Ends the comparison when the sizes differ, since the loop uses a's positions to index b.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.scannedAtNs(), b.scannedAtNs());
    for (std::size_t i = 0; i < a.size(); ++i) {
        expectSameFile(a, b, i);
    }
}

class PreciseSnapshot : public testing::Test {
  protected:
    std::string path() const { return data_ / std::string(kPreciseSnapshotFileName); }
    // The folder is given with a blank at each end while write() gives it without. The tests that
    // expect Loaded thus also show that these blanks do not count.
    PreciseSnapshotLoad read() const { return readPreciseSnapshot(path(), " /home/me/Data "); }
    void write(const TrackedFiles& files, std::int64_t verifiedAtNs = 0) const {
        ASSERT_TRUE(
            writePreciseSnapshot(path(), "/home/me/Data", kGeneration, files, verifiedAtNs).ok());
    }
    std::string bytes() const { return data_.readFile(kPreciseSnapshotFileName); }
    void replaceWith(const std::string& content) const {
        data_.writeFile(kPreciseSnapshotFileName, content);
    }

    // GoogleTest makes a new fixture object for each test, so each starts with a folder of its own
    // and no snapshot in it.
    TempDir data_;
};

TEST_F(PreciseSnapshot, ReadsBackEveryFileAndFactAsWritten) {
    const TrackedFiles files = oddFiles();
    write(files, 1700000000555000000);
    const PreciseSnapshotLoad load = read();
    ASSERT_EQ(load.state, State::Loaded) << load.problem;
    EXPECT_EQ(load.generation, kGeneration);
    EXPECT_EQ(load.verifiedAtNs, 1700000000555000000);
    expectSameFiles(load.files, files);
    // The format: its version line, and last the CRC-32 of all before it, low byte first.
    const std::string whole = bytes();
    EXPECT_EQ(whole.substr(0, 31), "Treewarden precise snapshot 4\r\n");
    Crc32 checksum;
    checksum.add(std::string_view(whole).substr(0, whole.size() - 4));
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended where
        // char is signed. Bytes 78 56 34 12 give 0x12345678.
        stored |= std::uint32_t{static_cast<unsigned char>(whole[whole.size() - 4 + i])} << (8 * i);
    }
    EXPECT_EQ(stored, checksum.value());
}

TEST_F(PreciseSnapshot, AnEmptyTreeIsASnapshotToo) {
    write(TrackedFiles());
    const PreciseSnapshotLoad load = read();
    ASSERT_EQ(load.state, State::Loaded) << load.problem;
    EXPECT_TRUE(load.files.empty());
}

TEST_F(PreciseSnapshot, IsNotTrustedUnlessWholeOfThisVersionAndThisFolder) {
    // Has to come before the first write, while there is no file at all.
    EXPECT_EQ(read().state, State::Missing);
    write(oddFiles());
    EXPECT_EQ(readPreciseSnapshot(path(), "/home/me/Other").state, State::OtherDirectory);
    EXPECT_EQ(readPreciseSnapshot(path(), "/home/me/data").state, State::OtherDirectory)
        << "paths are compared exactly";

    const std::string whole = bytes();
    // Length 0 is included: an empty file is Unreadable, not Missing. So is a cut inside the
    // version line, which must not pass for OtherVersion.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        replaceWith(whole.substr(0, length));
        ASSERT_EQ(read().state, State::Unreadable) << "cut after " << length << " bytes";
    }
    // Starts behind the 31 bytes of the version line, where a change could give another state.
    // Steps of 3 still hit at least one of the four checksum bytes. One flipped bit always changes
    // a CRC-32, and the answer must be Unreadable even where the path no longer matches.
    for (std::size_t at = 31; at < whole.size(); at += 3) {
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        replaceWith(damaged);
        ASSERT_EQ(read().state, State::Unreadable) << "byte " << at << " changed";
    }
    replaceWith(whole + "x");
    EXPECT_EQ(read().state, State::Unreadable) << "something after the checksum";
    std::string later = whole;
    // Index 28 is the version digit. The checksum is not made anew, so OtherVersion here means
    // that the version is judged before the checksum.
    later[28] = '5';
    replaceWith(later);
    EXPECT_EQ(read().state, State::OtherVersion);
    replaceWith("TWFilesSnapshot would begin like this\r\n");
    EXPECT_EQ(read().state, State::Unreadable);
}

// One that an older Treewarden wrote is read as it is: its files' bytes, ctimes, owners and
// groups unknown, so that they are judged as that version judged them.
TEST_F(PreciseSnapshot, OfTheVersionBeforeIsReadWithNothingItDidNotKnow) {
    const TrackedFiles files = oddFiles();
    const std::string version3 = test::preciseSnapshotVersion3("/home/me/Data", kGeneration, files);
    replaceWith(version3);
    const PreciseSnapshotLoad load = read();
    ASSERT_EQ(load.state, State::Loaded) << load.problem;
    EXPECT_EQ(load.generation, kGeneration);
    ASSERT_EQ(load.files.size(), files.size());
    EXPECT_EQ(load.files.digestCount(), 0U);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The expected facts are the written ones with the three later fields blanked; mode, size,
        // mtime, device and inode must come through unchanged.
        FileFacts known = files.factsOf(i);
        known.ctimeNs = 0;
        known.uid = kUnknownOwner;
        known.gid = kUnknownOwner;
        EXPECT_EQ(load.files.pathOf(i), files.pathOf(i));
        EXPECT_EQ(load.files.factsOf(i), known) << files.pathOf(i);
    }
    replaceWith(version3.substr(0, version3.size() - 1));
    EXPECT_EQ(read().state, State::Unreadable) << "not whole";
}

TEST_F(PreciseSnapshot, IsReadOnlyFromARegularFileNeverThroughALink) {
    TempDir elsewhere;
    const std::string target = elsewhere / "planted";
    // The target is a whole snapshot for the right folder, so only the link can be the reason to
    // refuse it.
    ASSERT_TRUE(writePreciseSnapshot(target, "/home/me/Data", kGeneration, oddFiles()).ok());
    ASSERT_EQ(::symlink(target.c_str(), path().c_str()), 0);
    EXPECT_EQ(read().state, State::Unreadable);

    ASSERT_EQ(::unlink(path().c_str()), 0);
    // The link had to go first, as mkfifo fails on a name that exists. Opening a FIFO for reading
    // normally blocks until something opens it for writing.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    const PreciseSnapshotLoad load = read();  // must not wait for a writer
    EXPECT_EQ(load.state, State::Unreadable);
    EXPECT_NE(load.problem.find("not a regular file"), std::string::npos) << load.problem;
}

TEST_F(PreciseSnapshot, WritingReplacesTheOldOneAsAWholeAndLeavesNoTemporary) {
    write(oddFiles());
    write(TrackedFiles());
    EXPECT_TRUE(read().files.empty());
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data_.path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), kPreciseSnapshotFileName);
    }
    // The count also catches an empty folder, where the loop above would check nothing.
    EXPECT_EQ(entries, 1);
}

TEST(SnapshotGenerationOf, ChangesWithEveryRewriteOfTheFile) {
    TempDir data;
    EXPECT_FALSE(generationOf(data / "TWFilesSnapshot.txt"));
    data.writeFile("TWFilesSnapshot.txt", "one");
    const auto first = generationOf(data / "TWFilesSnapshot.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3U);
    EXPECT_EQ(generationOf(data / "TWFilesSnapshot.txt"), first) << "reading changes nothing";
    // As the snapshot is rewritten: a new file renamed over the old one.
    data.writeFile("new", "one");
    // The new file has the same three bytes, so size cannot tell the two apart. Both exist until
    // the rename, so their inodes differ.
    ASSERT_EQ(std::rename((data / "new").c_str(), (data / "TWFilesSnapshot.txt").c_str()), 0);
    EXPECT_NE(generationOf(data / "TWFilesSnapshot.txt"), first);
}

}  // namespace
}  // namespace tw
