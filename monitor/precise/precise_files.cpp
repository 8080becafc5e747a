/*
 * Keeps the files of a scan in little memory: folder paths and names lie end to end in long
 * strings, and each file holds offsets and numbers into those and into tables of attributes and
 * digests. Files go in under a number from addFolder, append joins whole lists, and sort must then
 * run before filesIn or fileNamed can search. Name text and digest stores can be shared between
 * lists, and an offset or number carries over only between lists that hold the same store. The
 * functions at the end turn a list into snapshot entries and pick out baseline files that a newer
 * scan lacks.
 */
#include "monitor/precise/precise_files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "monitor/by_name/file_entry.h"
#include "monitor/scan/tracked_names.h"
#include "platform/file_digest.h"
#include "platform/parallel.h"

namespace tw {

namespace {

// Past this many, attributes are looked up in a map rather than one by one.
constexpr std::size_t kAttributesLookedThrough = 16;

// Below this many files one thread makes their entries sooner than several.
constexpr std::size_t kParallelEntriesMinimum = std::size_t{1} << 15;

// The last part of a folder's path; `rootOwnName` for the monitored folder's own ("").
std::string_view folderOwnNameOf(std::string_view folder, std::string_view rootOwnName) {
    if (folder.empty()) {
        return rootOwnName;
    }
    // "a/b" gives "b"; "a" has no slash and is its own name.
    const auto slash = folder.rfind('/');
    return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

FileFacts fileFactsOf(const struct stat& info) {
    FileFacts facts;
    facts.mode = static_cast<std::uint32_t>(info.st_mode);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.mtimeNs = nanoseconds(info.st_mtim);
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.inode = static_cast<std::uint64_t>(info.st_ino);
    facts.ctimeNs = nanoseconds(info.st_ctim);
    facts.uid = static_cast<std::uint32_t>(info.st_uid);
    facts.gid = static_cast<std::uint32_t>(info.st_gid);
    return facts;
}

// Mode and owner need no test of their own, as changing them moves the change time. That time also
// gives away a write after which the modification time was set back.
bool sameStamp(const FileFacts& a, const FileFacts& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs;
}

std::size_t TrackedFiles::AttributesHash::operator()(const Attributes& a) const {
    std::uint64_t value = a.device;
    for (const std::uint64_t part :
         {std::uint64_t{a.mode}, std::uint64_t{a.uid}, std::uint64_t{a.gid}}) {
        // Multiplying between the parts makes their order count, so a swapped uid and gid do not
        // cancel out as they would under xor alone. The low bits of a product depend only on low
        // bits, so the last step folds higher ones down.
        value = (value ^ part) * 0x9E3779B97F4A7C15ULL;
    }
    return static_cast<std::size_t>(value ^ (value >> 29));
}

// Gives the index of these attributes in attributes_, adding them when they are new. It tries the
// last file's first, then the whole table, by a walk or through the map depending on its size.
std::uint32_t TrackedFiles::attributesNumber(const Attributes& attributes) {
    // Files side by side mostly share them.
    if (!files_.empty() && attributes_[files_.back().attributes] == attributes) {
        return files_.back().attributes;
    }
    if (attributes_.size() <= kAttributesLookedThrough) {
        for (std::size_t number = 0; number < attributes_.size(); ++number) {
            if (attributes_[number] == attributes) {
                return static_cast<std::uint32_t>(number);
            }
        }
    } else if (const auto found = attributeNumbers_.find(attributes);
               found != attributeNumbers_.end()) {
        return found->second;
    }
    // The number must fit the kAttributesBits bits a file has for it; a larger one would be masked
    // into the number of other attributes.
    if (attributes_.size() >= (std::size_t{1} << kAttributesBits)) {
        throw std::length_error("too many different modes, owners and devices to keep");
    }
    const auto number = static_cast<std::uint32_t>(attributes_.size());
    attributes_.push_back(attributes);
    // The same limit as in the lookup above, and the two must stay equal. Up to 16 entries the map
    // is empty and unused; the 17th puts all 17 in, itself included, and later ones add only
    // themselves.
    if (attributes_.size() > kAttributesLookedThrough) {
        if (attributeNumbers_.empty()) {
            for (std::uint32_t each = 0; each < attributes_.size(); ++each) {
                attributeNumbers_.emplace(attributes_[each], each);
            }
        } else {
            attributeNumbers_.emplace(attributes, number);
        }
    }
    return number;
}

void TrackedFiles::checkFolderRoom(std::size_t moreBytes) const {
    // Offsets into the text are kept in 32 bits. Checking before anything is added means a throw
    // leaves no half-added folder behind.
    if (folderText_.size() + moreBytes > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many folder paths to keep");
    }
}

// Does not look for the path among those already there: adding it twice gives two numbers, which
// sort later makes one. The number returned holds until sort renumbers the folders.
TrackedFiles::Folder TrackedFiles::addFolder(std::string_view relativePath) {
    checkFolderRoom(relativePath.size());
    folders_.push_back({static_cast<std::uint32_t>(folderText_.size()),
                        static_cast<std::uint32_t>(relativePath.size())});
    folderText_.append(relativePath);
    return static_cast<Folder>(folders_.size() - 1);
}

void TrackedFiles::checkNameRoom(std::size_t moreBytes) const {
    if (names_.size() + moreBytes > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many file names to keep");
    }
}

void TrackedFiles::add(Folder folder, std::string_view name, const FileFacts& facts) {
    if (name.size() >= (std::size_t{1} << kNameSizeBits)) {
        throw std::length_error("a file name longer than any file system keeps");
    }
    checkNameRoom(name.size());
    const std::uint32_t attributes =
        attributesNumber({facts.mode, facts.uid, facts.gid, facts.device});
    // The name starts where names_ ends now, so the text must be appended only after this. The
    // last 0 marks the name as lying in this list's own names_ rather than in the shared text.
    files_.push_back({facts.size, facts.mtimeNs, facts.ctimeNs, facts.inode, folder,
                      static_cast<std::uint32_t>(names_.size()), kNoDigest,
                      attributes & kAttributesMask,
                      static_cast<std::uint32_t>(name.size()) & kNameSizeMask, 0});
    names_.append(name);
    nameBytes_ += name.size();
}

void TrackedFiles::addNamedAs(Folder folder, const TrackedFiles& lender, std::size_t lenderFile,
                              const FileFacts& facts) {
    // Points at the lender's text instead of copying it, which works only when the name lies in
    // the shared text and both lists hold that same text. Otherwise the name is copied, so the
    // caller sees no difference but the memory used.
    const File& named = lender.files_[lenderFile];
    if (named.sharedName == 0U || sharedNames_ != lender.sharedNames_) {
        add(folder, lender.nameOf(lenderFile), facts);
        return;
    }
    const std::uint32_t attributes =
        attributesNumber({facts.mode, facts.uid, facts.gid, facts.device});
    files_.push_back({facts.size, facts.mtimeNs, facts.ctimeNs, facts.inode, folder,
                      named.nameOffset, kNoDigest, attributes & kAttributesMask, named.nameSize,
                      1});
    // Counts shared names as well as own ones, so that ownNames can reserve room for them all at
    // once.
    nameBytes_ += named.nameSize;
}

// Copies the names in use into one string of this list's own and lets go of the shared text. Names
// in the old text that no file here refers to are left behind.
void TrackedFiles::ownNames() {
    if (!sharedNames_) {
        return;
    }
    std::string own;
    own.reserve(nameBytes_);
    for (File& file : files_) {
        // Taken before the offset and the flag change, since those are what locate the old text.
        // The copy goes to a separate string because names_ may still be read from.
        const std::string_view name = nameText(file);
        file.nameOffset = static_cast<std::uint32_t>(own.size());
        file.sharedName = 0;
        own.append(name);
    }
    names_ = std::move(own);
    sharedNames_.reset();
}

void TrackedFiles::lendNames() {
    if (sharedNames_ && names_.empty()) {
        return;  // lent already
    }
    // Gathers shared and own names into names_ first, so every offset refers to one string. That
    // string can then become the shared text with no offset changed, only the flags.
    ownNames();
    sharedNames_ = std::make_shared<const std::string>(std::move(names_));
    // A moved-from string has no promised content, and the test for names already lent relies on
    // this one being empty.
    names_ = std::string();
    for (File& file : files_) {
        file.sharedName = 1;
    }
}

void TrackedFiles::shareNamesWith(const TrackedFiles& lender) {
    // Files already here may hold offsets into another text, which would then pick out wrong
    // names. For a list with files nothing happens, and addNamedAs falls back to copying.
    if (files_.empty()) {
        sharedNames_ = lender.sharedNames_;
    }
}

// Works only after sort, when folders are unique and in path order and files are ordered by folder
// number. It finds the folder's number first, then the run of files that carry it; an unknown
// folder gives a default Range.
TrackedFiles::Range TrackedFiles::filesIn(std::string_view folder) const {
    const auto at = std::lower_bound(
        folders_.begin(), folders_.end(), folder,
        [this](const FolderText& each, std::string_view path) { return textOf(each) < path; });
    if (at == folders_.end() || textOf(*at) != folder) {
        return {};
    }
    const auto number = static_cast<Folder>(at - folders_.begin());
    const auto first =
        std::lower_bound(files_.begin(), files_.end(), number,
                         [](const File& file, Folder wanted) { return file.folder < wanted; });
    const auto last =
        std::upper_bound(first, files_.end(), number,
                         [](Folder wanted, const File& file) { return wanted < file.folder; });
    return {static_cast<std::size_t>(first - files_.begin()),
            static_cast<std::size_t>(last - files_.begin())};
}

// The range must be one folder's from filesIn, as names are in order only within a folder. A name
// not found gives range.last, which is what callers must compare with.
std::size_t TrackedFiles::fileNamed(Range range, std::string_view name) const {
    const auto begin = files_.begin() + static_cast<std::ptrdiff_t>(range.first);
    const auto end = files_.begin() + static_cast<std::ptrdiff_t>(range.last);
    const auto at = std::lower_bound(
        begin, end, name,
        [this](const File& file, std::string_view wanted) { return nameText(file) < wanted; });
    return at != end && nameText(*at) == name ? static_cast<std::size_t>(at - files_.begin())
                                              : range.last;
}

// Moves the files of `other` to the end of this list, translating each number and offset, and
// leaves `other` empty. The result is not in order until sort runs.
void TrackedFiles::append(TrackedFiles&& other) {
    // A list can refer to only one shared text. An empty list without one adopts the other's; in
    // any other mismatch the incoming names are first copied out, and then join names_ like the
    // rest.
    if (other.sharedNames_ && other.sharedNames_ != sharedNames_) {
        if (files_.empty() && !sharedNames_) {
            sharedNames_ = other.sharedNames_;
        } else {
            other.ownNames();  // shared with another list: these keep copies of their own
        }
    }
    // Must follow ownNames, which can make other.names_ grow, and come before the first change to
    // this list's text.
    checkNameRoom(other.names_.size());
    checkFolderRoom(other.folderText_.size());
    // What each incoming number shifts by. With 3 folders and 100 bytes of names here, incoming
    // folder 1 becomes 4 and a name at offset 20 moves to 120.
    const auto folderBase = static_cast<Folder>(folders_.size());
    const auto nameBase = static_cast<std::uint32_t>(names_.size());
    const auto folderTextBase = static_cast<std::uint32_t>(folderText_.size());
    for (const FolderText& folder : other.folders_) {
        folders_.push_back({folder.offset + folderTextBase, folder.size});
    }
    folderText_.append(other.folderText_);
    names_.append(other.names_);
    // Maps each attribute number of `other` to the number here, so the lookup runs once per
    // distinct set and not once per file.
    std::vector<std::uint32_t> attributes;
    attributes.reserve(other.attributes_.size());
    for (const Attributes& each : other.attributes_) {
        attributes.push_back(attributesNumber(each));
    }
    nameBytes_ += other.nameBytes_;
    const bool sameStore = digests_ == other.digests_;
    for (File file : other.files_) {
        file.folder += folderBase;
        // Names in the shared text keep their offset, because by now both lists refer to the same
        // text.
        file.nameOffset += file.sharedName != 0U ? 0 : nameBase;
        file.attributes = attributes[file.attributes] & kAttributesMask;
        if (file.digest != kNoDigest) {
            ++digestCount_;
            // Numbers from a common store hold here as they are; otherwise the digest itself is
            // added to this list's store and gets a new number.
            if (!sameStore) {
                if (!digests_) {
                    digests_ = std::make_shared<DigestStore>();
                }
                file.digest = digests_->add((*other.digests_)[file.digest]);
            }
        }
        files_.push_back(file);
    }
    other = TrackedFiles();
}

void TrackedFiles::reserve(std::size_t files, std::size_t nameBytes, std::size_t folderBytes) {
    files_.reserve(files);
    names_.reserve(nameBytes);
    folderText_.reserve(folderBytes);
}

void TrackedFiles::fitFolderRoom() {
    folderText_.shrink_to_fit();
    folders_.shrink_to_fit();
}

std::string_view TrackedFiles::nameOf(std::size_t file) const {
    return nameText(files_[file]);
}

FileFacts TrackedFiles::factsOf(std::size_t file) const {
    const File& entry = files_[file];
    const Attributes& shared = attributes_[entry.attributes];
    // The order must match the fields of FileFacts: mode, size, modification time, device, inode,
    // change time, uid, gid.
    return {shared.mode, entry.size,    entry.mtimeNs, shared.device,
            entry.inode, entry.ctimeNs, shared.uid,    shared.gid};
}

void TrackedFiles::setDigest(std::size_t file, const ContentDigest& digest) {
    if (!digests_) {
        digests_ = std::make_shared<DigestStore>();
    }
    // digestCount_ counts files that have a digest, so replacing one leaves it alone. The replaced
    // digest is not taken out of the store here; dropUnusedDigests sees to that.
    if (files_[file].digest == kNoDigest) {
        ++digestCount_;
    }
    files_[file].digest = digests_->add(digest);
}

void TrackedFiles::takeDigest(std::size_t file, const TrackedFiles& from, std::size_t fromFile) {
    if (!from.hasDigest(fromFile)) {
        return;
    }
    // Between lists with one store, copying the number is enough. A source without a digest
    // changes nothing, so the file keeps what it had.
    if (digests_ != from.digests_) {
        setDigest(file, from.digestOf(fromFile));
        return;
    }
    if (files_[file].digest == kNoDigest) {
        ++digestCount_;
    }
    files_[file].digest = from.files_[fromFile].digest;
}

void TrackedFiles::shareDigestsWith(const TrackedFiles& other) {
    // Once a file here has a digest, its number belongs to the present store, and another store
    // would give it a different meaning.
    if (digestCount_ == 0) {
        digests_ = other.digests_;
    }
}

// With 100 files holding digests, a store of 125 is kept and one of 126 is rebuilt.
void TrackedFiles::dropUnusedDigests() {
    // A quarter of the store unused, or more: a tenth of a million files' digests changed in
    // ten cycles of 1%.
    if (!digests_ || digests_->size() <= digestCount_ + digestCount_ / 4) {
        return;
    }
    // A new store rather than a trimmed one, as other lists may hold numbers into the old.
    // Afterwards this list shares with none of them, and takeDigest has to copy digests again.
    auto kept = std::make_shared<DigestStore>();
    for (File& file : files_) {
        if (file.digest != kNoDigest) {
            file.digest = kept->add((*digests_)[file.digest]);
        }
    }
    digests_ = std::move(kept);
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
              [this](Folder a, Folder b) { return folderPath(a) < folderPath(b); });
    std::vector<Folder> rank(folders_.size());
    std::vector<FolderText> sorted;
    sorted.reserve(folders_.size());
    for (const Folder folder : order) {
        // Folders added as "b", "a", "b" become "a", "b", with ranks 1, 0, 1: both numbers of "b"
        // now lead to one folder.
        if (sorted.empty() || textOf(sorted.back()) != folderPath(folder)) {
            sorted.push_back(folders_[folder]);
        }
        rank[folder] = static_cast<Folder>(sorted.size() - 1);
    }
    folders_ = std::move(sorted);
    for (File& file : files_) {
        file.folder = rank[file.folder];
    }
    // Needs the ranks just given out, and the name sort in turn needs each folder's files in a
    // single run.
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
    // A folder can have several blocks, when it was added more than once; they keep the order they
    // came in.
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
    // With files of folder 1 at places 0 and 1 and one of folder 0 at place 2, the destinations
    // become 1, 2, 0.
    std::uint32_t next = 0;
    for (const Block& block : blocks) {
        for (std::size_t at = block.begin; at < block.end; ++at) {
            destination[at] = next++;
        }
    }
    for (std::size_t start = 0; start < files_.size(); ++start) {
        // Each swap puts one file in its final place, so there are fewer swaps than files. The
        // destinations must move along with the files, or the next round would send the wrong one.
        while (destination[start] != start) {
            const std::uint32_t to = destination[start];
            std::swap(files_[start], files_[to]);
            std::swap(destination[start], destination[to]);
        }
    }
}

void TrackedFiles::sortNamesWithinFolders() {
    const auto byName = [this](const File& a, const File& b) { return nameText(a) < nameText(b); };
    for (std::size_t at = 0; at < files_.size();) {
        std::size_t end = at + 1;
        while (end < files_.size() && files_[end].folder == files_[at].folder) {
            ++end;
        }
        const auto first = files_.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = files_.begin() + static_cast<std::ptrdiff_t>(end);
        // A run already in order, as after an earlier sort, costs only this one pass.
        if (!std::is_sorted(first, last, byName)) {
            std::sort(first, last, byName);
        }
        at = end;
    }
}

// The order sort leaves files in, which differs from comparing joined paths: "z" in folder "a"
// comes before "c" in folder "a/b", though "a/z" is greater than "a/b/c".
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
    // A slice of the files a thread, each slice's entries sorted on its own and then merged,
    // as a scan's workers make theirs.
    std::vector<EntryList> parts(threadsFor(files.size(), kParallelEntriesMinimum));
    forSlices(
        files.size(), static_cast<unsigned>(parts.size()),
        [&](unsigned slice, std::size_t begin, std::size_t end) {
            // Each slice writes to its own list only, so the threads need no lock.
            EntryList& part = parts[slice];
            part.reserve(end - begin);
            std::string_view ownName;
            bool lineBreakFolder = false;
            for (std::size_t file = begin; file < end; ++file) {
                // A slice may begin in the middle of a folder, so its first file always looks up
                // the folder's name; later files reuse it until the folder changes.
                if (file == begin || files.folderIndexOf(file) != files.folderIndexOf(file - 1)) {
                    ownName = folderOwnNameOf(files.folderOf(file), rootOwnName);
                    lineBreakFolder = holdsLineBreak(ownName);
                }
                // No line of the snapshot file holds such a name.
                if (lineBreakFolder || holdsLineBreak(files.nameOf(file))) {
                    continue;
                }
                part.pushFileEntry(files.nameOf(file), ownName,
                                   attributeNumberOf(files.factsOf(file).mode));
            }
        });
    return sortedJoin(parts);
}

namespace {

bool liesBelow(std::string_view folder, const std::vector<std::string>& folders) {
    for (const std::string& outer : folders) {
        // The character after the prefix must be a slash: "a/b" lies below "a", but "ab" does not.
        // The index stays in range, as an equal path has already matched. An empty outer path is
        // the monitored folder, which holds everything.
        if (folder == outer || outer.empty() ||
            (folder.starts_with(outer) && folder[outer.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// Searches by pathLess for the first file not before the wanted one, so `files` must be sorted.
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
    // Done while the list is empty, so that takeDigest below copies numbers instead of digests.
    missing.shareDigestsWith(baseline);
    // Starts equal to the monitored folder's own path "", so comparing folders alone would miss
    // that folder; the test for an empty list gets it added.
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
        missing.takeDigest(missing.size() - 1, baseline, file);
    }
    return missing;
}

}  // namespace tw
