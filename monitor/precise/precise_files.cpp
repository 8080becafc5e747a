#include "monitor/precise/precise_files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "monitor/by_name/file_entry.h"
#include "monitor/scan/tracked_names.h"

namespace tw {

FileFacts fileFactsOf(const struct stat& info) {
    FileFacts facts;
    facts.mode = static_cast<std::uint32_t>(info.st_mode);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.mtimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                    static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.inode = static_cast<std::uint64_t>(info.st_ino);
    return facts;
}

TrackedFiles::Folder TrackedFiles::addFolder(std::string_view relativePath) {
    folders_.emplace_back(relativePath);
    return static_cast<Folder>(folders_.size() - 1);
}

void TrackedFiles::add(Folder folder, std::string_view name, const FileFacts& facts) {
    if (name.size() > std::numeric_limits<std::uint16_t>::max() ||
        names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many file names to keep");
    }
    files_.push_back({facts.size, facts.mtimeNs, facts.device, facts.inode, facts.mode, folder,
                      static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint16_t>(name.size())});
    names_.append(name);
}

void TrackedFiles::append(TrackedFiles&& other) {
    if (names_.size() + other.names_.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many file names to keep");
    }
    const auto folderBase = static_cast<Folder>(folders_.size());
    const auto nameBase = static_cast<std::uint32_t>(names_.size());
    folders_.insert(folders_.end(), std::make_move_iterator(other.folders_.begin()),
                    std::make_move_iterator(other.folders_.end()));
    names_.append(other.names_);
    for (File file : other.files_) {
        file.folder += folderBase;
        file.nameOffset += nameBase;
        files_.push_back(file);
    }
    other = TrackedFiles();
}

void TrackedFiles::reserve(std::size_t files, std::size_t nameBytes) {
    files_.reserve(files);
    names_.reserve(nameBytes);
}

std::string_view TrackedFiles::nameOf(std::size_t file) const {
    const File& entry = files_[file];
    return std::string_view(names_).substr(entry.nameOffset, entry.nameSize);
}

FileFacts TrackedFiles::factsOf(std::size_t file) const {
    const File& entry = files_[file];
    return {entry.mode, entry.size, entry.mtimeNs, entry.device, entry.inode};
}

std::string TrackedFiles::pathOf(std::size_t file) const {
    return joinRelative(folderOf(file), nameOf(file));
}

void TrackedFiles::sort() {
    // Folders first, each path once: afterwards a folder's number is its rank, so files
    // compare by number before they compare by name.
    std::vector<Folder> order(folders_.size());
    std::iota(order.begin(), order.end(), Folder{0});
    std::sort(order.begin(), order.end(),
              [this](Folder a, Folder b) { return folders_[a] < folders_[b]; });
    std::vector<Folder> rank(folders_.size());
    std::vector<std::string> sorted;
    sorted.reserve(folders_.size());
    for (const Folder folder : order) {
        if (sorted.empty() || sorted.back() != folders_[folder]) {
            sorted.push_back(std::move(folders_[folder]));
        }
        rank[folder] = static_cast<Folder>(sorted.size() - 1);
    }
    folders_ = std::move(sorted);
    for (File& file : files_) {
        file.folder = rank[file.folder];
    }
    putBlocksInFolderOrder();
    sortNamesWithinFolders();
}

// A scan adds the files of a folder together, so the files come in blocks of one folder:
// putting the blocks in folder order costs one pass, where sorting them all would compare
// each file many times.
void TrackedFiles::putBlocksInFolderOrder() {
    struct Block {
        Folder folder;
        std::size_t begin, end;
    };
    std::vector<Block> blocks;
    for (std::size_t at = 0; at < files_.size();) {
        std::size_t end = at + 1;
        while (end < files_.size() && files_[end].folder == files_[at].folder) {
            ++end;
        }
        blocks.push_back({files_[at].folder, at, end});
        at = end;
    }
    const auto before = [](const Block& a, const Block& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.begin < b.begin;
    };
    if (std::is_sorted(blocks.begin(), blocks.end(), before)) {
        return;
    }
    std::sort(blocks.begin(), blocks.end(), before);
    // Where each file goes, then the files moved there along the cycles of that permutation:
    // four bytes a file beside them rather than a second copy of them all.
    std::vector<std::uint32_t> destination(files_.size());
    std::uint32_t next = 0;
    for (const Block& block : blocks) {
        for (std::size_t at = block.begin; at < block.end; ++at) {
            destination[at] = next++;
        }
    }
    for (std::size_t start = 0; start < files_.size(); ++start) {
        while (destination[start] != start) {
            const std::uint32_t to = destination[start];
            std::swap(files_[start], files_[to]);
            std::swap(destination[start], destination[to]);
        }
    }
}

void TrackedFiles::sortNamesWithinFolders() {
    const char* names = names_.data();
    const auto byName = [names](const File& a, const File& b) {
        return std::string_view(names + a.nameOffset, a.nameSize) <
               std::string_view(names + b.nameOffset, b.nameSize);
    };
    for (std::size_t at = 0; at < files_.size();) {
        std::size_t end = at + 1;
        while (end < files_.size() && files_[end].folder == files_[at].folder) {
            ++end;
        }
        const auto first = files_.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = files_.begin() + static_cast<std::ptrdiff_t>(end);
        if (!std::is_sorted(first, last, byName)) {
            std::sort(first, last, byName);
        }
        at = end;
    }
}

bool pathLess(std::string_view folderA, std::string_view nameA, std::string_view folderB,
              std::string_view nameB) {
    const int folders = folderA.compare(folderB);
    return folders != 0 ? folders < 0 : nameA < nameB;
}

std::string joinRelative(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    if (!folder.empty()) {
        path.append(folder).push_back('/');
    }
    path.append(name);
    return path;
}

EntryList entriesOf(const TrackedFiles& files, std::string_view rootOwnName) {
    EntryList entries;
    entries.reserve(files.size());
    for (std::size_t file = 0; file < files.size(); ++file) {
        const std::string_view folder = files.folderOf(file);
        const auto slash = folder.rfind('/');
        const std::string_view ownName = folder.empty() ? rootOwnName
                                         : slash == std::string_view::npos
                                             ? folder
                                             : folder.substr(slash + 1);
        if (holdsLineBreak(files.nameOf(file)) || holdsLineBreak(ownName)) {
            continue;  // no line of the snapshot file holds it
        }
        entries.push_back(makeFileEntry(files.nameOf(file), ownName,
                                        attributeNumberOf(files.factsOf(file).mode)));
    }
    sortEntries(entries);
    return entries;
}

namespace {

bool liesBelow(std::string_view folder, const std::vector<std::string>& folders) {
    for (const std::string& outer : folders) {
        if (folder == outer || outer.empty() ||
            (folder.starts_with(outer) && folder[outer.size()] == '/')) {
            return true;
        }
    }
    return false;
}

bool holds(const TrackedFiles& files, std::string_view folder, std::string_view name) {
    std::size_t low = 0;
    std::size_t high = files.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (pathLess(files.folderOf(middle), files.nameOf(middle), folder, name)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < files.size() && files.folderOf(low) == folder && files.nameOf(low) == name;
}

}  // namespace

TrackedFiles filesMissingBelow(const TrackedFiles& current, const TrackedFiles& baseline,
                               const std::vector<std::string>& folders) {
    TrackedFiles missing;
    if (folders.empty()) {
        return missing;
    }
    std::string_view lastFolder;
    TrackedFiles::Folder missingFolder = 0;
    for (std::size_t file = 0; file < baseline.size(); ++file) {
        const std::string_view folder = baseline.folderOf(file);
        if (!liesBelow(folder, folders) || holds(current, folder, baseline.nameOf(file))) {
            continue;
        }
        // In baseline order: each folder is added once, before its files.
        if (missing.empty() || folder != lastFolder) {
            missingFolder = missing.addFolder(folder);
            lastFolder = folder;
        }
        missing.add(missingFolder, baseline.nameOf(file), baseline.factsOf(file));
    }
    return missing;
}

}  // namespace tw
