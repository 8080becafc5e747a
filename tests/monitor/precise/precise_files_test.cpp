// The tracked files of a scan: their order, their entries, and what folders that could not
// be read keep.
#include "monitor/precise/precise_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor/by_name/file_entry.h"

namespace tw {
namespace {

using testing::ElementsAre;

FileFacts withMode(std::uint32_t mode, std::uint64_t inode = 1) {
    return FileFacts{mode, 0, 0, 1, inode};
}

std::vector<std::string> pathsOf(const TrackedFiles& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (std::size_t file = 0; file < files.size(); ++file) {
        paths.push_back(files.pathOf(file));
    }
    return paths;
}

TEST(TrackedFiles, SortByFolderThenNameWhateverOrderTheScanThreadsFoundThem) {
    TrackedFiles first;
    const auto docs = first.addFolder("Docs");
    first.add(docs, "b.txt", withMode(0100644));
    first.add(docs, "a.txt", withMode(0100644));
    TrackedFiles second;
    second.add(second.addFolder("Docs-old"), "z.txt", withMode(0100644));
    second.add(second.addFolder(""), "top.txt", withMode(0100644));
    second.add(second.addFolder("Docs"), "B.txt", withMode(0100600, 7));  // a folder again
    first.append(std::move(second));
    first.sort();
    EXPECT_THAT(pathsOf(first),
                ElementsAre("top.txt", "Docs/B.txt", "Docs/a.txt", "Docs/b.txt", "Docs-old/z.txt"));
    EXPECT_EQ(first.folderCount(), 3U) << "a folder is kept once";
    EXPECT_EQ(first.factsOf(1), withMode(0100600, 7));
}

TEST(TrackedFiles, GiveTheEntriesTheScanMakes) {
    TrackedFiles files;
    files.add(files.addFolder(""), "notes.txt", withMode(0100644));
    files.add(files.addFolder("Photos/2024"), "sea.jpg", withMode(0100755));
    files.add(files.addFolder("Music"), "a.mp3", withMode(0120777));
    files.sort();
    EXPECT_THAT(entriesOf(files, "Data"),
                ElementsAre("a.mp3; Music;511", "notes.txt; Data;420", "sea.jpg; 2024;493"));
}

// Enough files for a slice per thread: a slice that begins inside a folder still gives its
// files that folder's name, and names no line can hold are left out on every slice.
TEST(TrackedFiles, GiveTheSameEntriesWhereverTheSlicesCutTheFolders) {
    TrackedFiles files;
    std::vector<std::string> expected;
    const std::vector<std::string> folders = {"", "Docs", "Docs/2024", "Line\nbreak", "Zz"};
    for (const std::string& folder : folders) {
        const auto at = files.addFolder(folder);
        const std::string ownName = folder.empty() ? "Data" : folder.substr(folder.rfind('/') + 1);
        for (int k = 0; k < 20'000; ++k) {
            const std::string name =
                (k % 997 == 0 ? "odd\n" : "file-") + std::to_string(k) + (k % 2 ? ".txt" : "");
            const std::uint32_t mode = k % 3 == 0 ? 0100755 : 0100644;
            files.add(at, name, withMode(mode, static_cast<std::uint64_t>(k)));
            if (name.find('\n') == std::string::npos && ownName.find('\n') == std::string::npos) {
                expected.push_back(makeFileEntry(name, ownName, attributeNumberOf(mode)));
            }
        }
    }
    files.sort();
    EntryList reference(expected);
    sortEntries(reference);
    EXPECT_EQ(entriesOf(files, "Data"), reference);
}

// A scan takes the text of the names its baseline has in the same folders; its names stay
// right once the baseline is gone, and when it lends its own in turn.
TEST(TrackedFiles, KeepTheNamesTheyShareWithTheirBaselineWhenItIsGone) {
    auto baseline = std::make_unique<TrackedFiles>();
    const auto docs = baseline->addFolder("Docs");
    baseline->add(docs, "a.txt", withMode(0100644));
    baseline->add(docs, "c.txt", withMode(0100644));
    baseline->add(baseline->addFolder("Music"), "m.mp3", withMode(0100644));
    baseline->lendNames();

    TrackedFiles scan;
    scan.shareNamesWith(*baseline);
    // As the scan's threads find them: a folder at a time, out of order.
    for (const auto& [folder, names] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Music", {"n.mp3", "m.mp3"}}, {"Docs", {"c.txt", "b.txt", "a.txt"}}}) {
        TrackedFiles found;
        found.shareNamesWith(*baseline);
        const auto at = found.addFolder(folder);
        const TrackedFiles::Range before = baseline->filesIn(folder);
        for (const std::string& name : names) {
            const std::size_t named = baseline->fileNamed(before, name);
            if (named == before.last) {
                found.add(at, name, withMode(0100644));
            } else {
                found.addNamedAs(at, *baseline, named, withMode(0100644));
            }
        }
        scan.append(std::move(found));
    }
    scan.sort();
    baseline.reset();
    const std::vector<std::string> expected = {"Docs/a.txt", "Docs/b.txt", "Docs/c.txt",
                                               "Music/m.mp3", "Music/n.mp3"};
    EXPECT_EQ(pathsOf(scan), expected);
    EXPECT_EQ(scan.nameBytes(), 25U) << "every name's bytes, wherever they lie";
    scan.lendNames();  // its own and the shared ones, one block now
    EXPECT_EQ(pathsOf(scan), expected);
}

TEST(FilesMissingBelow, GiveUnreadFoldersTheirFilesOfTheLastScan) {
    TrackedFiles baseline;
    const auto docs = baseline.addFolder("Docs");
    baseline.add(docs, "a.txt", withMode(0100644, 1));
    baseline.add(docs, "gone-or-unread.txt", withMode(0100644, 2));
    baseline.add(baseline.addFolder("Docs/sub"), "b.txt", withMode(0100644, 3));
    baseline.add(baseline.addFolder("Docsx"), "c.txt", withMode(0100644, 4));
    baseline.add(baseline.addFolder("Music"), "d.mp3", withMode(0100644, 5));
    baseline.sort();

    TrackedFiles current;  // Docs was read part-way; Docsx is not below Docs
    current.add(current.addFolder("Docs"), "a.txt", withMode(0100600, 9));
    current.sort();
    current.append(filesMissingBelow(current, baseline, {"Docs"}));
    current.sort();
    EXPECT_THAT(pathsOf(current),
                ElementsAre("Docs/a.txt", "Docs/gone-or-unread.txt", "Docs/sub/b.txt"));
    EXPECT_EQ(current.factsOf(0), withMode(0100600, 9)) << "what was read wins";

    TrackedFiles none;
    none.append(filesMissingBelow(none, baseline, {}));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tw
