/*
 * Builds benchmark trees on disk from a seeded random generator and keeps them for later runs. A
 * tree counts as finished once its marker file stands beside the root, and that marker is written
 * last, so a build that broke off is done over. For a changed tree the order is fixed: build,
 * wait, scan, write both baselines, change the files, then mark it complete. The baselines
 * therefore describe the tree as it was before its changes.
 */
#include "tree_generator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "monitor/by_name/snapshot.h"
#include "monitor/precise/content_reading.h"
#include "monitor/precise/precise_classification.h"
#include "monitor/precise/precise_scan.h"
#include "monitor/precise/precise_snapshot.h"
#include "monitor/scan/tree_scan.h"
#include "repeating_tree.h"

namespace tw::bench {
namespace {

// Names are drawn by position, so adding, removing or reordering entries in this table or the two
// below changes the tree a seed gives. A tree already marked complete is not rebuilt for it.
constexpr std::array<std::string_view, 48> kFolderNames = {
    "Docs",    "src",      "include", "lib",      "test",     "tests",   "assets",  "images",
    "Photos",  "2019",     "2020",    "2021",     "2022",     "2023",    "2024",    "backup",
    "old",     "archive",  "Reports", "Invoices", "Music",    "Album",   "build",   "data",
    "config",  "scripts",  "drafts",  "final",    "Projects", "clients", "web",     "css",
    "js",      "fonts",    "icons",   "raw",      "export",   "notes",   "Letters", "Scans",
    "January", "February", "March",   "April",    "misc",     "tmp",     "vendor",  "New Folder"};

constexpr std::array<std::string_view, 40> kFileStems = {
    "IMG_",    "DSC",    "report",  "notes",  "index",   "main",    "invoice-", "track ",
    "config",  "data-",  "summary", "draft",  "letter",  "scan",    "budget",   "plan",
    "chapter", "figure", "table",   "backup", "style",   "app",     "utils",    "test_",
    "module",  "view",   "model",   "page",   "minutes", "agenda",  "contract", "photo ",
    "Song",    "video",  "export",  "log",    "readme",  "changes", "todo",     "list"};

constexpr std::array<std::string_view, 20> kExtensions = {
    ".jpg",  ".png", ".txt", ".pdf", ".doc",  ".docx", ".xlsx", ".cpp",    ".h",   ".md",
    ".json", ".xml", ".mp3", ".csv", ".html", ".css",  ".js",   ".tar.gz", ".odt", ".log"};

struct Folder {
    std::string path;  // relative to the root, "" for the root
    // 0 for the root; buildTree hangs nothing below a folder of depth 8.
    int depth = 0;
};

// The marker is a sibling of the root, so scans of the tree don't meet it. For the same reason
// clearing the root leaves it standing, and a rebuild has to remove it separately.
std::string completeMarker(const std::string& root) {
    return root + ".complete";
}

// Creates an empty file with exactly `mode`. The umask can take bits from the mode given to openat
// (0755 becomes 0700 under 077), so fchmod sets it again. O_EXCL turns a name already in use into
// an exception. With AT_FDCWD, `name` may be a whole path.
void createFile(int folderFd, const std::string& name, mode_t mode) {
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + name);
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

// Of 100 rolls, 0 to 2 give a dotless name, 3 a hidden one, and the other 96 a stem, a number and
// an extension. Names can repeat; the caller makes them unique within a folder.
std::string fileName(std::mt19937& random) {
    const auto stem = kFileStems[random() % kFileStems.size()];
    const auto roll = static_cast<unsigned>(random() % 100);
    if (roll < 3) {
        return std::string(stem) + std::to_string(random() % 100);  // dotless: not tracked
    }
    if (roll < 4) {
        return "." + std::string(stem) + ".swp";  // hidden: not tracked
    }
    // Rolls divisible by three get four digits, the others two: roll 7 with stem "DSC" and number
    // 5 gives "DSC05" plus an extension. The limits on `number` keep it within the width, so it
    // fits `digits` with its terminator.
    const unsigned width = roll % 3 == 0 ? 4 : 2;
    const auto number = static_cast<unsigned>(random() % (width == 4 ? 10000 : 100));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%0*u", static_cast<int>(width), number);
    return std::string(stem) + digits + std::string(kExtensions[random() % kExtensions.size()]);
}

// One file in 20 on average is 0755, one is 0600 and the rest are 0644.
mode_t fileMode(std::mt19937& random) {
    const auto roll = static_cast<unsigned>(random() % 20);
    return roll == 0 ? 0755 : roll == 1 ? 0600 : 0644;
}

}  // namespace

// A variable that is set but empty counts as unset.
std::string benchFolder() {
    if (const char* dir = std::getenv("TREEWARDEN_BENCH_DIR"); dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/treewarden-bench";
}

namespace {

void buildTree(const std::string& root, const TreeShape& shape) {
    // Leftovers of an unfinished build have to go first, since createFile refuses names that
    // exist.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::fprintf(stderr, "building a tree of %zu files in %s ...\n", shape.files, root.c_str());

    std::mt19937 random(shape.seed);
    // About ten files per folder; a new folder hangs below a recent one, so branches grow
    // deep, or below a random one, so they also grow wide.
    std::vector<Folder> folders{{"", 0}};
    // The root is counted: 1000 files give 100 folders, and fewer than 20 files all land in the
    // root.
    const std::size_t folderCount = std::max<std::size_t>(1, shape.files / 10);
    // Runs parallel to `folders`: childNames[i] holds the names already used for subfolders of
    // folders[i], so both lists grow together.
    std::vector<std::unordered_set<std::string>> childNames(1);
    while (folders.size() < folderCount) {
        // One of the last eight folders. The min keeps the subtraction from wrapping while there
        // are fewer: with three folders the result is 2, 1 or 0.
        const std::size_t recent =
            folders.size() - 1 - random() % std::min<std::size_t>(folders.size(), 8);
        const std::size_t parent = random() % 3 == 0 ? random() % folders.size() : recent;
        // A parent that is too deep only costs another draw. The loop still gets on, because a
        // third of the draws pick from all folders, the root among them.
        if (folders[parent].depth >= 8) {
            continue;
        }
        std::string name(kFolderNames[random() % kFolderNames.size()]);
        // A name taken under this parent grows until it is free, for example "Docs", then "Docs
        // 4", then "Docs 4 1".
        while (!childNames[parent].insert(name).second) {
            name += " " + std::to_string(random() % 10);
        }
        const std::string path =
            folders[parent].path.empty() ? name : folders[parent].path + "/" + name;
        // A parent enters `folders` only after it has been created, so creating one level is
        // enough here.
        std::filesystem::create_directory(std::filesystem::path(root) / path);
        folders.push_back({path, folders[parent].depth + 1});
        childNames.emplace_back();
    }
    childNames.clear();

    // Files go mostly to a few busy folders, as in real trees.
    std::vector<std::size_t> counts(folders.size(), 0);
    std::geometric_distribution<std::size_t> skew(0.3);
    for (std::size_t i = 0; i < shape.files; ++i) {
        // Bucket 0 comes up about 30% of the time and each next one 0.7 times as often; everything
        // from 7 up is gathered in 7.
        const std::size_t bucket = std::min(skew(random), std::size_t{7});
        // Each higher bucket halves the number of folders to choose from, and the stride spreads
        // them over the whole list. With 1000 folders and bucket 3, span is 125 and the stride 8,
        // so the file goes to folder 0, 8, 16 and so on up to 992. Folders at such multiples are
        // reached from several buckets and fill up most.
        const std::size_t span = std::max<std::size_t>(1, folders.size() >> bucket);
        ++counts[random() % span * (folders.size() / span) % folders.size()];
    }
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const std::string path = root + "/" + folders[f].path;
        const int folderFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::unordered_set<std::string> names;
        for (std::size_t i = 0; i < counts[f]; ++i) {
            std::string name = fileName(random);
            // The prefix is repeated until the name is free in this folder, so a third "notes42"
            // becomes "copy of copy of notes42".
            while (!names.insert(name).second) {
                name.insert(0, "copy of ");
            }
            createFile(folderFd, name, fileMode(random));
        }
        ::close(folderFd);
    }
}

// Mixed trees are named "tree-1000-1" for 1000 files and seed 1, repeating ones
// "repeating-1000-1". The name is how a later run finds the tree again.
std::string treeName(const TreeShape& shape) {
    const std::string kind = shape.kind == TreeShape::Kind::Mixed ? "tree" : kindName(shape.kind);
    return benchFolder() + "/" + kind + "-" + std::to_string(shape.files) + "-" +
           std::to_string(shape.seed);
}

// Both branches clear the root first, so a build can be repeated over a partial one. Marking the
// tree complete is left to the caller.
void buildShape(const std::string& root, const TreeShape& shape) {
    if (shape.kind == TreeShape::Kind::Mixed) {
        buildTree(root, shape);
        return;
    }
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(benchFolder());
    std::fprintf(stderr, "building a %s tree of %zu files in %s ...\n", kindName(shape.kind),
                 shape.files, root.c_str());
    buildRepeatingTree(root, shape.files, shape.seed);
}

}  // namespace

const char* kindName(TreeShape::Kind kind) {
    return kind == TreeShape::Kind::Mixed ? "mixed" : "repeating";
}

std::string ensureTree(const TreeShape& shape) {
    std::string root = treeName(shape);
    // Only the marker is looked at, not the tree's contents. If the build throws, no marker is
    // written and the next call starts over.
    if (!std::filesystem::exists(completeMarker(root))) {
        buildShape(root, shape);
        createFile(AT_FDCWD, completeMarker(root), 0644);
    }
    return root;
}

namespace {

// A precise baseline of this version of the format, of the snapshot's generation, with every
// file's digest: one written by an earlier version means taking both again (the tree too,
// since it changed since).
bool preciseBaselineHolds(const ChangedTree& tree) {
    const PreciseSnapshotLoad load = readPreciseSnapshot(tree.preciseBaseline, tree.root);
    if (load.state != PreciseSnapshotLoad::State::Loaded ||
        generationOf(tree.baselineSnapshot) != load.generation) {
        return false;
    }
    // One file with content but no digest is enough to reject the baseline.
    for (std::size_t file = 0; file < load.files.size(); ++file) {
        if (hasContent(load.files.factsOf(file).mode) && !load.files.hasDigest(file)) {
            return false;
        }
    }
    return true;
}

// Every file's digest, as filling leaves a baseline.
void readEveryContent(FileSystem& fileSystem, const std::string& root, TrackedFiles& files) {
    std::vector<std::size_t> every(files.size());
    std::iota(every.begin(), every.end(), std::size_t{0});
    ContentReading reading;
    reading.fileSystem = &fileSystem;
    reading.root = root;
    readContents(files, every, reading);
}

}  // namespace

ChangedTree ensureChangedTree(const TreeShape& shape, double percent, std::uint32_t changeSeed) {
    ChangedTree tree;
    tree.root = treeName(shape) + "-changed-" + std::to_string(changeSeed);
    tree.baselineSnapshot = tree.root + ".baseline";
    tree.preciseBaseline = tree.root + ".precise-baseline";
    // The precise baseline is read last, and only when the two cheaper existence checks have
    // passed.
    if (!std::filesystem::exists(completeMarker(tree.root)) ||
        !std::filesystem::exists(tree.baselineSnapshot) || !preciseBaselineHolds(tree)) {
        // Removed before the rebuild: an old marker would vouch for a half-built tree if the run
        // broke off, and would make the createFile at the end fail.
        std::filesystem::remove(completeMarker(tree.root));
        buildShape(tree.root, shape);
        // As a baseline of a tree written a while ago: no file racy, so read again each cycle.
        std::this_thread::sleep_for(std::chrono::nanoseconds(kRacyNs + 1'000'000'000));
        PosixFileSystem fileSystem;
        PreciseScan before;
        scanTree(fileSystem, tree.root, {}, before);
        TrackedFiles files = before.takeFiles();
        readEveryContent(fileSystem, tree.root, files);
        // Both baselines come from the one scan in `files`, so they agree on what the tree held.
        if (!writeSnapshot(tree.baselineSnapshot, tree.root, "01/02/2006 10:00",
                           entriesOf(files, before.rootOwnName()))
                 .ok()) {
            throw std::runtime_error("cannot write " + tree.baselineSnapshot);
        }
        // Can only be taken once the snapshot is written, as the precise baseline must carry the
        // generation of that very file; preciseBaselineHolds compares the two.
        const auto generation = generationOf(tree.baselineSnapshot);
        if (!generation ||
            !writePreciseSnapshot(tree.preciseBaseline, tree.root, *generation, files).ok()) {
            throw std::runtime_error("cannot write " + tree.preciseBaseline);
        }
        changeTree(tree.root, percent, changeSeed);
        createFile(AT_FDCWD, completeMarker(tree.root), 0644);
    }
    return tree;
}

void changeTree(const std::string& root, double percent, std::uint32_t seed) {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    // The lists are taken once, before any change, so files added later are not drawn. The root
    // itself is not among `folders`, so nothing is moved, copied or added directly into it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        (entry.is_directory() ? folders : files).push_back(entry.path());
    }
    std::mt19937 random(seed);
    // Rounded down: 1% of 250 files is 2 changes.
    const auto changes =
        static_cast<std::size_t>(static_cast<double>(files.size()) * percent / 100);
    for (std::size_t i = 0; i < changes; ++i) {
        auto& file = files[random() % files.size()];
        // An earlier round may have moved, renamed or deleted this file. Its turn is then skipped,
        // not made up for, so fewer changes than asked for can result.
        if (!std::filesystem::exists(file)) {
            continue;
        }
        const auto& folder = folders[random() % folders.size()];
        const auto fresh =
            folder / ("changed-" + std::to_string(seed) + "-" + std::to_string(i) + ".dat");
        const auto elsewhere = folder / file.filename();  // moves and copies keep the name
        // Also false when `folder` is the one the file is already in. Without this check rename
        // would replace the other file and copy_file would throw.
        const bool free = !std::filesystem::exists(elsewhere);
        // The round number picks the kind, so six rounds in a row go through each kind once.
        switch (i % 6) {
            case 0:
                if (free) {
                    std::filesystem::rename(file, elsewhere);
                }
                break;
            case 1:
                if (free) {
                    std::filesystem::copy_file(file, elsewhere);
                }
                break;
            case 2:
                std::filesystem::remove(file);
                break;
            case 3:
                createFile(AT_FDCWD, fresh, 0644);
                break;
            case 4:
                // The round number keeps the new name unique within one call.
                std::filesystem::rename(
                    file, file.parent_path() / ("renamed-" + std::to_string(i) + ".txt"));
                break;
            default:
                ::chmod(file.c_str(), 0640);
                break;
        }
    }
}

}  // namespace tw::bench
