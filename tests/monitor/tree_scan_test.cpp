// The tree scan on real temporary trees; failures that root cannot provoke with chmod come
// from the fault-injecting file system.
#include "monitor/tree_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "monitor/entry_list.h"
#include "platform/diagnostics.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::FaultyFileSystem;
using test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

ScanResult scan(const std::string& root, const std::string& skipText = "", unsigned threads = 0) {
    PosixFileSystem fileSystem;
    ScanOptions options;
    options.skipText = skipText;
    options.threads = threads;
    return scanTree(fileSystem, root, options);
}

std::string ownName(const TempDir& dir) {
    return folderOwnName(dir.path());
}

TEST(TreeScan, TracksNamesWithADotThatAreNotHidden) {
    TempDir dir;
    // README has no dot and .profile begins with one, so neither appears in the expected list. The
    // leading dot of .config does not matter, because it is a folder.
    dir.writeFile("README");
    dir.writeFile("notes.txt", "", 0644);
    dir.writeFile("a.b.c", "", 0600);
    dir.writeFile("run.sh", "", 0755);
    dir.writeFile(".profile");
    dir.writeFile("Docs/report.doc", "", 0640);
    dir.writeFile(".config/settings.ini");  // a hidden folder's files are tracked

    const ScanResult result = scan(dir.path());
    EXPECT_TRUE(result.outcome.complete());
    // The modes in decimal: 0600 is 384, 0640 is 416 and 0755 is 493. Files directly in the root
    // carry the root's own name as their folder.
    EXPECT_THAT(result.entries,
                ElementsAre("a.b.c; " + ownName(dir) + ";384",
                            "notes.txt; " + ownName(dir) + ";420", "report.doc; Docs;416",
                            "run.sh; " + ownName(dir) + ";493", "settings.ini; .config;420"));
}

TEST(TreeScan, AttributeNumberFollowsChmod) {
    TempDir dir;
    dir.writeFile("x/data.bin", "", 0644);
    EXPECT_THAT(scan(dir.path()).entries, ElementsAre("data.bin; x;420"));
    ::chmod((dir / "x/data.bin").c_str(), 04755);
    // The set-user-ID bit is part of the number: 04000 is 2048, and with 493 for 0755 that makes
    // 2541.
    EXPECT_THAT(scan(dir.path()).entries, ElementsAre("data.bin; x;2541"));
}

TEST(TreeScan, SkipTextNamesFullFolderPaths) {
    TempDir dir;
    dir.writeFile("Temp/a.txt");
    dir.writeFile("Temp/deep/b.txt");
    dir.writeFile("Keep/Temp/c.txt");
    dir.writeFile("x/d.txt");
    dir.writeFile("top.txt");
    const std::string root = dir.path();
    std::string upperRoot = root;
    for (auto& c : upperRoot) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }

    struct Case {
        std::string skipText;
        std::vector<std::string> names;  // the file names that remain
    };
    const std::vector<Case> cases = {
        {"", {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},
        {"   ", {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},
        {"Temp", {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},
        {upperRoot + "/temp ;" + root + "/nothing", {"c.txt", "d.txt", "top.txt"}},
        {"  " + root + "/Keep/Temp  ", {"a.txt", "b.txt", "d.txt", "top.txt"}},
        {root + "/Temp;" + root + "/x", {"c.txt", "top.txt"}},
        {root, {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},  // the root is never skipped
        {root + "/Temp/", {"a.txt", "b.txt", "c.txt", "d.txt", "top.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& entry : scan(root, c.skipText).entries) {
            names.push_back(entry.substr(0, entry.find(';')));
        }
        EXPECT_EQ(names, c.names) << "skip text \"" << c.skipText << '"';
    }
}

TEST(TreeScan, SameNameInSameNamedFoldersGivesTheEntryTwice) {
    TempDir dir;
    dir.writeFile("A/Docs/x.txt");
    dir.writeFile("B/Docs/x.txt");
    // An entry holds only the folder's own name, so A/Docs and B/Docs give equal text. Both must
    // stay in the list; a container that drops duplicates would lose a file.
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
    // The three folders are the root, sub and sub/deeper. Folders count as visited even when they
    // hold nothing that is tracked.
    EXPECT_EQ(result.outcome.foldersVisited, 3U);
}

TEST(TreeScan, NamesAreBytes) {
    TempDir dir;
    dir.writeFile("caf\xE9.txt");                               // Latin-1, not UTF-8
    dir.writeFile("\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.md");  // UTF-8
    dir.writeFile("semi;colon.txt");
    dir.writeFile("tab\there.txt");
    // The order is by unsigned byte value: the name starting with 0xE8 comes after the ASCII ones.
    // Compared as signed characters it would come first.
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
    // The capture has to exist before the scan starts, or the lines reported during the scan would
    // be missed.
    const ProblemCapture problems;
    // inside.txt is left out because its entry would have to carry the folder name with the line
    // break. kept.txt lies one level deeper, and its entry names only the folder below, so it
    // stays.
    EXPECT_THAT(scan(dir.path()).entries,
                ElementsAre("good.txt; " + ownName(dir) + ";420", "kept.txt; below;420"));
    const auto lines = problems.lines();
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
    // This link points to the folder above the scanned one. A scan that followed it would enter
    // tree again and again.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "tree/loop.d").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "tree/out.link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "tree/dangling.lnk").c_str()), 0);
    const ScanResult result = scan(dir / "tree");
    EXPECT_TRUE(result.outcome.complete());
    // 511 is 0777, the mode of the links themselves on Linux. The target's mode would not do, as
    // the dangling link has no target at all.
    EXPECT_THAT(result.entries, ElementsAre("a.txt; tree;420", "dangling.lnk; tree;511",
                                            "loop.d; tree;511", "out.link; tree;511"));
}

TEST(TreeScan, RootGivenThroughALinkIsFollowed) {
    TempDir dir;
    dir.writeFile("real/a.txt");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
    // The entry carries the name the root was given by, alias, and not the name of the folder
    // behind the link. The slash at the end must not turn that name into an empty one.
    EXPECT_THAT(scan(dir / "alias/").entries, ElementsAre("a.txt; alias;420"));
}

TEST(TreeScan, RootThatCannotBeOpenedFailsTheScan) {
    TempDir dir;
    dir.writeFile("file.txt");
    struct Case {
        std::string root;
        int errorNumber;
    };
    // Opening a regular file as a folder and opening a missing path fail with different error
    // numbers, and the number must reach the caller unchanged.
    for (const Case& c : {Case{dir / "file.txt", ENOTDIR}, Case{dir / "missing", ENOENT}}) {
        const ProblemCapture problems;
        const ScanResult result = scan(c.root);
        // The error is read through the optional on the next line, so the test has to stop here
        // when it is empty.
        ASSERT_TRUE(result.outcome.rootError) << c.root;
        EXPECT_EQ(result.outcome.rootError->errorNumber, c.errorNumber);
        EXPECT_FALSE(result.outcome.complete());
        EXPECT_THAT(result.entries, IsEmpty());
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
    dir.writeFile("gone/f.txt");
    FaultyFileSystem fileSystem;
    fileSystem.failOpen(dir / "locked", EACCES);
    fileSystem.failRead(dir / "partial", EIO);
    fileSystem.failOpen(dir / "gone", ENOENT);  // deleted between listing and opening

    const ProblemCapture problems;
    const ScanResult result = scanTree(fileSystem, dir.path(), {});
    EXPECT_FALSE(result.outcome.rootError);
    EXPECT_FALSE(result.outcome.complete());
    ASSERT_EQ(result.outcome.unreadableFolders.size(), 2U);
    EXPECT_EQ(result.outcome.unreadableFolders[0].path, dir / "locked");
    EXPECT_EQ(result.outcome.unreadableFolders[0].errorNumber, EACCES);
    EXPECT_EQ(result.outcome.unreadableFolders[1].path, dir / "partial");
    EXPECT_EQ(result.outcome.unreadableFolders[1].errorNumber, EIO);
    EXPECT_THAT(result.entries, testing::Contains("a.txt; ok;420"));
    EXPECT_THAT(result.entries, testing::Not(testing::Contains("b.txt; locked;420")));
    EXPECT_THAT(result.entries, testing::Not(testing::Contains("c.txt; below;420")));
    EXPECT_EQ(problems.lines().size(), 2U) << "a vanished folder is passed over quietly";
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
    ASSERT_EQ(result.outcome.unreadableFolders.size(), 1U);
    EXPECT_EQ(result.outcome.unreadableFolders[0].errorNumber, EACCES);
    EXPECT_THAT(result.entries, ElementsAre("a.txt; ok;420"));
}

TEST(TreeScan, ResultDoesNotDependOnThreadsOrListingOrder) {
    TempDir dir;
    for (int branch = 0; branch < 20; ++branch) {
        for (int leaf = 0; leaf < 15; ++leaf) {
            // In each branch, leaves 0, 3, 6, 9 and 12 share the folder Docs. As all 20 branches
            // have one, the same entry text comes from many places, and equal entries must be
            // neither lost nor merged however the threads meet them.
            const std::string folder = "b" + std::to_string(branch) + "/" +
                                       (leaf % 3 == 0 ? "Docs" : "l" + std::to_string(leaf));
            dir.writeFile(folder + "/File" + std::to_string(leaf % 4) + ".TXT");
            dir.writeFile(folder + "/file" + std::to_string(leaf) + ".txt");
        }
    }
    const EntryList single = scan(dir.path(), "", 1).entries;
    // The single-threaded list is the reference for the others, so its order is checked on its own
    // first.
    EXPECT_TRUE(std::is_sorted(single.begin(), single.end(),
                               [](const auto& a, const auto& b) { return entryLess(a, b); }));
    // The lists are compared element by element, so a different order fails as surely as a missing
    // entry.
    for (unsigned threads : {2U, 8U}) {
        EXPECT_EQ(scan(dir.path(), "", threads).entries, single) << threads << " threads";
    }
}

TEST(TreeScan, StopsBetweenFoldersWhenAsked) {
    TempDir dir;
    for (int i = 0; i < 50; ++i) {
        dir.writeFile("f" + std::to_string(i) + "/a.txt");
    }
    FaultyFileSystem fileSystem;
    std::stop_source stop;
    // A plain int is enough as a counter, because the scan below is held to one thread.
    int listed = 0;
    fileSystem.beforeListing([&](const std::string&) {
        // The stop is requested just before the fifth folder is listed. The scan looks at the
        // token between folders, so the count must stay at 5 and not go on to the 51 folders there
        // are.
        if (++listed == 5) {
            stop.request_stop();
        }
    });
    ScanOptions options;
    options.threads = 1;
    options.stop = stop.get_token();
    const ScanResult result = scanTree(fileSystem, dir.path(), options);
    EXPECT_TRUE(result.outcome.cancelled);
    EXPECT_FALSE(result.outcome.complete());
    EXPECT_EQ(listed, 5);
    // The root is listed first and has no file of its own, so the four folders after it can give
    // at most four entries.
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
    // The folders are the root, a and b. The two counters agree here only by chance, as there are
    // also three files.
    EXPECT_EQ(progress.foldersVisited.load(), 3U);
    EXPECT_EQ(progress.entriesFound.load(), 3U);
}

TEST(ArrayContainsLoop, ComparesTrimmedAndCaseFolded) {
    const std::vector<std::string> values = {" /Data/Temp ", "/x", ""};
    EXPECT_TRUE(ArrayContainsLoop(values, "/data/temp"));
    EXPECT_TRUE(ArrayContainsLoop(values, "  /X"));
    EXPECT_TRUE(ArrayContainsLoop(values, "   ")) << "an empty piece matches a blank target";
    EXPECT_FALSE(ArrayContainsLoop(values, "/data/temp/"));
    EXPECT_FALSE(ArrayContainsLoop(values, "/data/\ttemp"));
    EXPECT_FALSE(ArrayContainsLoop({}, "/x"));
}

TEST(SplitSkipText, TrimsTheWholeTextNotThePieces) {
    // The blanks next to the separator stay in the pieces. They do no harm to a skip list, as the
    // skip test above shows with a blank before its semicolon.
    EXPECT_THAT(splitSkipText("  /a ; /b  "), ElementsAre("/a ", " /b"));
    // Each separator ends a piece, so two at the end give two empty ones.
    EXPECT_THAT(splitSkipText("/a;;"), ElementsAre("/a", "", ""));
}

TEST(FolderOwnName, IsTheLastComponent) {
    EXPECT_EQ(folderOwnName("/data/Docs"), "Docs");
    EXPECT_EQ(folderOwnName("/data/Docs//"), "Docs");
    // The file system root has no last component, so the name is empty. Files directly in it would
    // have an empty folder name.
    EXPECT_EQ(folderOwnName("/"), "");
    EXPECT_EQ(folderOwnName("relative"), "relative");
    TempDir dir;
    // A path ending in a dot means the folder itself, so the result must be that folder's name and
    // not the dot.
    EXPECT_EQ(folderOwnName(dir.path() + "/."), folderOwnName(dir.path()));
    // The root already ends in a slash; adding another would give //x.
    EXPECT_EQ(joinPath("/", "x"), "/x");
    EXPECT_EQ(joinPath("/a", "x"), "/a/x");
}

}  // namespace
}  // namespace tw
