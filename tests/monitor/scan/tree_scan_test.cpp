// The tree scan on real temporary trees; failures that root cannot provoke with chmod come
// from the fault-injecting file system.
#include "monitor/scan/tree_scan.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitor/by_name/entry_scan.h"
#include "monitor/scan/folder_path.h"
#include "monitor/scan/skip_folders.h"
#include "platform/diagnostics.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/thread_limits.h"

namespace tw {
namespace {

using test::FaultyFileSystem;
using test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A scan as the report by name takes it: the entries, and how far the scan got.
struct ScanResult {
    // Kept in the order takeEntries() hands them over. The tests compare with ElementsAre, so the
    // order of the entries is checked along with their text.
    EntryList entries;
    ScanOutcome outcome;
};

// Three-argument overload beside the scan under test: it supplies an EntryScan as the receiver of
// what the walk finds and takes the entries out once the walk has returned. A scan that fails or
// stops early comes back the same way, with whatever entries byName yields, so callers must look
// at the outcome before trusting the list.
ScanResult scanTree(FileSystem& fileSystem, const std::string& root, const ScanOptions& options) {
    EntryScan byName;
    ScanResult result;
    result.outcome = scanTree(fileSystem, root, options, byName);
    result.entries = byName.takeEntries();
    return result;
}

ScanResult scan(const std::string& root, const std::string& skipText = "", unsigned threads = 0) {
    PosixFileSystem fileSystem;
    ScanOptions options;
    // A blank text does not reach splitSkipText(), so skipDirs keeps its default. The skip text
    // cases "" and "   " both take this way and must leave every file in the result.
    if (!trimBlanks(skipText).empty()) {
        options.skipDirs = splitSkipText(skipText);
    }
    options.threads = threads;
    return scanTree(fileSystem, root, options);
}

// The temporary folder's name is not known beforehand, so the expected entries for files directly
// under the root are put together with this at run time.
std::string ownName(const TempDir& dir) {
    return folderOwnName(dir.path());
}

// The last field of an entry is the file's mode bits in decimal: 0600 is 6*64 = 384, 0640 is 384 +
// 32 = 416, 0644 is 420 and 0755 is 448 + 40 + 5 = 493. README has no dot and .profile is hidden,
// so neither gives an entry.
TEST(TreeScan, TracksNamesWithADotThatAreNotHidden) {
    TempDir dir;
    dir.writeFile("README");
    dir.writeFile("notes.txt", "", 0644);
    dir.writeFile("a.b.c", "", 0600);
    dir.writeFile("run.sh", "", 0755);
    dir.writeFile(".profile");
    dir.writeFile("Docs/report.doc", "", 0640);
    dir.writeFile(".config/settings.ini");  // a hidden folder's files are tracked

    const ScanResult result = scan(dir.path());
    EXPECT_TRUE(result.outcome.complete());
    EXPECT_THAT(result.entries,
                ElementsAre("a.b.c; " + ownName(dir) + ";384",
                            "notes.txt; " + ownName(dir) + ";420", "report.doc; Docs;416",
                            "run.sh; " + ownName(dir) + ";493", "settings.ini; .config;420"));
}

TEST(TreeScan, EveryFileTracksHiddenNamesAndNamesWithoutADot) {
    TempDir dir;
    dir.writeFile("README");
    dir.writeFile("notes.txt");
    dir.writeFile(".profile");
    dir.writeFile(".ssh/authorized_keys", "", 0600);
    dir.writeFile("cron.d/backdoor");
    dir.writeFile("bad\nname");  // still no line of the snapshot
    // The link's own mode, 0777 = 511, is expected in the entry, not the mode of the target.
    ASSERT_EQ(::symlink("/proc/self/mounts", (dir / "mtab").c_str()), 0);

    PosixFileSystem fileSystem;
    ScanOptions options;
    options.everyFile = true;
    // Has to exist before the scan starts, since it gathers the problem lines reported from here
    // on.
    const ProblemCapture problems;
    const ScanResult result = scanTree(fileSystem, dir.path(), options);
    EXPECT_TRUE(result.outcome.complete());
    const std::string own = ownName(dir);
    // README comes after notes.txt, so the order of entries ignores case; by plain bytes the
    // capital R would come first.
    EXPECT_THAT(result.entries,
                ElementsAre(".profile; " + own + ";420", "authorized_keys; .ssh;384",
                            "backdoor; cron.d;420", "mtab; " + own + ";511",
                            "notes.txt; " + own + ";420", "README; " + own + ";420"));
    // The line break is written out as the four characters \x0A, which keeps the report on a
    // single line. Passing over such a name does not make the scan incomplete, as complete() above
    // shows.
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("bad\\x0Aname")));
}

TEST(TreeScan, AttributeNumberFollowsChmod) {
    TempDir dir;
    dir.writeFile("x/data.bin", "", 0644);
    EXPECT_THAT(scan(dir.path()).entries, ElementsAre("data.bin; x;420"));
    ::chmod((dir / "x/data.bin").c_str(), 04755);
    // The set-user-ID bit counts as well: 04000 is 2048, and 2048 + 493 for 0755 gives 2541.
    EXPECT_THAT(scan(dir.path()).entries, ElementsAre("data.bin; x;2541"));
}

TEST(TreeScan, SkipTextNamesFullFolderPathsExactly) {
    TempDir dir;
    dir.writeFile("Temp/a.txt");
    dir.writeFile("Temp/deep/b.txt");
    dir.writeFile("temp/lower.txt");  // another folder on Linux
    dir.writeFile("Keep/Temp/c.txt");
    dir.writeFile("x/d.txt");
    dir.writeFile("top.txt");
    const std::string& root = dir.path();
    std::string upperRoot = root;
    for (auto& c : upperRoot) {
        // The cast to unsigned char matters because std::toupper is undefined for negative values,
        // which a plain char may hold for bytes above 0x7F.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    struct Case {
        std::string skipText;
        std::vector<std::string> names;  // the file names that remain
    };
    const std::vector<std::string> all = {"a.txt", "b.txt",     "c.txt",
                                          "d.txt", "lower.txt", "top.txt"};
    // A piece must equal a folder's full path, and then everything below that folder goes too:
    // root/Temp removes a.txt and also deep/b.txt, but leaves Keep/Temp/c.txt. In the fourth case
    // the blank before the semicolon survives the split and is trimmed only when compared. A bare
    // "Temp" or a trailing slash matches no folder.
    const std::vector<Case> cases = {
        {"", all},
        {"   ", all},
        {"Temp", all},
        {" " + root + "/Temp ;" + root + "/nothing", {"c.txt", "d.txt", "lower.txt", "top.txt"}},
        {root + "/temp", {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},
        {upperRoot + "/TEMP;" + upperRoot + "/X", all},  // case counts
        {"  " + root + "/Keep/Temp  ", {"a.txt", "b.txt", "d.txt", "lower.txt", "top.txt"}},
        {root + "/Temp;" + root + "/x", {"c.txt", "lower.txt", "top.txt"}},
        {root, all},  // the root is never skipped
        {root + "/Temp/", all},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // Binding the loop to a member of the returned temporary keeps the whole ScanResult alive
        // until the loop ends.
        for (const auto& entry : scan(root, c.skipText).entries) {
            // Cuts at the first semicolon, which is enough because none of the file names used
            // here contains one.
            names.emplace_back(entry.substr(0, entry.find(';')));
        }
        EXPECT_EQ(names, c.names) << "skip text \"" << c.skipText << '"';
    }
}

// An entry holds the folder's own name and not its path, so both files give the same text. The two
// are kept, not merged: the number of equal entries carries information.
TEST(TreeScan, SameNameInSameNamedFoldersGivesTheEntryTwice) {
    TempDir dir;
    dir.writeFile("A/Docs/x.txt");
    dir.writeFile("B/Docs/x.txt");
    EXPECT_THAT(scan(dir.path()).entries, ElementsAre("x.txt; Docs;420", "x.txt; Docs;420"));
}

TEST(TreeScan, EmptyTreesAddNothing) {
    TempDir empty;
    EXPECT_THAT(scan(empty.path()).entries, IsEmpty());
    TempDir untracked;
    untracked.writeFile("README");
    untracked.writeFile(".hidden.txt");
    untracked.makeFolder("sub/deeper");
    const ScanResult result = scan(untracked.path());
    EXPECT_THAT(result.entries, IsEmpty());
    EXPECT_TRUE(result.outcome.complete());
    // The root, sub and sub/deeper: folders count as visited even when nothing in them is tracked.
    EXPECT_EQ(result.outcome.foldersVisited, 3U);
}

// Names pass through unchanged whatever their encoding, and a semicolon inside a name is not
// escaped. The entry starting with byte 0xE8 comes last, as bytes above ASCII sort behind the
// letters.
TEST(TreeScan, NamesAreBytes) {
    TempDir dir;
    dir.writeFile("caf\xE9.txt");                               // Latin-1, not UTF-8
    dir.writeFile("\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.md");  // UTF-8
    dir.writeFile("semi;colon.txt");
    dir.writeFile("tab\there.txt");
    EXPECT_THAT(scan(dir.path()).entries,
                ElementsAre("caf\xE9.txt; " + ownName(dir) + ";420",
                            "semi;colon.txt; " + ownName(dir) + ";420",
                            "tab\there.txt; " + ownName(dir) + ";420",
                            "\xE8\xAA\x9E.md; \xE6\x97\xA5\xE6\x9C\xAC;420"));
}

TEST(TreeScan, NamesWithLineBreaksArePassedOverAndReported) {
    TempDir dir;
    dir.writeFile("bad\nname.txt");
    dir.writeFile("bad\rname.txt");
    dir.writeFile("odd\nfolder/inside.txt");
    dir.writeFile("odd\nfolder/below/kept.txt");
    dir.writeFile("good.txt");
    const ProblemCapture problems;
    // inside.txt is left out because its entry would have to carry the folder's broken name. The
    // walk still goes below that folder, and kept.txt stays because its entry names just "below".
    EXPECT_THAT(scan(dir.path()).entries,
                ElementsAre("good.txt; " + ownName(dir) + ";420", "kept.txt; below;420"));
    const auto lines = problems.lines();
    // Two files and one folder give three lines; inside.txt gets no line of its own. The checks
    // below use Contains, so the order of the lines is left open.
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_THAT(lines, testing::Contains(HasSubstr("bad\\x0Aname.txt")));
    EXPECT_THAT(lines, testing::Contains(HasSubstr("bad\\x0Dname.txt")));
    EXPECT_THAT(lines, testing::Contains(HasSubstr("folder whose name holds a line break")));
}

TEST(TreeScan, LinksAreFilesAndNeverFollowed) {
    TempDir dir;
    dir.writeFile("tree/a.txt");
    TempDir outside;
    outside.writeFile("secret.txt");
    // Points at a folder above the scanned root: a walk that followed it would come back to tree
    // again and again. The link names have a dot so that they count as tracked files.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "tree/loop.d").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "tree/out.link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "tree/dangling.lnk").c_str()), 0);
    const ScanResult result = scan(dir / "tree");
    EXPECT_TRUE(result.outcome.complete());
    // The links show mode 0777 = 511, which is their own. secret.txt does not appear, and the
    // dangling link is an entry like the others because its target is not needed.
    EXPECT_THAT(result.entries, ElementsAre("a.txt; tree;420", "dangling.lnk; tree;511",
                                            "loop.d; tree;511", "out.link; tree;511"));
}

TEST(TreeScan, RootGivenThroughALinkIsFollowed) {
    TempDir dir;
    dir.writeFile("real/a.txt");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
    // The entry carries the name the root was given by, alias, and not the name real of the folder
    // behind the link. The trailing slash does not count as part of the name.
    EXPECT_THAT(scan(dir / "alias/").entries, ElementsAre("a.txt; alias;420"));
}

TEST(TreeScan, RootThatCannotBeOpenedFailsTheScan) {
    TempDir dir;
    dir.writeFile("file.txt");
    struct Case {
        std::string root;
        int errorNumber;
    };
    for (const Case& c : {Case{dir / "file.txt", ENOTDIR}, Case{dir / "missing", ENOENT}}) {
        const ProblemCapture problems;
        const ScanResult result = scan(c.root);
        // Must be an ASSERT, since the next line reads through the optional.
        ASSERT_TRUE(result.outcome.rootError) << c.root;
        EXPECT_EQ(result.outcome.rootError->errorNumber, c.errorNumber);
        EXPECT_FALSE(result.outcome.complete());
        EXPECT_THAT(result.entries, IsEmpty());
        // A root that cannot be opened gives exactly one problem line, and that line names the
        // root.
        EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr(c.root)));
    }
}

TEST(TreeScan, UnreadableFoldersAreReportedAndPassedOver) {
    TempDir dir;
    dir.writeFile("ok/a.txt");
    dir.writeFile("locked/b.txt");
    dir.writeFile("locked/below/c.txt");
    dir.writeFile("partial/d.txt");
    dir.writeFile("partial/e.txt");
    FaultyFileSystem fileSystem;
    // Opening and reading fail separately: locked cannot be opened at all, while partial opens and
    // then fails as its names are read. Both must end up in unreadableFolders with their own error
    // number.
    fileSystem.failOpen(dir / "locked", EACCES);
    fileSystem.failRead(dir / "partial", EIO);

    const ProblemCapture problems;
    const ScanResult result = scanTree(fileSystem, dir.path(), {});
    EXPECT_FALSE(result.outcome.rootError);
    EXPECT_FALSE(result.outcome.complete());
    ASSERT_EQ(result.outcome.unreadableFolders.size(), 2U);
    // The indexes rely on the folders being listed in a fixed order, locked before partial,
    // however the work was shared out.
    EXPECT_EQ(result.outcome.unreadableFolders[0].path, dir / "locked");
    EXPECT_EQ(result.outcome.unreadableFolders[0].errorNumber, EACCES);
    EXPECT_EQ(result.outcome.unreadableFolders[1].path, dir / "partial");
    EXPECT_EQ(result.outcome.unreadableFolders[1].errorNumber, EIO);
    EXPECT_THAT(result.entries, testing::Contains("a.txt; ok;420"));
    EXPECT_THAT(result.entries, testing::Not(testing::Contains("b.txt; locked;420")));
    // c.txt sits in a subfolder that has no fault of its own; it is missing because the walk
    // cannot get past locked. The test makes no claim about d.txt and e.txt, whose folder failed
    // while being read.
    EXPECT_THAT(result.entries, testing::Not(testing::Contains("c.txt; below;420")));
    EXPECT_EQ(problems.lines().size(), 2U);
}

// Each error opening a subfolder means one thing: the folder went away or was swapped for
// something else (the tree changed, so it is read again, here at every attempt), or it
// cannot be read and is passed over with one line. Nothing in between is taken for empty.
TEST(TreeScan, EachErrorOpeningASubfolderMeansWhatThePolicySays) {
    TempDir dir;
    dir.writeFile("ok/a.txt");
    dir.writeFile("sub/b.txt");
    struct Case {
        int errorNumber;
        bool treeChanged;
    };
    const Case cases[] = {{ENOENT, true}, {ENOTDIR, true}, {ELOOP, true},  {EACCES, false},
                          {EPERM, false}, {EIO, false},    {EMFILE, false}};
    for (const Case& c : cases) {
        FaultyFileSystem fileSystem;
        fileSystem.failOpen(dir / "sub", c.errorNumber);
        const ProblemCapture problems;
        const ScanResult result = scanTree(fileSystem, dir.path(), {});
        // Copied into a string because a later call of strerror may overwrite the text it
        // returned.
        const std::string what = std::strerror(c.errorNumber);
        EXPECT_FALSE(result.outcome.rootError) << what;
        EXPECT_EQ(result.outcome.treeChanged.has_value(), c.treeChanged) << what;
        // usable() is weaker than complete(): an unreadable folder leaves a result with a gap that
        // can still be used, while a tree that kept changing leaves none.
        EXPECT_EQ(result.outcome.usable(), !c.treeChanged) << what;
        if (!c.treeChanged) {
            ASSERT_EQ(result.outcome.unreadableFolders.size(), 1U) << what;
            EXPECT_EQ(result.outcome.unreadableFolders[0].errorNumber, c.errorNumber);
            EXPECT_THAT(problems.lines(),
                        ElementsAre(HasSubstr("passed over a folder that cannot be read")))
                << what;
            EXPECT_THAT(result.entries, ElementsAre("a.txt; ok;420")) << what;
        } else {
            EXPECT_THAT(result.outcome.unreadableFolders, IsEmpty()) << what;
            // With n attempts there are n - 1 readings again. The last failed attempt is followed
            // by no other, so it adds no such line.
            EXPECT_EQ(problems.lines().size(), std::size_t{kScanAttempts - 1})
                << what << ": one line for each reading again";
        }
    }
}

TEST(TreeScan, UnreadableFolderOnARealTree) {
    if (::geteuid() == 0) {
        GTEST_SKIP()
            << "root reads folders whatever their mode (the fault-injecting test covers it)";
    }
    TempDir dir;
    dir.writeFile("ok/a.txt");
    dir.writeFile("locked/b.txt");
    ::chmod((dir / "locked").c_str(), 0);
    const ProblemCapture problems;
    const ScanResult result = scan(dir.path());
    // Mode 0 takes away the right to open the folder, which gives the same EACCES the injected
    // fault produces.
    ASSERT_EQ(result.outcome.unreadableFolders.size(), 1U);
    EXPECT_EQ(result.outcome.unreadableFolders[0].errorNumber, EACCES);
    EXPECT_THAT(result.entries, ElementsAre("a.txt; ok;420"));
}

// Lowers the soft limit of open files for the life of the object.
class OpenFileLimit {
  public:
    explicit OpenFileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        // Just the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again and the destructor's restore would fail.
        lower.rlim_cur = files;
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would put the saved limit back a second time, possibly while another object still
    // relies on the lower one.
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

  private:
    rlimit saved_{};
};

TEST(TreeScan, FolderSwappedForALinkWhileScanningLeadsNowhereOutside) {
    // With one folder held open (the root), every folder below is reached through the names
    // from the root; otherwise from its parent.
    for (unsigned held : {0U, 1U}) {
        TempDir dir;
        dir.writeFile("tree/A/B/inside.txt");
        TempDir outside;
        // The inner folder is also called B, so that once A is a link, the path tree/A/B leads to
        // this one. A scan that followed the link would then show "secret.txt; B;420".
        outside.writeFile("B/secret.txt");
        FaultyFileSystem fileSystem;
        bool swapped = false;
        fileSystem.beforeListing([&](const std::string& path) {
            // Just before A/B is opened, its owner puts a link to a folder outside in A's place.
            if (path == dir / "tree/A/B" && !swapped) {
                // The flag limits the swap to one. Without it, a further listing of the same path
                // would try to rename A again.
                swapped = true;
                std::filesystem::rename(dir / "tree/A", dir / "tree/A.moved");
                std::filesystem::create_directory_symlink(outside.path(), dir / "tree/A");
            }
        });
        ScanOptions options;
        options.heldFolders = held;
        const ProblemCapture problems;
        const ScanResult result = scanTree(fileSystem, dir / "tree", options);
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(result.outcome.complete()) << held << " held";
        // The swap leaves A.moved with the real B and a link called A, which has no dot and so
        // gives no entry. The expected entry is therefore the same whether B was reached through
        // the original folder or found under A.moved in a new reading.
        EXPECT_THAT(result.entries, ElementsAre("inside.txt; B;420")) << held << " held";
    }
}

// Makes `depth` nested folders of 200-character names below `root` (a path far longer than
// PATH_MAX) with one file at the bottom, and removes them at the end; both through folder
// descriptors, as no path call can reach them.
class DeepChain {
  public:
    // Goes down one level at a time, opening each folder relative to its parent and closing the
    // parent straight after, so at most two descriptors are open however deep the chain gets. The
    // file ends up in the last folder.
    DeepChain(const std::string& root, int depth) : root_(root), depth_(depth) {
        int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < depth; ++level) {
            ::mkdirat(at, name(level).c_str(), 0755);
            const int next = ::openat(at, name(level).c_str(), O_RDONLY | O_DIRECTORY);
            ::close(at);
            at = next;
        }
        ::close(::openat(at, "deep.txt", O_WRONLY | O_CREAT, 0644));
        ::close(at);
    }
    // remove() closes the descriptor it is given, so nothing is left to close here.
    ~DeepChain() { remove(::open(root_.c_str(), O_RDONLY | O_DIRECTORY), 0); }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    static std::string name(int level) {
        // 199 equal letters and a "d" make 200 characters without a dot. The letter follows the
        // level and starts over after 26: level 0 uses 'a', and level 29 uses 'd' because 29 % 26
        // = 3.
        return std::string(199, static_cast<char>('a' + level % 26)) + "d";
    }

  private:
    // Takes ownership of `at` and closes it. It recurses to the bottom first and unlinks on the
    // way back up, since a folder can be removed only once it is empty. One descriptor stays open
    // per level, 31 for a depth of 30.
    void remove(int at, int level) {
        if (level == depth_) {
            ::unlinkat(at, "deep.txt", 0);
        } else {
            remove(::openat(at, name(level).c_str(), O_RDONLY | O_DIRECTORY), level + 1);
            ::unlinkat(at, name(level).c_str(), AT_REMOVEDIR);
        }
        ::close(at);
    }

    std::string root_;
    int depth_;
};

TEST(TreeScan, PathsLongerThanPathMaxAreRead) {
    TempDir dir;
    constexpr int kDepth = 30;  // 30 names of 200 bytes: 6,000 bytes, PATH_MAX is 4,096
    // Declared after dir and thus destroyed before it, so the chain is already gone when the
    // destructor of TempDir runs.
    const DeepChain chain(dir.path(), kDepth);
    dir.writeFile("top.txt");
    const ProblemCapture problems;
    const ScanResult result = scan(dir.path());
    EXPECT_TRUE(result.outcome.complete());
    EXPECT_THAT(result.entries, ElementsAre("deep.txt; " + DeepChain::name(kDepth - 1) + ";420",
                                            "top.txt; " + ownName(dir) + ";420"));
    EXPECT_THAT(problems.lines(), IsEmpty());
}

TEST(TreeScan, DeepTreesAreReadWithAFewDescriptors) {
    // Each level holds a leaf folder beside the one that goes on, so that a depth-first
    // walk leaves a folder waiting at every level.
    TempDir dir;
    std::string level;
    for (int depth = 0; depth < 120; ++depth) {
        // The path grows by one folder per round: n0/, then n0/n1/, and so on. Each level gets a
        // leaf with one file, which gives 120 files in all.
        level += "n" + std::to_string(depth) + "/";
        dir.writeFile(level + "leaf/f" + std::to_string(depth) + ".txt");
    }
    // Taken before the limit is lowered, as the reference for the two scans below.
    const EntryList expected = scan(dir.path()).entries;
    ASSERT_EQ(expected.size(), 120U);
    // 64 descriptors for 120 nested levels: a walk holding one open per level would run out. Being
    // declared after dir, the object restores the limit before the tree's own destructor runs.
    const OpenFileLimit limit(64);
    for (unsigned threads : {1U, 8U}) {
        const ScanResult result = scan(dir.path(), "", threads);
        EXPECT_TRUE(result.outcome.complete()) << threads << " threads";
        EXPECT_EQ(result.entries, expected) << threads << " threads";
    }
}

TEST(TreeScan, FolderMovedWhileScanningIsReadAgain) {
    TempDir dir;
    dir.writeFile("Src/Stuff/a.txt");
    dir.writeFile("Src/Stuff/b.txt");
    dir.makeFolder("Dst");
    dir.writeFile("top.txt");
    struct Case {
        const char* what;
        int moves;  // how many times the folder moves just before it is opened
        bool usable;
    };
    for (const Case& c : {Case{"moved once", 1, true}, Case{"keeps moving", 99, false}}) {
        FaultyFileSystem fileSystem;
        int moves = 0;
        // Runs just before a folder is opened, so the walk has already seen the name in the
        // parent's listing and then finds it gone. The next reading meets the folder under the
        // other parent, where it may be moved again.
        fileSystem.beforeListing([&](const std::string& path) {
            const bool atSource = path == dir / "Src/Stuff";
            if ((atSource || path == dir / "Dst/Stuff") && moves < c.moves) {
                ++moves;
                std::filesystem::rename(path, dir / (atSource ? "Dst/Stuff" : "Src/Stuff"));
            }
        });
        const ProblemCapture problems;
        // One thread: with more, a reading that is being given up may still open the folder
        // where it went, and move it once more than the readings count.
        ScanOptions options;
        options.threads = 1;
        const ScanResult result = scanTree(fileSystem, dir.path(), options);
        EXPECT_EQ(result.outcome.usable(), c.usable) << c.what;
        if (c.usable) {
            EXPECT_THAT(result.entries, ElementsAre("a.txt; Stuff;420", "b.txt; Stuff;420",
                                                    "top.txt; " + ownName(dir) + ";420"));
            EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("changed while it was read")));
        } else {
            ASSERT_TRUE(result.outcome.treeChanged) << c.what;
            // The error of opening a name that was listed a moment before and has since moved
            // away.
            EXPECT_EQ(result.outcome.treeChanged->errorNumber, ENOENT);
            EXPECT_THAT(result.outcome.trouble(), HasSubstr("kept changing"));
            // One move per reading, so the count of moves is also the count of readings. It stops
            // well before the 99 the case would allow.
            EXPECT_EQ(moves, kScanAttempts) << "read again, a few times at most";
        }
        // Puts the folder back for the next case. After an even number of moves it is already in
        // Src, and renaming a path to itself does nothing; after an odd number, such as the single
        // move of the first case, it is in Dst.
        std::filesystem::rename(dir / (moves % 2 == 0 ? "Src/Stuff" : "Dst/Stuff"),
                                dir / "Src/Stuff");
    }
}

// A folder moved while the tree is read, where no listing shows it gone: from a parent not
// yet read into one read already, or anywhere once its parent was read. Only the folders'
// stamps, looked at again after the walk, tell; the file system's clock is set ahead so that
// no folder looks changed in the very tick it was read.
TEST(TreeScan, FolderMovedBehindTheWalkIsReadAgain) {
    struct Case {
        const char* what;
        bool afterTheWalk;  // moved once every folder was read, before they are looked at again
        int moves;          // readings in which it moves
        bool usable;
    };
    for (const Case& c :
         {Case{"into a parent read already", false, 1, true}, Case{"after the walk", true, 1, true},
          Case{"after every walk", true, 99, false}}) {
        TempDir dir;
        dir.writeFile("Early/Box/a.txt");
        dir.writeFile("Early/Box/b.txt");
        dir.makeFolder("Late");
        FaultyFileSystem fileSystem;
        fileSystem.shiftChangeTime(std::chrono::nanoseconds(std::chrono::hours(1)).count());
        // The parents read so far in the current reading. It is emptied when the root is listed,
        // because that is where a reading begins.
        std::set<std::string> listed;
        int moves = 0;
        // Moves the box from the parent about to be read into the other one, read already.
        const auto moveBox = [&](const std::string& from) {
            const std::string to = from == dir / "Early" ? dir / "Late" : dir / "Early";
            // The box may already lie under the other parent, and then there is nothing to move.
            // In the first case a move thus happens only when the box is in the parent that is
            // read second.
            if (moves < c.moves && std::filesystem::exists(from + "/Box")) {
                ++moves;
                std::filesystem::rename(from + "/Box", to + "/Box");
            }
        };
        fileSystem.beforeListing([&](const std::string& path) {
            if (path == dir.path()) {
                listed.clear();  // a new reading
            }
            const bool parent = path == dir / "Early" || path == dir / "Late";
            // A nonempty set means the other parent has been read. The path itself is added
            // further down, after this test, so that a parent does not count as its own
            // predecessor.
            if (parent && !c.afterTheWalk && !listed.empty()) {
                moveBox(path);
            }
            if (parent) {
                listed.insert(path);
            }
        });
        fileSystem.beforeLookingAgain([&](const std::string& path) {
            // The root being looked at again serves as the signal that the walk is over. The box
            // is taken from wherever it is now, so in repeated readings it goes back and forth
            // between Early and Late.
            if (c.afterTheWalk && path == dir.path()) {
                moveBox(std::filesystem::exists(dir / "Early/Box") ? dir / "Early" : dir / "Late");
            }
        });
        ScanOptions options;
        options.threads = 1;
        const ProblemCapture problems;
        const ScanResult result = scanTree(fileSystem, dir.path(), options);
        // Makes sure the hook really moved the box; without a move the checks below would say
        // nothing about noticing one.
        EXPECT_GE(moves, 1) << c.what;
        EXPECT_EQ(result.outcome.usable(), c.usable) << c.what;
        if (c.usable) {
            EXPECT_THAT(result.entries, ElementsAre("a.txt; Box;420", "b.txt; Box;420")) << c.what;
            EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("changed before the whole tree")))
                << c.what;
        } else {
            EXPECT_EQ(moves, kScanAttempts) << c.what;
            EXPECT_THAT(result.outcome.trouble(), HasSubstr("kept changing")) << c.what;
        }
    }
}

// A folder changed in the same tick of the clock as it is read could change again unseen:
// its stamp would not move. It is read again once that tick is past, and said nowhere.
TEST(TreeScan, FolderChangedInTheTickItIsReadIsReadAgainOnceTheTickIsPast) {
    for (const bool keepsChanging : {false, true}) {
        TempDir dir;
        dir.writeFile("Docs/a.txt");
        // The clock is not set ahead here, unlike in the test above: the folder's fresh stamp has
        // to fall in the tick of its reading.
        FaultyFileSystem fileSystem;
        int readings = 0;
        fileSystem.beforeListing([&](const std::string& path) {
            // The counter stands first in the condition, so it goes up at each listing of Docs,
            // including those where nothing is changed.
            if (path == dir / "Docs" && (++readings == 1 || keepsChanging)) {
                // Creating and removing the file leaves the folder with the same names as before,
                // but with a new stamp.
                dir.writeFile("Docs/b.tmp");  // untracked: only the folder's stamp shows it
                std::filesystem::remove(dir / "Docs/b.tmp");
            }
        });
        const ProblemCapture problems;
        const ScanResult result = scanTree(fileSystem, dir.path(), {});
        if (keepsChanging) {
            EXPECT_EQ(readings, kScanAttempts);
            EXPECT_FALSE(result.outcome.usable());
            EXPECT_THAT(result.outcome.trouble(), HasSubstr("changed as they were read"));
        } else {
            // The first reading came too soon after the change. The second finds the folder
            // untouched since and is accepted, without a problem line.
            EXPECT_EQ(readings, 2);
            EXPECT_TRUE(result.outcome.complete());
            EXPECT_THAT(result.entries, ElementsAre("a.txt; Docs;420"));
            EXPECT_THAT(problems.lines(), IsEmpty());
        }
    }
}

// What a reading that is given up met is said once, by the reading that counts.
TEST(TreeScan, ProblemsAreSaidOnceWhenTheTreeIsReadAgain) {
    TempDir dir;
    dir.writeFile("Locked/a.txt");
    dir.writeFile("Docs/b.txt");
    FaultyFileSystem fileSystem;
    fileSystem.failOpen(dir / "Locked", EACCES);
    bool touched = false;
    fileSystem.beforeListing([&](const std::string& path) {
        // std::exchange returns the old value while setting the flag, so the file is written at
        // the first listing of Docs and not at later ones. Other paths leave the flag alone
        // because the comparison comes first.
        if (path == dir / "Docs" && !std::exchange(touched, true)) {
            dir.writeFile("Docs/c.tmp");
        }
    });
    const ProblemCapture problems;
    EXPECT_TRUE(scanTree(fileSystem, dir.path(), {}).outcome.usable());
    // Opening Locked fails in each reading, yet a single line is expected. Lines written directly
    // during the walk would show up once per reading.
    EXPECT_THAT(problems.lines(),
                ElementsAre(HasSubstr("passed over a folder that cannot be read")));
}

TEST(TreeScan, ResultDoesNotDependOnThreadsOrListingOrder) {
    TempDir dir;
    for (int branch = 0; branch < 20; ++branch) {
        for (int leaf = 0; leaf < 15; ++leaf) {
            const std::string folder = "b" + std::to_string(branch) + "/" +
                                       (leaf % 3 == 0 ? "Docs" : "l" + std::to_string(leaf));
            // The names are chosen to collide. Leaves 0, 3, 6, 9 and 12 share one Docs folder per
            // branch, Docs appears in all 20 branches, and File0.TXT and file0.txt differ in case
            // alone. Where entries tie like this, an incomplete ordering would let the order of
            // arrival show through.
            dir.writeFile(folder + "/File" + std::to_string(leaf % 4) + ".TXT");
            dir.writeFile(folder + "/file" + std::to_string(leaf) + ".txt");
        }
    }
    const EntryList single = scan(dir.path(), "", 1).entries;
    // Compared with entryLess itself, so that a run with one thread is known to be sorted before
    // it serves as the reference for the others.
    EXPECT_TRUE(std::is_sorted(single.begin(), single.end(),
                               [](const auto& a, const auto& b) { return entryLess(a, b); }));
    for (unsigned threads : {2U, 8U}) {
        EXPECT_EQ(scan(dir.path(), "", threads).entries, single) << threads << " threads";
    }
}

// The threads of a scan follow the CPUs this process may use.
TEST(TreeScan, ThreadsFollowTheCpusTheProcessMayUse) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        dir.writeFile("f" + std::to_string(i) + "/a.txt");
    }
    // Returns how many different threads listed a folder during one scan with default options.
    // Inside it EXPECT is used and not ASSERT, which needs a function returning void.
    const auto threadsListing = [&] {
        FaultyFileSystem fileSystem;
        std::mutex mutex;
        std::set<std::thread::id> threads;
        fileSystem.beforeListing([&](const std::string&) {
            // Sleeps before taking the lock. Under the lock the threads would wait for one
            // another, and a single one could get through many folders before the rest had joined
            // in.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // room for the others
            // The hook runs on whichever thread lists the folder, so the shared set needs the
            // lock.
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(scanTree(fileSystem, dir.path(), {}).entries.size(), 40U);
        return threads.size();
    };
    // With a single usable CPU there is no second thread to expect, so this half is left out.
    if (usableCpus() > 1) {
        EXPECT_GT(threadsListing(), 1U);
    }
    // Comes after the first measurement, which needs the full set of CPUs, and lasts until the end
    // of the test.
    const test::FewCpus pinned(1);
    EXPECT_EQ(threadsListing(), 1U);
}

TEST(TreeScanDeathTest, ReadsTheWholeTreeWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator needs more address space than the test leaves";
#endif
    // In this style the child process runs the test program anew up to the death test, instead of
    // going on from a plain fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so refusing threads there does not touch the other
    // tests. The code tells the endings apart: 0 for a whole tree, 1 for a partial one, 2 when
    // threads could not be refused. The inner block closes before the last std::exit, which does
    // not destroy local objects, so that the destructor of TempDir gets to run.
    EXPECT_EXIT(
        {
            bool whole = false;
            {
                TempDir dir;
                for (int i = 0; i < 20; ++i) {
                    dir.writeFile("f" + std::to_string(i) + "/a.txt");
                }
                if (!test::refuseNewThreads()) {
                    std::exit(2);
                }
                const ScanResult result = scan(dir.path(), "", 4);
                whole = result.outcome.complete() && result.entries.size() == 20;
            }
            std::exit(whole ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TreeScan, StopsBetweenFoldersWhenAsked) {
    TempDir dir;
    for (int i = 0; i < 50; ++i) {
        dir.writeFile("f" + std::to_string(i) + "/a.txt");
    }
    FaultyFileSystem fileSystem;
    std::stop_source stop;
    int listed = 0;
    fileSystem.beforeListing([&](const std::string&) {
        // The request comes during the fifth listing. That folder is still finished, but a sixth
        // must not be started, which is why listed stays at 5 below.
        if (++listed == 5) {
            stop.request_stop();
        }
    });
    ScanOptions options;
    // With more threads, others could be listing folders when the stop is requested, and the plain
    // counter would be shared between them.
    options.threads = 1;
    options.stop = stop.get_token();
    const ScanResult result = scanTree(fileSystem, dir.path(), options);
    EXPECT_TRUE(result.outcome.cancelled);
    EXPECT_FALSE(result.outcome.complete());
    EXPECT_EQ(listed, 5);
    // The root is the first of the five listings and holds no file itself, so the other four
    // folders can give four entries at most.
    EXPECT_LT(result.entries.size(), 5U);
}

TEST(TreeScan, ProgressCountsFoldersAndEntries) {
    TempDir dir;
    dir.writeFile("a/1.txt");
    dir.writeFile("a/2.txt");
    dir.writeFile("b/3.txt");
    PosixFileSystem fileSystem;
    ScanProgress progress;
    ScanOptions options;
    options.progress = &progress;
    scanTree(fileSystem, dir.path(), options);
    // The root counts too: root, a and b. The counters are read after the scan has returned, so
    // they are final.
    EXPECT_EQ(progress.foldersVisited.load(), 3U);
    EXPECT_EQ(progress.entriesFound.load(), 3U);
}

TEST(ArrayContainsLoop, ComparesTrimmedAndExact) {
    // Blanks are trimmed on both sides of the comparison: the first value matches without its
    // blanks, and a target with leading blanks matches "/x". Case, a trailing slash and a tab
    // inside the path still make a difference.
    const std::vector<std::string> values = {" /Data/Temp ", "/x", ""};
    const SkipFolders skip(values);
    EXPECT_TRUE(ArrayContainsLoop(skip, "/Data/Temp"));
    EXPECT_TRUE(ArrayContainsLoop(skip, "  /x"));
    EXPECT_FALSE(ArrayContainsLoop(skip, "/data/temp"));
    EXPECT_FALSE(ArrayContainsLoop(skip, "/X"));
    // The blank target trims to nothing and so equals the empty third value. With a list lacking
    // an empty piece it would not match.
    EXPECT_TRUE(ArrayContainsLoop(skip, "   ")) << "an empty piece matches a blank target";
    EXPECT_FALSE(ArrayContainsLoop(skip, "/Data/Temp/"));
    EXPECT_FALSE(ArrayContainsLoop(skip, "/Data/\tTemp"));
    // An empty list matches nothing.
    EXPECT_FALSE(ArrayContainsLoop(SkipFolders(), "/x"));
}

TEST(SplitSkipText, TrimsTheWholeTextNotThePieces) {
    // The blanks at both ends go, and those around the semicolon stay in the pieces. That does no
    // harm to the skipping, because ArrayContainsLoop trims each side when it compares.
    EXPECT_THAT(splitSkipText("  /a ; /b  "), ElementsAre("/a ", " /b"));
    // Two semicolons make three pieces: empty ones are kept, also at the end.
    EXPECT_THAT(splitSkipText("/a;;"), ElementsAre("/a", "", ""));
}

TEST(FolderOwnName, IsTheLastComponent) {
    EXPECT_EQ(folderOwnName("/data/Docs"), "Docs");
    EXPECT_EQ(folderOwnName("/data/Docs//"), "Docs");
    // The root of the file system has no last component, so its own name is empty.
    EXPECT_EQ(folderOwnName("/"), "");
    EXPECT_EQ(folderOwnName("relative"), "relative");
    TempDir dir;
    // A final "." stands for the folder itself, so the name comes from the component before it.
    EXPECT_EQ(folderOwnName(dir.path() + "/."), folderOwnName(dir.path()));
    // No second slash is added when the folder already ends in one, as "/" does.
    EXPECT_EQ(joinPath("/", "x"), "/x");
    EXPECT_EQ(joinPath("/a", "x"), "/a/x");
}

}  // namespace
}  // namespace tw
