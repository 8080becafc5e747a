#include "monitor/precise/precise_classification.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tw {
namespace {

// Pairs of more gone and new paths than this are not weighed one by one: they pair by inode,
// then by name, then in path order (a whole tree of look-alike files moved, say).
constexpr std::size_t kWeighedPairs = std::size_t{1} << 16;
// Among more unchanged files of one content than this, only those of the same name and those
// nearest in path order are weighed as sources of a copy.
constexpr std::size_t kWeighedSources = 1024;
constexpr std::size_t kNeighbours = 32;

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
    return (seed ^ value) * 0x9E3779B97F4A7C15ULL + (seed >> 29);
}

std::uint32_t fileType(std::uint32_t mode) {
    return mode & S_IFMT;
}

struct SameFileKey {
    std::uint64_t device, inode, size;
    std::int64_t mtimeNs;
    friend bool operator==(const SameFileKey&, const SameFileKey&) = default;
};
struct SameFileHash {
    std::size_t operator()(const SameFileKey& key) const {
        return mix(mix(mix(key.device, key.inode), key.size),
                   static_cast<std::uint64_t>(key.mtimeNs));
    }
};

struct InodeKey {
    std::uint64_t device, inode;
    friend bool operator==(const InodeKey&, const InodeKey&) = default;
};
struct InodeHash {
    std::size_t operator()(const InodeKey& key) const { return mix(key.device, key.inode); }
};

struct LookAlikeKey {
    std::string_view name;
    std::uint32_t type;
    std::uint64_t size;
    std::int64_t mtimeNs;
    friend bool operator==(const LookAlikeKey&, const LookAlikeKey&) = default;
};
struct LookAlikeHash {
    std::size_t operator()(const LookAlikeKey& key) const {
        return mix(mix(mix(std::hash<std::string_view>{}(key.name), key.type), key.size),
                   static_cast<std::uint64_t>(key.mtimeNs));
    }
};

// What a file is by its bytes: a link and a file of the same bytes are two things.
struct ContentKey {
    ContentDigest digest;
    std::uint32_t type;
    friend bool operator==(const ContentKey&, const ContentKey&) = default;
};
struct ContentHash {
    std::size_t operator()(const ContentKey& key) const {
        return mix(std::hash<ContentDigest>{}(key.digest), key.type);
    }
};

// The folder components of `folder`, outermost first.
std::vector<std::string_view> components(std::string_view folder) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (!folder.empty() && start <= folder.size()) {
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        parts.push_back(folder.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

using FolderParts = std::vector<std::string_view>;

// How many innermost folder components two folders share: a/x and b/x share one, so a file
// of a/x pairs with its look-alike in b/x rather than in b/y when a tree moved as a whole.
std::size_t sharedTail(const FolderParts& partsA, const FolderParts& partsB) {
    std::size_t shared = 0;
    while (shared < partsA.size() && shared < partsB.size() &&
           partsA[partsA.size() - 1 - shared] == partsB[partsB.size() - 1 - shared]) {
        ++shared;
    }
    return shared;
}

// How many folders up and down lead from one folder to the other.
std::size_t distanceBetween(const FolderParts& partsFrom, const FolderParts& partsTo) {
    std::size_t common = 0;
    while (common < partsFrom.size() && common < partsTo.size() &&
           partsFrom[common] == partsTo[common]) {
        ++common;
    }
    return (partsFrom.size() - common) + (partsTo.size() - common);
}

class Classifier {
  public:
    Classifier(const TrackedFiles& before, TrackedFiles& after, const ContentReading& reading,
               ContentReads reads)
        : before_(before), after_(after), reading_(reading), reads_(reads) {}

    PreciseOutcome run() {
        walkSamePaths();
        readWanted();
        for (const auto& [i, j] : read_) {
            compareSamePath(i, j);
        }
        goneTaken_.assign(gone_.size(), false);
        freshTaken_.assign(fresh_.size(), false);
        pairByContent();
        pairSameFiles();
        pairLookAlikes();
        findCopies();
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            if (!freshTaken_[slot]) {
                add(PreciseAction::Added, after_.pathOf(fresh_[slot]));
            }
        }
        for (std::size_t slot = 0; slot < gone_.size(); ++slot) {
            if (!goneTaken_[slot]) {
                add(PreciseAction::Deleted, before_.pathOf(gone_[slot]));
            }
        }
        sortChanges(outcome_.changes);
        return std::move(outcome_);
    }

  private:
    PreciseChange& add(PreciseAction action, std::string path, std::string fromPath = {}) {
        PreciseChange change;
        change.action = action;
        change.path = std::move(path);
        change.fromPath = std::move(fromPath);
        outcome_.changes.push_back(std::move(change));
        return outcome_.changes.back();
    }

    // The paths in both lists, and the gone and new ones: both walked side by side.
    void walkSamePaths() {
        unchanged_.assign(after_.size(), false);
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < before_.size() && j < after_.size()) {
            const int order = comparePaths(i, j);
            if (order < 0) {
                gone_.push_back(i++);
            } else if (order > 0) {
                fresh_.push_back(j++);
            } else {
                samePath(i++, j++);
            }
        }
        for (; i < before_.size(); ++i) {
            gone_.push_back(i);
        }
        for (; j < after_.size(); ++j) {
            fresh_.push_back(j);
        }
    }

    int comparePaths(std::size_t i, std::size_t j) const {
        const int folders = before_.folderOf(i).compare(after_.folderOf(j));
        return folders != 0 ? folders : before_.nameOf(i).compare(after_.nameOf(j));
    }

    // Whether the facts say the file at one path is another now, or was written to: what
    // judges a file whose bytes are not known on both sides.
    static bool otherByFacts(const FileFacts& was, const FileFacts& is) {
        return fileType(was.mode) != fileType(is.mode) || was.inode != is.inode ||
               was.size != is.size || was.mtimeNs != is.mtimeNs;
    }

    // A path in both: the file's digest carried over when its stamp is unchanged, and it is
    // judged at once; else it is read first (all of them for Every). A file whose bytes were
    // never read before is read once its facts changed; the others wait for the filling in
    // between cycles.
    void samePath(std::size_t i, std::size_t j) {
        const FileFacts was = before_.factsOf(i);
        const FileFacts is = after_.factsOf(j);
        bool read = false;
        if (hasContent(is.mode)) {
            const bool stampKept = sameStamp(was, is) && fileType(was.mode) == fileType(is.mode);
            if (!before_.hasDigest(i)) {
                read = otherByFacts(was, is) || reads_ == ContentReads::Every;
            } else if (stampKept && !racy(before_, i) && reads_ != ContentReads::Every) {
                after_.takeDigest(j, before_, i);
            } else {
                read = true;
                outcome_.verified += stampKept && reads_ == ContentReads::Every ? 1 : 0;
            }
        }
        if (read) {
            read_.emplace_back(i, j);
            wanted_.push_back(j);
        } else {
            compareSamePath(i, j);
        }
    }

    // The files of both lists that wait for their digests, and the new ones.
    void readWanted() {
        for (const std::size_t j : fresh_) {
            if (hasContent(after_.factsOf(j).mode)) {
                wanted_.push_back(j);
            }
        }
        outcome_.reads = readContents(after_, wanted_, reading_);
        wanted_ = {};
    }

    void compareSamePath(std::size_t i, std::size_t j) {
        const FileFacts was = before_.factsOf(i);
        const FileFacts is = after_.factsOf(j);
        const bool byBytes =
            before_.hasDigest(i) && after_.hasDigest(j) && fileType(was.mode) == fileType(is.mode);
        if (byBytes ? before_.digestOf(i) != after_.digestOf(j) : otherByFacts(was, is)) {
            if (byBytes && sameStamp(was, is) && !racy(before_, i)) {
                ++outcome_.changedBehindStamp;  // found only because it was read again
            }
            add(PreciseAction::Modified, after_.pathOf(j));
        } else if (permissionBits(was.mode) != permissionBits(is.mode)) {
            PreciseChange& change = add(PreciseAction::Permissions, after_.pathOf(j));
            change.oldMode = permissionBits(was.mode);
            change.newMode = permissionBits(is.mode);
        } else if (was.uid != kUnknownOwner && is.uid != kUnknownOwner &&
                   (was.uid != is.uid || was.gid != is.gid)) {
            PreciseChange& change = add(PreciseAction::Owner, after_.pathOf(j));
            change.oldOwner = owners_.ownerText(was.uid, was.gid);
            change.newOwner = owners_.ownerText(is.uid, is.gid);
        } else {
            unchanged_[j] = true;
        }
    }

    // A gone or new file that may pair with another: it has bytes to be known by.
    bool hasIdentity(const FileFacts& facts) const {
        return facts.size > 0 && hasContent(facts.mode);
    }
    bool goneKnown(std::size_t slot) const { return before_.hasDigest(gone_[slot]); }
    bool freshKnown(std::size_t slot) const { return after_.hasDigest(fresh_[slot]); }

    struct Group {
        std::vector<std::size_t> gone;   // slots of gone_
        std::vector<std::size_t> fresh;  // slots of fresh_
    };

    // Rule 2: the same bytes.
    void pairByContent() {
        std::unordered_map<ContentKey, Group, ContentHash> groups;
        for (std::size_t slot = 0; slot < gone_.size(); ++slot) {
            const FileFacts facts = before_.factsOf(gone_[slot]);
            if (goneKnown(slot) && hasIdentity(facts)) {
                groups[{before_.digestOf(gone_[slot]), fileType(facts.mode)}].gone.push_back(slot);
            }
        }
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            const FileFacts facts = after_.factsOf(fresh_[slot]);
            if (!freshKnown(slot) || !hasIdentity(facts)) {
                continue;
            }
            if (const auto found =
                    groups.find({after_.digestOf(fresh_[slot]), fileType(facts.mode)});
                found != groups.end()) {
                found->second.fresh.push_back(slot);
            }
        }
        for (const auto& [key, group] : groups) {
            pairUp(group);
        }
    }

    // Rule 3, first: one inode, one size and one modification time before and after.
    void pairSameFiles() {
        pairByFacts<SameFileKey, SameFileHash>([](const TrackedFiles& files, std::size_t position) {
            const FileFacts facts = files.factsOf(position);
            return SameFileKey{facts.device, facts.inode, facts.size, facts.mtimeNs};
        });
    }

    // Rule 3, then: the same name, kind, size and modification time.
    void pairLookAlikes() {
        pairByFacts<LookAlikeKey, LookAlikeHash>(
            [](const TrackedFiles& files, std::size_t position) {
                const FileFacts facts = files.factsOf(position);
                return LookAlikeKey{files.nameOf(position), fileType(facts.mode), facts.size,
                                    facts.mtimeNs};
            });
    }

    // Pairs what is left by a key of facts, where the bytes of one side or both are not
    // known: of two files whose bytes are known, the bytes have said they differ.
    template <typename Key, typename Hash, typename KeyOf>
    void pairByFacts(KeyOf keyOf) {
        std::unordered_map<Key, std::pair<Group, Group>, Hash> groups;  // known, not known
        for (std::size_t slot = 0; slot < gone_.size(); ++slot) {
            if (!goneTaken_[slot] && hasIdentity(before_.factsOf(gone_[slot]))) {
                auto& both = groups[keyOf(before_, gone_[slot])];
                (goneKnown(slot) ? both.first : both.second).gone.push_back(slot);
            }
        }
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            if (freshTaken_[slot] || !hasIdentity(after_.factsOf(fresh_[slot]))) {
                continue;
            }
            if (const auto found = groups.find(keyOf(after_, fresh_[slot]));
                found != groups.end()) {
                auto& [known, unknown] = found->second;
                (freshKnown(slot) ? known : unknown).fresh.push_back(slot);
            }
        }
        for (const auto& [key, both] : groups) {
            const auto& [known, unknown] = both;
            // Unknown with anything first, then known gone paths with unknown new ones.
            pairUp({unknown.gone, concatenated(unknown.fresh, known.fresh)});
            pairUp({known.gone, unknown.fresh});
        }
    }

    static std::vector<std::size_t> concatenated(const std::vector<std::size_t>& a,
                                                 const std::vector<std::size_t>& b) {
        std::vector<std::size_t> both = a;
        both.insert(both.end(), b.begin(), b.end());
        std::sort(both.begin(), both.end());
        return both;
    }

    void moved(std::size_t goneSlot, std::size_t freshSlot) {
        goneTaken_[goneSlot] = true;
        freshTaken_[freshSlot] = true;
        add(PreciseAction::Moved, after_.pathOf(fresh_[freshSlot]),
            before_.pathOf(gone_[goneSlot]));
    }

    bool sameInode(std::size_t goneSlot, std::size_t freshSlot) const {
        const FileFacts was = before_.factsOf(gone_[goneSlot]);
        const FileFacts is = after_.factsOf(fresh_[freshSlot]);
        return was.device == is.device && was.inode == is.inode;
    }

    // Pairs the gone and new paths of one group as Moved, each once: the same inode first,
    // then the same name, then the nearest folders, then the folders that share the most
    // innermost components, then path order.
    void pairUp(const Group& group) {
        std::vector<std::size_t> gone;
        std::vector<std::size_t> fresh;
        std::copy_if(group.gone.begin(), group.gone.end(), std::back_inserter(gone),
                     [this](std::size_t slot) { return !goneTaken_[slot]; });
        std::copy_if(group.fresh.begin(), group.fresh.end(), std::back_inserter(fresh),
                     [this](std::size_t slot) { return !freshTaken_[slot]; });
        if (gone.empty() || fresh.empty()) {
            return;
        }
        if (gone.size() == 1 && fresh.size() == 1) {
            moved(gone.front(), fresh.front());
            return;
        }
        if (gone.size() * fresh.size() > kWeighedPairs) {
            pairUpMany(gone, fresh);
            return;
        }
        struct Pair {
            bool otherInode;
            bool otherName;
            std::size_t distance;
            std::size_t shared;
            std::size_t gone, fresh;
        };
        // Each folder split once, not once for every pair it is in.
        std::vector<FolderParts> freshFolders;
        freshFolders.reserve(fresh.size());
        for (const std::size_t f : fresh) {
            freshFolders.push_back(components(after_.folderOf(fresh_[f])));
        }
        std::vector<Pair> pairs;
        pairs.reserve(gone.size() * fresh.size());
        for (const std::size_t g : gone) {
            const FolderParts goneFolder = components(before_.folderOf(gone_[g]));
            const std::string_view goneName = before_.nameOf(gone_[g]);
            for (std::size_t k = 0; k < fresh.size(); ++k) {
                const std::size_t f = fresh[k];
                pairs.push_back({!sameInode(g, f), goneName != after_.nameOf(fresh_[f]),
                                 distanceBetween(goneFolder, freshFolders[k]),
                                 sharedTail(goneFolder, freshFolders[k]), g, f});
            }
        }
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            if (a.otherInode != b.otherInode) {
                return !a.otherInode;
            }
            if (a.otherName != b.otherName) {
                return !a.otherName;
            }
            if (a.distance != b.distance) {
                return a.distance < b.distance;
            }
            if (a.shared != b.shared) {
                return a.shared > b.shared;
            }
            return a.gone != b.gone ? a.gone < b.gone : a.fresh < b.fresh;
        });
        for (const Pair& pair : pairs) {
            if (!goneTaken_[pair.gone] && !freshTaken_[pair.fresh]) {
                moved(pair.gone, pair.fresh);
            }
        }
    }

    // Too many to weigh each pair: by inode, then by name and the folder's own name, then by
    // name, then in path order, each step one pass.
    void pairUpMany(const std::vector<std::size_t>& gone, const std::vector<std::size_t>& fresh) {
        std::unordered_map<InodeKey, std::vector<std::size_t>, InodeHash> byInode;
        for (const std::size_t g : gone) {
            const FileFacts facts = before_.factsOf(gone_[g]);
            byInode[{facts.device, facts.inode}].push_back(g);
        }
        for (const std::size_t f : fresh) {
            const FileFacts facts = after_.factsOf(fresh_[f]);
            if (const auto found = byInode.find({facts.device, facts.inode});
                found != byInode.end()) {
                takeFirstFree(found->second, f);
            }
        }
        const auto byKey = [&](auto keyOf) {
            std::unordered_map<std::string, std::vector<std::size_t>> waiting;
            for (const std::size_t g : gone) {
                if (!goneTaken_[g]) {
                    waiting[keyOf(before_, gone_[g])].push_back(g);
                }
            }
            for (const std::size_t f : fresh) {
                if (freshTaken_[f]) {
                    continue;
                }
                if (const auto found = waiting.find(keyOf(after_, fresh_[f]));
                    found != waiting.end()) {
                    takeFirstFree(found->second, f);
                }
            }
        };
        byKey([](const TrackedFiles& files, std::size_t position) {
            return std::string(nameOfPath(files.folderOf(position))) + '/' +
                   std::string(files.nameOf(position));
        });
        byKey([](const TrackedFiles& files, std::size_t position) {
            return std::string(files.nameOf(position));
        });
        std::size_t next = 0;
        for (const std::size_t f : fresh) {
            while (next < gone.size() && goneTaken_[gone[next]]) {
                ++next;
            }
            if (next == gone.size()) {
                break;
            }
            if (!freshTaken_[f]) {
                moved(gone[next], f);
            }
        }
    }

    void takeFirstFree(const std::vector<std::size_t>& candidates, std::size_t freshSlot) {
        for (const std::size_t g : candidates) {
            if (!goneTaken_[g]) {
                moved(g, freshSlot);
                return;
            }
        }
    }

    InodeKey inodeOf(std::size_t position) const {
        const FileFacts facts = after_.factsOf(position);
        return {facts.device, facts.inode};
    }

    // Rule 4: new files whose bytes are those of an unchanged file.
    void findCopies() {
        std::unordered_map<ContentKey, std::vector<std::size_t>, ContentHash> sources;
        std::unordered_map<InodeKey, std::size_t, InodeHash> names;  // of the new files' inodes
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            const std::size_t position = fresh_[slot];
            const FileFacts facts = after_.factsOf(position);
            if (!freshTaken_[slot] && freshKnown(slot) && hasIdentity(facts)) {
                sources.try_emplace({after_.digestOf(position), fileType(facts.mode)});
                names.emplace(inodeOf(position), 0);
            }
        }
        if (sources.empty()) {
            return;
        }
        for (std::size_t position = 0; position < after_.size(); ++position) {
            const FileFacts facts = after_.factsOf(position);
            if (const auto found = names.find({facts.device, facts.inode}); found != names.end()) {
                ++found->second;
            }
            if (!unchanged_[position] || !after_.hasDigest(position)) {
                continue;
            }
            if (const auto found = sources.find({after_.digestOf(position), fileType(facts.mode)});
                found != sources.end()) {
                found->second.push_back(position);  // in path order
            }
        }
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            const std::size_t position = fresh_[slot];
            const FileFacts facts = after_.factsOf(position);
            // A new name of a file that has others (a hard link) is that file, not a copy.
            if (freshTaken_[slot] || !freshKnown(slot) || !hasIdentity(facts) ||
                names.at(inodeOf(position)) > 1) {
                continue;
            }
            const auto& same = sources.at({after_.digestOf(position), fileType(facts.mode)});
            if (!same.empty()) {
                freshTaken_[slot] = true;
                add(PreciseAction::Copied, after_.pathOf(position),
                    after_.pathOf(bestSource(same, position)));
            }
        }
    }

    // The source for the new file at `position`: the same name first, then the nearest
    // folder, then path order.
    std::size_t bestSource(const std::vector<std::size_t>& sameContent,
                           std::size_t position) const {
        const std::string_view name = after_.nameOf(position);
        const std::string_view folder = after_.folderOf(position);
        std::vector<std::size_t> weighed;
        if (sameContent.size() <= kWeighedSources) {
            weighed = sameContent;
        } else {
            // Positions are in path order: the neighbours of the new file's place among them
            // stand in the nearest folders.
            const auto place = std::lower_bound(sameContent.begin(), sameContent.end(), position);
            const auto first =
                place - std::min<std::ptrdiff_t>(kNeighbours, place - sameContent.begin());
            const auto last =
                place + std::min<std::ptrdiff_t>(kNeighbours, sameContent.end() - place);
            weighed.assign(first, last);
            for (const std::size_t source : sameContent) {
                if (after_.nameOf(source) == name) {
                    weighed.push_back(source);
                }
            }
        }
        const auto rank = [&](std::size_t source) {
            return std::tuple(after_.nameOf(source) != name,
                              folderDistance(after_.folderOf(source), folder), source);
        };
        return *std::min_element(weighed.begin(), weighed.end(),
                                 [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    }

    const TrackedFiles& before_;
    TrackedFiles& after_;
    const ContentReading& reading_;
    const ContentReads reads_;
    OwnerNames owners_;
    // Positions in both of one path whose digest is read before they are judged.
    std::vector<std::pair<std::size_t, std::size_t>> read_;
    std::vector<std::size_t> wanted_;  // positions in after_ to be read
    std::vector<std::size_t> gone_;    // positions in before_, in path order
    std::vector<std::size_t> fresh_;   // positions in after_, in path order
    std::vector<bool> unchanged_;      // per position in after_: the same bytes at that path
    std::vector<bool> goneTaken_;      // per slot of gone_: its change is decided
    std::vector<bool> freshTaken_;     // per slot of fresh_
    PreciseOutcome outcome_;
};

}  // namespace

bool racy(const TrackedFiles& baseline, std::size_t file) {
    const FileFacts facts = baseline.factsOf(file);
    const std::int64_t clearlyBefore = baseline.scannedAtNs() - kRacyNs;
    return facts.mtimeNs >= clearlyBefore || facts.ctimeNs >= clearlyBefore;
}

std::size_t folderDistance(std::string_view from, std::string_view to) {
    return distanceBetween(components(from), components(to));
}

PreciseOutcome classifyPrecisely(const TrackedFiles& baseline, TrackedFiles& current,
                                 const ContentReading& reading, ContentReads reads) {
    return Classifier(baseline, current, reading, reads).run();
}

}  // namespace tw
