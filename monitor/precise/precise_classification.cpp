#include "monitor/precise/precise_classification.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "monitor/precise/precise_content.h"

namespace tw {
namespace {

// Pairs of more gone and new paths than this are not weighed one by one: they pair in path
// order (a whole tree of look-alike files moved across file systems, say).
constexpr std::size_t kWeighedPairs = std::size_t{1} << 16;
// Copy sources tried for one new file, best first.
constexpr std::size_t kSourcesTried = 16;
// Among more files of one size than this, only those of the same name and those nearest in
// path order are weighed as sources.
constexpr std::size_t kWeighedSources = 1024;
constexpr std::size_t kNeighbours = 32;

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
    return (seed ^ value) * 0x9E3779B97F4A7C15ULL + (seed >> 29);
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

struct ContentKey {
    std::uint64_t size;
    std::uint32_t type;
    friend bool operator==(const ContentKey&, const ContentKey&) = default;
};
struct ContentHash {
    std::size_t operator()(const ContentKey& key) const { return mix(key.size, key.type); }
};

std::uint32_t fileType(std::uint32_t mode) {
    return mode & S_IFMT;
}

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

// How many innermost folder components two folders share: a/x and b/x share one, so a file
// of a/x pairs with its look-alike in b/x rather than in b/y when a tree moved as a whole.
std::size_t sharedTail(std::string_view a, std::string_view b) {
    const auto partsA = components(a);
    const auto partsB = components(b);
    std::size_t shared = 0;
    while (shared < partsA.size() && shared < partsB.size() &&
           partsA[partsA.size() - 1 - shared] == partsB[partsB.size() - 1 - shared]) {
        ++shared;
    }
    return shared;
}

class Classifier {
  public:
    Classifier(const TrackedFiles& before, const TrackedFiles& after, const CopyReading& reading)
        : before_(before), after_(after), reading_(reading) {}

    PreciseOutcome run() {
        walkSamePaths();
        goneTaken_.assign(gone_.size(), false);
        freshTaken_.assign(fresh_.size(), false);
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
    void add(PreciseAction action, std::string path, std::string fromPath = {}) {
        PreciseChange change;
        change.action = action;
        change.path = std::move(path);
        change.fromPath = std::move(fromPath);
        outcome_.changes.push_back(std::move(change));
    }

    // Rule 1, and the gone and new paths for the others: both lists walked side by side.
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
                compareSamePath(i++, j++);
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

    void compareSamePath(std::size_t i, std::size_t j) {
        const FileFacts was = before_.factsOf(i);
        const FileFacts is = after_.factsOf(j);
        if (was.inode != is.inode || was.size != is.size || was.mtimeNs != is.mtimeNs) {
            add(PreciseAction::Modified, after_.pathOf(j));
        } else if (permissionBits(was.mode) != permissionBits(is.mode)) {
            PreciseChange change;
            change.action = PreciseAction::Permissions;
            change.path = after_.pathOf(j);
            change.oldMode = permissionBits(was.mode);
            change.newMode = permissionBits(is.mode);
            outcome_.changes.push_back(std::move(change));
        } else {
            unchanged_[j] = true;
        }
    }

    struct Group {
        std::vector<std::size_t> gone;   // slots of gone_
        std::vector<std::size_t> fresh;  // slots of fresh_
    };

    // Rule 2: one inode, one size and one modification time before and after.
    void pairSameFiles() {
        std::unordered_map<SameFileKey, Group, SameFileHash> groups;
        const auto keyOf = [](const TrackedFiles& files, std::size_t position) {
            const FileFacts facts = files.factsOf(position);
            return SameFileKey{facts.device, facts.inode, facts.size, facts.mtimeNs};
        };
        for (std::size_t slot = 0; slot < gone_.size(); ++slot) {
            groups[keyOf(before_, gone_[slot])].gone.push_back(slot);
        }
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            if (const auto found = groups.find(keyOf(after_, fresh_[slot]));
                found != groups.end()) {
                found->second.fresh.push_back(slot);
            }
        }
        for (const auto& [key, group] : groups) {
            pairUp(group);
        }
    }

    // Rule 3: the same name, kind, size and modification time.
    void pairLookAlikes() {
        std::unordered_map<LookAlikeKey, Group, LookAlikeHash> groups;
        const auto keyOf = [](const TrackedFiles& files, std::size_t position) {
            const FileFacts facts = files.factsOf(position);
            return LookAlikeKey{files.nameOf(position), fileType(facts.mode), facts.size,
                                facts.mtimeNs};
        };
        for (std::size_t slot = 0; slot < gone_.size(); ++slot) {
            if (!goneTaken_[slot]) {
                groups[keyOf(before_, gone_[slot])].gone.push_back(slot);
            }
        }
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            if (freshTaken_[slot]) {
                continue;
            }
            if (const auto found = groups.find(keyOf(after_, fresh_[slot]));
                found != groups.end()) {
                found->second.fresh.push_back(slot);
            }
        }
        for (const auto& [key, group] : groups) {
            pairUp(group);
        }
    }

    void moved(std::size_t goneSlot, std::size_t freshSlot) {
        goneTaken_[goneSlot] = true;
        freshTaken_[freshSlot] = true;
        add(PreciseAction::Moved, after_.pathOf(fresh_[freshSlot]),
            before_.pathOf(gone_[goneSlot]));
    }

    // Pairs the gone and new paths of one group as Moved: the same name first, then the
    // nearest folders, then the folders that share the most innermost components, then path
    // order.
    void pairUp(const Group& group) {
        if (group.gone.empty() || group.fresh.empty()) {
            return;
        }
        if (group.gone.size() == 1 && group.fresh.size() == 1) {
            moved(group.gone.front(), group.fresh.front());
            return;
        }
        if (group.gone.size() * group.fresh.size() > kWeighedPairs) {
            const std::size_t pairs = std::min(group.gone.size(), group.fresh.size());
            for (std::size_t k = 0; k < pairs; ++k) {
                moved(group.gone[k], group.fresh[k]);
            }
            return;
        }
        struct Pair {
            bool otherName;
            std::size_t distance;
            std::size_t shared;
            std::size_t gone, fresh;
        };
        std::vector<Pair> pairs;
        pairs.reserve(group.gone.size() * group.fresh.size());
        for (const std::size_t g : group.gone) {
            const std::string_view goneFolder = before_.folderOf(gone_[g]);
            const std::string_view goneName = before_.nameOf(gone_[g]);
            for (const std::size_t f : group.fresh) {
                const std::string_view freshFolder = after_.folderOf(fresh_[f]);
                pairs.push_back({goneName != after_.nameOf(fresh_[f]),
                                 folderDistance(goneFolder, freshFolder),
                                 sharedTail(goneFolder, freshFolder), g, f});
            }
        }
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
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

    InodeKey inodeOf(std::size_t position) const {
        const FileFacts facts = after_.factsOf(position);
        return {facts.device, facts.inode};
    }

    bool mayBeCopy(std::size_t position) const {
        const FileFacts facts = after_.factsOf(position);
        return facts.size > 0 && (S_ISREG(facts.mode) || S_ISLNK(facts.mode));
    }

    // Rule 4: new files whose bytes equal those of an unchanged file of the same size.
    void findCopies() {
        std::uint64_t newBytes = 0;
        std::unordered_set<ContentKey, ContentHash> wanted;
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            if (!freshTaken_[slot] && mayBeCopy(fresh_[slot])) {
                const FileFacts facts = after_.factsOf(fresh_[slot]);
                newBytes = saturatingAdd(newBytes, facts.size);
                wanted.insert({facts.size, fileType(facts.mode)});
            }
        }
        if (wanted.empty() || reading_.root.empty() || reading_.fileSystem == nullptr) {
            return;
        }
        outcome_.readingBudget =
            saturatingAdd(saturatingAdd(newBytes, newBytes), reading_.allowance);
        const CopySources sources = copySources(wanted);
        ContentComparer contents(*reading_.fileSystem, reading_.root, outcome_.readingBudget,
                                 reading_.stop);
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            const std::size_t position = fresh_[slot];
            // A new name of a file that has others (a hard link) is that file, not a copy.
            if (!freshTaken_[slot] && mayBeCopy(position) &&
                sources.names.at(inodeOf(position)) <= 1) {
                findSource(slot, sources, contents);
            }
        }
        outcome_.bytesCompared = contents.bytesRead();
    }

    // The unchanged files of the sizes wanted, each size's in path order; and how often the
    // inodes of the new files stand in the scan.
    struct CopySources {
        std::unordered_map<ContentKey, std::vector<std::size_t>, ContentHash> bySize;
        std::unordered_map<InodeKey, std::size_t, InodeHash> names;
    };
    CopySources copySources(const std::unordered_set<ContentKey, ContentHash>& wanted) const {
        CopySources sources;
        for (std::size_t slot = 0; slot < fresh_.size(); ++slot) {
            if (!freshTaken_[slot] && mayBeCopy(fresh_[slot])) {
                sources.names.emplace(inodeOf(fresh_[slot]), 0);
            }
        }
        for (std::size_t position = 0; position < after_.size(); ++position) {
            const FileFacts facts = after_.factsOf(position);
            if (const auto found = sources.names.find({facts.device, facts.inode});
                found != sources.names.end()) {
                ++found->second;
            }
            const ContentKey key{facts.size, fileType(facts.mode)};
            if (unchanged_[position] && wanted.count(key) != 0) {
                sources.bySize[key].push_back(position);
            }
        }
        return sources;
    }

    // The new file of `slot` is Copied from the first of its best sources that holds its
    // bytes, while the budget lasts.
    void findSource(std::size_t slot, const CopySources& sources, ContentComparer& contents) {
        const std::size_t position = fresh_[slot];
        const FileFacts facts = after_.factsOf(position);
        const auto found = sources.bySize.find({facts.size, fileType(facts.mode)});
        if (found == sources.bySize.end()) {
            return;
        }
        if (!contents.affords(facts.size)) {
            ++outcome_.notCompared;
            return;
        }
        const std::string path = after_.pathOf(position);
        for (const std::size_t source : bestSources(found->second, position)) {
            if (!contents.affords(facts.size)) {
                ++outcome_.notCompared;
                return;
            }
            const std::string sourcePath = after_.pathOf(source);
            if (contents.sameContent(path, facts, sourcePath, after_.factsOf(source))) {
                freshTaken_[slot] = true;
                add(PreciseAction::Copied, path, sourcePath);
                return;
            }
        }
    }

    // The sources worth reading for the new file at `position`, best first: the same name,
    // then the nearest folder, then path order.
    std::vector<std::size_t> bestSources(const std::vector<std::size_t>& sameSize,
                                         std::size_t position) const {
        const std::string_view name = after_.nameOf(position);
        const std::string_view folder = after_.folderOf(position);
        std::vector<std::size_t> weighed;
        if (sameSize.size() <= kWeighedSources) {
            weighed = sameSize;
        } else {
            // Positions are in path order: the neighbours of the new file's place among them
            // stand in the nearest folders.
            const auto place = std::lower_bound(sameSize.begin(), sameSize.end(), position);
            const auto first =
                place - std::min<std::ptrdiff_t>(kNeighbours, place - sameSize.begin());
            const auto last = place + std::min<std::ptrdiff_t>(kNeighbours, sameSize.end() - place);
            weighed.assign(first, last);
            for (const std::size_t source : sameSize) {
                if (after_.nameOf(source) == name) {
                    weighed.push_back(source);
                }
            }
            std::sort(weighed.begin(), weighed.end());
            weighed.erase(std::unique(weighed.begin(), weighed.end()), weighed.end());
        }
        struct Rank {
            bool otherName;
            std::size_t distance;
            std::size_t position;
        };
        std::vector<Rank> ranks;
        ranks.reserve(weighed.size());
        for (const std::size_t source : weighed) {
            ranks.push_back({after_.nameOf(source) != name,
                             folderDistance(after_.folderOf(source), folder), source});
        }
        const std::size_t kept = std::min(ranks.size(), kSourcesTried);
        std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(kept),
                          ranks.end(), [](const Rank& a, const Rank& b) {
                              if (a.otherName != b.otherName) {
                                  return !a.otherName;
                              }
                              return a.distance != b.distance ? a.distance < b.distance
                                                              : a.position < b.position;
                          });
        std::vector<std::size_t> best;
        for (std::size_t k = 0; k < kept; ++k) {
            best.push_back(ranks[k].position);
        }
        return best;
    }

    static std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
        return a > std::numeric_limits<std::uint64_t>::max() - b
                   ? std::numeric_limits<std::uint64_t>::max()
                   : a + b;
    }

    const TrackedFiles& before_;
    const TrackedFiles& after_;
    const CopyReading& reading_;
    std::vector<std::size_t> gone_;   // positions in before_, in path order
    std::vector<std::size_t> fresh_;  // positions in after_, in path order
    std::vector<bool> unchanged_;     // per position in after_
    std::vector<bool> goneTaken_;     // per slot of gone_: its change is decided
    std::vector<bool> freshTaken_;    // per slot of fresh_
    PreciseOutcome outcome_;
};

}  // namespace

std::size_t folderDistance(std::string_view from, std::string_view to) {
    const auto partsFrom = components(from);
    const auto partsTo = components(to);
    std::size_t common = 0;
    while (common < partsFrom.size() && common < partsTo.size() &&
           partsFrom[common] == partsTo[common]) {
        ++common;
    }
    return (partsFrom.size() - common) + (partsTo.size() - common);
}

PreciseOutcome classifyPrecisely(const TrackedFiles& baseline, const TrackedFiles& current,
                                 const CopyReading& reading) {
    return Classifier(baseline, current, reading).run();
}

}  // namespace tw
