// Precise classification: real trees changed by the system calls that mv, cp, ln, rm, chmod,
// touch, chown, editors and tools that write new files make, each change one line by the
// files' bytes; and hand-made scans for what a test cannot bring about on one disk (a move
// across file systems, a reused inode, bytes changed behind an unchanged stamp).
#include "monitor/precise/precise_classification.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

// The tracked files below `root` as the scan finds them: names holding a dot and not
// beginning with one, links not followed.
TrackedFiles filesOf(const std::string& root) {
    TrackedFiles files;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    files.setScannedAt(std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec);
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        const auto index = files.addFolder(folder);
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(root) / folder)) {
            const std::string name = entry.path().filename();
            const std::string relative = joinRelative(folder, name);
            struct stat info {};
            EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
            if (S_ISDIR(info.st_mode)) {
                folders.push_back(relative);
            } else if (name.find('.') != std::string::npos && name.front() != '.') {
                files.add(index, name, fileFactsOf(info));
            }
        }
    }
    files.sort();
    return files;
}

Lines linesOf(const PreciseOutcome& outcome) {
    Lines lines;
    for (const auto& change : outcome.changes) {
        lines.push_back(notificationLine(change));
    }
    return lines;
}

// A small tree whose baseline is taken, changed the way the programs change trees.
class Tree {
  public:
    Tree() {
        write("Docs/notes.txt", "notes of the meeting\n");
        write("Docs/report.odt", "report, first draft\n");
        write("Docs/run.sh", "#!/bin/sh\necho hello\n");
        write("Photos/sea.jpg", "sea pixels\n");
        write("Music/song.mp3", "la la la\n");
        write("Music/tune.ogg", "tum tum\n");
    }

    std::string root() const { return dir_.path(); }
    std::string operator/(std::string_view relative) const { return dir_ / relative; }

    void write(std::string_view relative, std::string_view content, unsigned mode = 0644) const {
        dir_.writeFile(relative, content, mode);
    }
    void append(std::string_view relative, std::string_view more) const {
        const int fd = ::open((dir_ / relative).c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    }
    void move(std::string_view from, std::string_view to) const {
        std::filesystem::create_directories(std::filesystem::path(dir_ / to).parent_path());
        ASSERT_EQ(std::rename((dir_ / from).c_str(), (dir_ / to).c_str()), 0) << from;
    }
    // As cp does it: a new file of the same bytes, with a time of its own unless `keepTimes`
    // (cp -p).
    void copy(std::string_view from, std::string_view to, bool keepTimes = false) const {
        std::filesystem::create_directories(std::filesystem::path(dir_ / to).parent_path());
        std::filesystem::copy_file(dir_ / from, dir_ / to);
        if (keepTimes) {
            struct stat info {};
            ASSERT_EQ(::stat((dir_ / from).c_str(), &info), 0);
            const struct timespec times[2] = {info.st_atim, info.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / to).c_str(), times, 0), 0);
        }
    }
    void link(std::string_view existing, std::string_view name) const {
        ASSERT_EQ(::link((dir_ / existing).c_str(), (dir_ / name).c_str()), 0);
    }
    void symlink(std::string_view target, std::string_view name) const {
        ASSERT_EQ(::symlink(std::string(target).c_str(), (dir_ / name).c_str()), 0);
    }
    void remove(std::string_view relative) const {
        ASSERT_TRUE(std::filesystem::remove_all(dir_ / relative)) << relative;
    }
    void chmod(std::string_view relative, unsigned mode) const {
        ASSERT_EQ(::chmod((dir_ / relative).c_str(), mode), 0);
    }
    // Moves the modification time on, as a later write would (timestamps of the file system
    // may be coarser than the test is quick).
    void touchLater(std::string_view relative) const {
        struct stat info {};
        ASSERT_EQ(::stat((dir_ / relative).c_str(), &info), 0);
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        times[1].tv_sec += 10;
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / relative).c_str(), times, 0), 0);
    }

    // Sets the times back by an hour, as a tool that keeps them (tar, rsync -a) does.
    void setTimesBack(std::string_view relative) const {
        struct stat info {};
        ASSERT_EQ(::lstat((dir_ / relative).c_str(), &info), 0);
        struct timespec times[2] = {info.st_atim, info.st_mtim};
        times[0].tv_sec -= 3600;
        times[1].tv_sec -= 3600;
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // Puts the size and modification time of `relative` back to those of `reference`, as
    // touch -r does after an edit of the same size.
    void touchAs(std::string_view relative, std::string_view reference) const {
        struct stat info {};
        ASSERT_EQ(::stat((dir_ / reference).c_str(), &info), 0);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / relative).c_str(), times, 0), 0);
    }

    // The baseline with every file's digest, as filling leaves it; taken a while after the
    // tree was written (its scan ten seconds later), so that no file is racy unless asked.
    void takeBaseline(bool racy = false) {
        baseline_ = filesOf(root());
        baseline_.setScannedAt(baseline_.scannedAtNs() + (racy ? 0 : std::int64_t{10'000'000'000}));
        std::vector<std::size_t> every(baseline_.size());
        std::iota(every.begin(), every.end(), std::size_t{0});
        ASSERT_EQ(readContents(baseline_, every, reading()).unreadable, 0U);
    }
    TrackedFiles scan() const {
        TrackedFiles files = filesOf(root());
        files.shareDigestsWith(baseline_);
        return files;
    }
    PreciseOutcome classify(ContentReads reads = ContentReads::Changed) const {
        TrackedFiles files = scan();
        return classify(files, reads);
    }
    PreciseOutcome classify(TrackedFiles& current,
                            ContentReads reads = ContentReads::Changed) const {
        return classifyPrecisely(baseline_, current, reading(), reads);
    }
    Lines changes() const { return linesOf(classify()); }

  private:
    ContentReading reading() const {
        ContentReading reading;
        reading.fileSystem = &fileSystem_;
        reading.root = root();
        return reading;
    }

    TempDir dir_;
    TrackedFiles baseline_;
    mutable PosixFileSystem fileSystem_;
};

struct Case {
    const char* name;
    std::function<void(Tree&)> change;
    Lines lines;
    std::function<void(Tree&)> before = [](Tree&) {};
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RealChanges : public testing::TestWithParam<Case> {};

TEST_P(RealChanges, GiveOneTrueLineEach) {
    Tree tree;
    GetParam().before(tree);
    tree.takeBaseline();
    GetParam().change(tree);
    EXPECT_THAT(tree.changes(), ElementsAreArray(GetParam().lines));
}

const Case kCases[] = {
    {"Nothing", [](Tree&) {}, {}},
    {"EditInPlace",
     [](Tree& t) { t.append("Docs/report.odt", "second draft\n"); },
     {"Modified: Docs/report.odt"}},
    {"SameSizeEdit",
     [](Tree& t) {
         t.write("Docs/report.odt", "report, final draft\n");
         t.touchLater("Docs/report.odt");
     },
     {"Modified: Docs/report.odt"}},
    // An editor writes the new text to a hidden temporary file and renames it over the old
    // one: a new inode under the same path.
    {"EditorSave",
     [](Tree& t) {
         t.write("Docs/.report.odt.swp", "report, second draft\n");
         t.move("Docs/.report.odt.swp", "Docs/report.odt");
     },
     {"Modified: Docs/report.odt"}},
    // A reinstall (dpkg, an editor's save without a change): the same bytes in a new file
    // with the times of the old one, renamed over it.
    {"ReinstallOfTheSameBytes",
     [](Tree& t) {
         t.write("Docs/.report.odt.new", "report, first draft\n");
         t.touchAs("Docs/.report.odt.new", "Docs/report.odt");
         t.move("Docs/.report.odt.new", "Docs/report.odt");
     },
     {}},
    {"Touch", [](Tree& t) { t.touchLater("Docs/notes.txt"); }, {}},
    // The bytes changed, then the size and modification time put back (touch -r): the
    // status change time, which no one can set back, tells.
    {"EditThenTouchBack",
     [](Tree& t) {
         t.write("Docs/.ref", "");
         t.touchAs("Docs/.ref", "Docs/notes.txt");
         t.write("Docs/notes.txt", "notes of the meetinG\n");
         t.touchAs("Docs/notes.txt", "Docs/.ref");
     },
     {"Modified: Docs/notes.txt"}},
    // rsync -a and tar -x write every file anew, with the times of the source.
    {"WrittenAnewWithTheSameBytes",
     [](Tree& t) {
         t.write("Photos/sea.jpg", "sea pixels\n");
         t.setTimesBack("Photos/sea.jpg");
     },
     {}},
    // git checkout across a rename: the old path removed, the new one written afresh.
    {"RenameByAToolThatWritesNewFiles",
     [](Tree& t) {
         t.remove("Music/tune.ogg");
         t.write("Sounds/tune.ogg", "tum tum\n");
     },
     {"Moved: Music/tune.ogg To Sounds/tune.ogg"}},
    {"EmptyFileMoved",
     [](Tree& t) { t.move("Docs/empty.txt", "Music/empty.txt"); },
     {"Added: Music/empty.txt", "Deleted: Docs/empty.txt"},
     [](Tree& t) { t.write("Docs/empty.txt", ""); }},
    {"EmptiedFile", [](Tree& t) { t.write("Docs/notes.txt", ""); }, {"Modified: Docs/notes.txt"}},
    {"Chmod",
     [](Tree& t) { t.chmod("Docs/run.sh", 0755); },
     {"Permissions: Docs/run.sh 644 To 755"}},
    {"ChmodAndEdit",
     [](Tree& t) {
         t.chmod("Docs/run.sh", 0755);
         t.append("Docs/run.sh", "echo again\n");
     },
     {"Modified: Docs/run.sh"}},
    {"RenameInOneFolder",
     [](Tree& t) { t.move("Music/tune.ogg", "Music/melody.ogg"); },
     {"Moved: Music/tune.ogg To Music/melody.ogg"}},
    {"MoveToAnotherFolder",
     [](Tree& t) { t.move("Photos/sea.jpg", "Docs/sea.jpg"); },
     {"Moved: Photos/sea.jpg To Docs/sea.jpg"}},
    {"MoveAWholeFolder",
     [](Tree& t) { t.move("Music", "Archive/2024/Music"); },
     {"Moved: Music/song.mp3 To Archive/2024/Music/song.mp3",
      "Moved: Music/tune.ogg To Archive/2024/Music/tune.ogg"}},
    {"Copy",
     [](Tree& t) { t.copy("Docs/notes.txt", "Music/notes.txt"); },
     {"Copied: Docs/notes.txt To Music/notes.txt"}},
    {"CopyKeepingTimes",
     [](Tree& t) { t.copy("Docs/notes.txt", "Music/notes.txt", true); },
     {"Copied: Docs/notes.txt To Music/notes.txt"}},
    {"CopyUnderAnotherName",
     [](Tree& t) { t.copy("Docs/notes.txt", "Docs/notes (copy).txt"); },
     {"Copied: Docs/notes.txt To Docs/notes (copy).txt"}},
    // A copy that kept name, size and time, then the original removed: the file moved.
    {"CopyThenDelete",
     [](Tree& t) {
         t.copy("Photos/sea.jpg", "Backup/sea.jpg", true);
         t.remove("Photos/sea.jpg");
     },
     {"Moved: Photos/sea.jpg To Backup/sea.jpg"}},
    {"Delete", [](Tree& t) { t.remove("Music/song.mp3"); }, {"Deleted: Music/song.mp3"}},
    {"DeleteAFolder",
     [](Tree& t) { t.remove("Music"); },
     {"Deleted: Music/song.mp3", "Deleted: Music/tune.ogg"}},
    {"Add",
     [](Tree& t) { t.write("Photos/2024/new.png", "new pixels\n"); },
     {"Added: Photos/2024/new.png"}},
    // Same size, other bytes: no copy.
    {"AddOfTheSameSize",
     [](Tree& t) { t.write("Docs/other.txt", "notes of the meetinG\n"); },
     {"Added: Docs/other.txt"}},
    // Every empty file holds the same (no) bytes; a new one is no copy of another.
    {"AddAnEmptyFile",
     [](Tree& t) { t.write("Docs/empty.txt", ""); },
     {"Added: Docs/empty.txt"},
     [](Tree& t) { t.write("Music/empty.txt", ""); }},
    // A hard link is a new name of a file that is still there, not a copy of it.
    {"HardLink",
     [](Tree& t) { t.link("Docs/notes.txt", "Music/notes.txt"); },
     {"Added: Music/notes.txt"}},
    {"HardLinkToACopiedFile",
     [](Tree& t) { t.link("Docs/notes.txt", "Docs/notes-link.txt"); },
     {"Added: Docs/notes-link.txt"},
     [](Tree& t) { t.copy("Docs/notes.txt", "Music/notes.txt"); }},
    {"HardLinkThenDeleteTheFirstName",
     [](Tree& t) {
         t.link("Docs/notes.txt", "Music/notes.txt");
         t.remove("Docs/notes.txt");
     },
     {"Moved: Docs/notes.txt To Music/notes.txt"}},
    {"DeleteOneOfTwoHardLinks",
     [](Tree& t) { t.remove("Music/notes.txt"); },
     {"Deleted: Music/notes.txt"},
     [](Tree& t) { t.link("Docs/notes.txt", "Music/notes.txt"); }},
    // mv over an existing file: that path now holds another file, the first path is gone.
    {"MoveOverAnotherFile",
     [](Tree& t) { t.move("Music/tune.ogg", "Docs/report.odt"); },
     {"Deleted: Music/tune.ogg", "Modified: Docs/report.odt"}},
    {"FileReplacedByFolder",
     [](Tree& t) {
         t.remove("Music/song.mp3");
         t.write("Music/song.mp3/verse.txt", "la\n");
     },
     {"Added: Music/song.mp3/verse.txt", "Deleted: Music/song.mp3"}},
    {"FolderReplacedByFile",
     [](Tree& t) {
         t.remove("Album.d");
         t.write("Album.d", "now a file\n");
     },
     {"Added: Album.d", "Deleted: Album.d/one.mp3"},
     [](Tree& t) { t.write("Album.d/one.mp3", "one\n"); }},
    {"LinkCopied",
     [](Tree& t) { t.symlink("notes.txt", "Music/latest.lnk"); },
     {"Copied: Docs/latest.lnk To Music/latest.lnk"},
     [](Tree& t) { t.symlink("notes.txt", "Docs/latest.lnk"); }},
    {"LinkPointedElsewhere",
     [](Tree& t) {
         t.remove("Docs/latest.lnk");
         t.symlink("report.odt", "Docs/latest.lnk");
     },
     {"Modified: Docs/latest.lnk"},
     [](Tree& t) { t.symlink("notes.txt", "Docs/latest.lnk"); }},
    {"OddNames",
     [](Tree& t) {
         t.move("Odd;\x01 f\xC3\xBCr/a\tb;c.txt", "Odd;\x01 f\xC3\xBCr/a\tb;d.txt");
         t.copy("Docs/notes.txt", "\xFF.d/ \x7F notes.txt");
     },
     {"Moved: Odd;\x01 f\xC3\xBCr/a\tb;c.txt To Odd;\x01 f\xC3\xBCr/a\tb;d.txt",
      "Copied: Docs/notes.txt To \xFF.d/ \x7F notes.txt"},
     [](Tree& t) { t.write("Odd;\x01 f\xC3\xBCr/a\tb;c.txt", "odd\n"); }},
    // Many changes at once, as a day of work makes them: each once.
    {"ADayOfWork",
     [](Tree& t) {
         t.move("Photos/sea.jpg", "Docs/sea.jpg");
         t.copy("Docs/notes.txt", "Music/notes.txt");
         t.remove("Music/song.mp3");
         t.write("Photos/new.png", "new pixels\n");
         t.chmod("Docs/run.sh", 0755);
         t.append("Docs/report.odt", "more\n");
         t.move("Music/tune.ogg", "Music/melody.ogg");
     },
     {"Added: Photos/new.png", "Deleted: Music/song.mp3", "Moved: Photos/sea.jpg To Docs/sea.jpg",
      "Moved: Music/tune.ogg To Music/melody.ogg", "Copied: Docs/notes.txt To Music/notes.txt",
      "Modified: Docs/report.odt", "Permissions: Docs/run.sh 644 To 755"}},
};

INSTANTIATE_TEST_SUITE_P(Tree, RealChanges, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& each) { return each.param.name; });

// A package install: new files whose names stand in hundreds of other folders, next to a
// hundred folders of files of those names. By name they would all look copied.
TEST(PreciseClassification, APackageInstallGivesOneAddedLinePerNewFile) {
    Tree tree;
    for (int package = 0; package < 300; ++package) {
        const std::string folder = "doc/package" + std::to_string(package) + "/";
        tree.write(folder + "changelog.Debian.gz", "changes of " + std::to_string(package));
        tree.write(folder + "copyright.txt", "license of " + std::to_string(package));
    }
    tree.takeBaseline();
    Lines expected;
    for (int package = 300; package < 304; ++package) {
        const std::string folder = "doc/package" + std::to_string(package) + "/";
        tree.write(folder + "changelog.Debian.gz", "changes of " + std::to_string(package));
        tree.write(folder + "copyright.txt", "license of " + std::to_string(package));
        expected.push_back("Added: " + folder + "changelog.Debian.gz");
        expected.push_back("Added: " + folder + "copyright.txt");
    }
    EXPECT_THAT(tree.changes(), ElementsAreArray(expected));
}

TEST(PreciseClassification, ACopyComesFromTheSameNameFirstThenTheNearestFolder) {
    Tree tree;
    tree.write("a/b/c/d/notes.txt", "same bytes\n");
    tree.write("x/near.txt", "same bytes\n");
    tree.write("x/y/other.txt", "same bytes\n");
    tree.write("e/notes.txt", "same bytes\n");
    tree.takeBaseline();
    tree.copy("x/near.txt", "x/y/notes.txt");
    tree.copy("x/near.txt", "x/y/z/fresh.txt");
    EXPECT_THAT(tree.changes(), ElementsAre("Copied: e/notes.txt To x/y/notes.txt",
                                            "Copied: x/y/other.txt To x/y/z/fresh.txt"));
}

TEST(PreciseClassification, AChownIsAnOwnerLineUnlessTheModeChangedToo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    Tree tree;
    tree.takeBaseline();
    ASSERT_EQ(::lchown((tree / "Docs/run.sh").c_str(), 4000000001U, 0), 0);
    ASSERT_EQ(::lchown((tree / "Docs/notes.txt").c_str(), 4000000001U, 0), 0);
    tree.chmod("Docs/notes.txt", 0600);
    EXPECT_THAT(tree.changes(), ElementsAre("Permissions: Docs/notes.txt 644 To 600",
                                            "Owner: Docs/run.sh root:root To 4000000001:root"))
        << "one line a path";
}

// Of a tree whose digests are known, a cycle reads the new files and those whose stamp
// changed, not the others.
TEST(PreciseClassification, ReadsOnlyWhatChanged) {
    Tree tree;
    for (int file = 0; file < 50; ++file) {
        tree.write("Many/file" + std::to_string(file) + ".txt", "file " + std::to_string(file));
    }
    tree.takeBaseline();
    tree.touchLater("Many/file7.txt");
    tree.write("Many/new.txt", "new");
    const PreciseOutcome outcome = tree.classify();
    EXPECT_THAT(linesOf(outcome), ElementsAre("Added: Many/new.txt"));
    EXPECT_EQ(outcome.reads.hashed, 2U);
}

// A file whose times are not clearly older than the scan that recorded it may change again
// within the same tick of the clock, its stamp the same: it is read again.
TEST(PreciseClassification, ReadsRacyFilesAgain) {
    Tree tree;
    tree.takeBaseline(true);
    const PreciseOutcome outcome = tree.classify();
    EXPECT_THAT(linesOf(outcome), IsEmpty());
    EXPECT_EQ(outcome.reads.hashed, 6U) << "each file was written within the scan's tick";
}

// Read once the scan found it, a file changed since has another stamp: it gets no digest, and
// is neither a copy nor the end of a move, this time.
TEST(PreciseClassification, AFileChangedSinceTheScanIsNotKnownByItsBytes) {
    Tree tree;
    tree.takeBaseline();
    tree.copy("Docs/notes.txt", "Music/notes.txt");
    TrackedFiles scan = tree.scan();
    tree.append("Music/notes.txt", "more");
    const PreciseOutcome outcome = tree.classify(scan);
    EXPECT_THAT(linesOf(outcome), ElementsAre("Added: Music/notes.txt"));
    EXPECT_EQ(outcome.reads.changed, 1U);
}

TEST(PreciseClassification, NeverReadsThroughAFolderSwappedForALink) {
    Tree tree;
    TempDir outside;
    tree.takeBaseline();
    tree.copy("Docs/notes.txt", "Inbox/notes.txt");
    TrackedFiles scan = tree.scan();
    // The very same folder, now reached through a link: the file is still as scanned.
    tree.move("Inbox",
              "../" + std::filesystem::path(outside.path()).filename().string() + "/Inbox");
    tree.symlink(outside / "Inbox", "Inbox");
    EXPECT_THAT(linesOf(tree.classify(scan)), ElementsAre("Added: Inbox/notes.txt"));
}

// Hand-made scans: what one disk in a test cannot bring about. A file given `bytes` has
// their digest: in the baseline as filling left it, in the scan as reading it now gives it.
struct File {
    const char* path;
    FileFacts facts;
    const char* bytes = nullptr;
};

ContentDigest digestOf(std::string_view bytes) {
    Sha256Hasher hasher;
    EXPECT_TRUE(hasher.start() && hasher.add(bytes.data(), bytes.size()));
    return hasher.finish().value();
}

// A hundred seconds after every time of the files: none is racy.
constexpr std::int64_t kScannedAt = 100'000'000'000;

TrackedFiles filesFrom(const std::vector<File>& list) {
    TrackedFiles files;
    files.setScannedAt(kScannedAt);
    for (const File& file : list) {
        const std::string_view path = file.path;
        files.add(files.addFolder(folderOfPath(path)), nameOfPath(path), file.facts);
    }
    files.sort();
    for (std::size_t position = 0; position < files.size(); ++position) {
        for (const File& file : list) {
            if (file.bytes != nullptr && files.pathOf(position) == file.path) {
                files.setDigest(position, digestOf(file.bytes));
            }
        }
    }
    return files;
}

FileFacts onDisk(std::uint64_t device, std::uint64_t inode, std::uint64_t size,
                 std::int64_t mtimeNs, std::uint32_t mode = 0100644) {
    return FileFacts{mode, size, mtimeNs, device, inode, mtimeNs};
}

// The same facts after a change of status (touch -r after an edit puts the rest back).
FileFacts statusChangedAt(FileFacts facts, std::int64_t ctimeNs) {
    facts.ctimeNs = ctimeNs;
    return facts;
}

FileFacts ownedBy(std::uint32_t uid, std::uint32_t gid) {
    FileFacts facts = onDisk(1, 500, 3, 1000);
    facts.uid = uid;
    facts.gid = gid;
    return facts;
}

struct ScanCase {
    const char* name;
    std::vector<File> before;
    std::vector<File> after;
    Lines lines;
    ContentReads reads = ContentReads::Changed;
};

void PrintTo(const ScanCase& c, std::ostream* out) {
    *out << c.name;
}

class HandMadeScans : public testing::TestWithParam<ScanCase> {};

TEST_P(HandMadeScans, GiveOneTrueLineEach) {
    const ScanCase& c = GetParam();
    TrackedFiles after = filesFrom(c.after);
    EXPECT_THAT(linesOf(classifyPrecisely(filesFrom(c.before), after, {}, c.reads)),
                ElementsAreArray(c.lines));
}

const ScanCase kScans[] = {
    // A file deleted and another created that got its inode: the size and time tell them apart.
    {"ReusedInode",
     {{"Docs/old.txt", onDisk(1, 500, 3, 1000)}},
     {{"Docs/new.txt", onDisk(1, 500, 7, 2000)}},
     {"Added: Docs/new.txt", "Deleted: Docs/old.txt"}},
    {"ReusedInodeUnderTheSamePath",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000)}},
     {{"Docs/a.txt", onDisk(1, 500, 3, 2000)}},
     {"Modified: Docs/a.txt"}},
    // mv across file systems: a new inode on another device, the name, size and time kept.
    {"MoveAcrossFileSystems",
     {{"Music/song.mp3", onDisk(1, 500, 4096, 1000)}},
     {{"Backup/song.mp3", onDisk(2, 77, 4096, 1000)}},
     {"Moved: Music/song.mp3 To Backup/song.mp3"}},
    {"LookAlikeOfAnotherTime",
     {{"Music/song.mp3", onDisk(1, 500, 4096, 1000)}},
     {{"Backup/song.mp3", onDisk(2, 77, 4096, 1001)}},
     {"Added: Backup/song.mp3", "Deleted: Music/song.mp3"}},
    {"LookAlikeOfAnotherKind",
     {{"Music/song.mp3", onDisk(1, 500, 9, 1000)}},
     {{"Backup/song.mp3", onDisk(2, 77, 9, 1000, 0120777)}},
     {"Added: Backup/song.mp3", "Deleted: Music/song.mp3"}},
    // A whole tree of look-alikes moved across: each pairs with the one in the folder of the
    // same name.
    {"LookAlikeTreeMoved",
     {{"a/x/__init__.py", onDisk(1, 1, 10, 1000)}, {"a/y/__init__.py", onDisk(1, 2, 10, 1000)}},
     {{"b/y/__init__.py", onDisk(2, 3, 10, 1000)}, {"b/x/__init__.py", onDisk(2, 4, 10, 1000)}},
     {"Moved: a/x/__init__.py To b/x/__init__.py", "Moved: a/y/__init__.py To b/y/__init__.py"}},
    // Two names of one inode, both moved: each keeps its name.
    {"HardLinksMoved",
     {{"x/a.txt", onDisk(1, 9, 5, 1000)}, {"y/b.txt", onDisk(1, 9, 5, 1000)}},
     {{"w/b.txt", onDisk(1, 9, 5, 1000)}, {"z/a.txt", onDisk(1, 9, 5, 1000)}},
     {"Moved: y/b.txt To w/b.txt", "Moved: x/a.txt To z/a.txt"}},
    // One file under another device number (a file system mounted anew): unchanged.
    {"SamePathOtherDevice",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000)}},
     {{"Docs/a.txt", onDisk(7, 500, 3, 1000)}},
     {}},
    // Files known by their bytes: the bytes decide, whatever times and inodes say.
    {"SameBytesNewInodeAndTime",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"Docs/a.txt", onDisk(1, 501, 3, 2000), "abc"}},
     {}},
    {"OtherBytesOfTheSameSizeAndTime",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"Docs/a.txt", statusChangedAt(onDisk(1, 500, 3, 1000, 0100600), 2000), "abd"}},
     {"Modified: Docs/a.txt"}},
    {"SameBytesOtherMode",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"Docs/a.txt", onDisk(1, 501, 3, 2000, 0100600), "abc"}},
     {"Permissions: Docs/a.txt 644 To 600"}},
    {"OwnerAndGroup",
     {{"Docs/a.txt", ownedBy(0, 0), "abc"}},
     {{"Docs/a.txt", ownedBy(4000000001U, 0), "abc"}},
     {"Owner: Docs/a.txt root:root To 4000000001:root"}},
    // A snapshot of the version before knew no owners: no reason to report anything.
    {"OwnerNotKnownBefore",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000)}},
     {{"Docs/a.txt", ownedBy(0, 0)}},
     {}},
    // A rename by a tool that writes the file anew (git, rsync, tar, dpkg).
    {"MovedByBytes",
     {{"a/old.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"b/new.txt", onDisk(1, 900, 3, 5000), "abc"}},
     {"Moved: a/old.txt To b/new.txt"}},
    // The same inode, size and time, but the bytes differ: another file.
    {"SameInodeOtherBytes",
     {{"a/old.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"b/new.txt", onDisk(1, 500, 3, 1000), "xyz"}},
     {"Added: b/new.txt", "Deleted: a/old.txt"}},
    // The bytes of one side not known (it could not be read): its facts decide.
    {"MovedByFactsWhereOneSideIsNotKnown",
     {{"a/old.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"b/old.txt", onDisk(1, 500, 3, 1000)}},
     {"Moved: a/old.txt To b/old.txt"}},
    // One gone path serves one new path: the same inode first, then the same name, then the
    // nearest folder.
    {"OneGonePathForOneNewPath",
     {{"x/a.txt", onDisk(1, 5, 3, 1000), "abc"}},
     {{"y/z/b.txt", onDisk(1, 6, 3, 2000), "abc"}, {"x/c.txt", onDisk(1, 7, 3, 2000), "abc"}},
     {"Added: y/z/b.txt", "Moved: x/a.txt To x/c.txt"}},
    {"TheSameInodeFirst",
     {{"x/a.txt", onDisk(1, 5, 3, 1000), "abc"}, {"x/b.txt", onDisk(1, 6, 3, 1000), "abc"}},
     {{"y/a.txt", onDisk(1, 6, 3, 1000), "abc"}},
     {"Deleted: x/a.txt", "Moved: x/b.txt To y/a.txt"}},
    {"TheSameNameNext",
     {{"x/a.txt", onDisk(1, 5, 3, 1000), "abc"}, {"y/b.txt", onDisk(1, 6, 3, 1000), "abc"}},
     {{"z/b.txt", onDisk(1, 7, 3, 2000), "abc"}},
     {"Deleted: x/a.txt", "Moved: y/b.txt To z/b.txt"}},
    // Empty files carry no identity, even under one inode.
    {"EmptyFilesNeverMove",
     {{"x/a.txt", onDisk(1, 5, 0, 1000), ""}},
     {{"y/a.txt", onDisk(1, 5, 0, 1000), ""}},
     {"Added: y/a.txt", "Deleted: x/a.txt"}},
    // The stamp says unchanged, the bytes read again say otherwise: found by reading every
    // file again, and only so.
    {"ChangedBehindAnUnchangedStamp",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abd"}},
     {}},
    {"ChangedBehindAnUnchangedStampVerified",
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abc"}},
     {{"Docs/a.txt", onDisk(1, 500, 3, 1000), "abd"}},
     {"Modified: Docs/a.txt"},
     ContentReads::Every},
    // Written within a tick of the scan that recorded it: read again, whatever its stamp.
    {"RacyFileReadAgain",
     {{"Docs/a.txt", onDisk(1, 500, 3, kScannedAt - 1'000'000), "abc"}},
     {{"Docs/a.txt", onDisk(1, 500, 3, kScannedAt - 1'000'000), "abd"}},
     {"Modified: Docs/a.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Scans, HandMadeScans, testing::ValuesIn(kScans),
                         [](const testing::TestParamInfo<ScanCase>& each) {
                             return each.param.name;
                         });

TEST(FolderDistance, CountsTheStepsThroughTheFolderThatHoldsBoth) {
    EXPECT_EQ(folderDistance("", ""), 0U);
    EXPECT_EQ(folderDistance("a", ""), 1U);
    EXPECT_EQ(folderDistance("a/b", "a/c"), 2U);
    EXPECT_EQ(folderDistance("a/b/c", "a"), 2U);
    EXPECT_EQ(folderDistance("ab", "a"), 2U) << "whole components, not bytes";
}

}  // namespace
}  // namespace tw
