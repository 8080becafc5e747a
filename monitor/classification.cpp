#include "monitor/classification.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>

#include "monitor/file_name_parts.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

EntryFields entryFields(std::string_view entry) {
    const auto first = entry.find(';');
    if (first == std::string_view::npos) {
        return {entry, {}};
    }
    const std::string_view rest = entry.substr(first + 1);
    return {entry.substr(0, first), rest.substr(0, rest.find(';'))};
}

namespace {

// Appends `text` as a row field: a tab would split the row, so it becomes a blank.
void appendField(std::string& row, std::string_view text) {
    const std::size_t start = row.size();
    row.append(text);
    if (text.find('\t') != std::string_view::npos) {
        std::replace(row.begin() + static_cast<std::ptrdiff_t>(start), row.end(), '\t', ' ');
    }
}

std::string fieldText(std::string_view text) {
    std::string field;
    appendField(field, text);
    return field;
}

}  // namespace

ChangeWriter::ChangeWriter(std::vector<std::string>& List3, std::vector<std::string>& List4,
                           std::string_view periodFrom, std::string_view parentPathText,
                           const Clock& clock)
    : List3_(List3),
      List4_(List4),
      periodFrom_(fieldText(periodFrom)),
      parentPath_(fieldText(trimBlanks(parentPathText))),
      clock_(clock) {}

void ChangeWriter::deleted(const EntryFields& baseline) {
    std::string line;
    line.reserve(16 + baseline.name.size() + baseline.folder.size());
    line.append("Deleted: ").append(baseline.name).append(" From ").append(baseline.folder);
    List3_.push_back(std::move(line));
    addRow("Deleted", {}, baseline.folder, baseline.name);
}

void ChangeWriter::added(const EntryFields& current) {
    std::string line;
    line.reserve(12 + current.name.size() + current.folder.size());
    line.append("Added: ").append(current.name).append(" To ").append(current.folder);
    List3_.push_back(std::move(line));
    addRow("Added", current.folder, {}, current.name);
}

void ChangeWriter::movedOrCopied(ChangeKind kind, const EntryFields& current,
                                 std::string_view oldFolder) {
    const bool moved = kind == ChangeKind::Moved;
    std::string line;
    line.reserve(20 + current.name.size() + oldFolder.size() + current.folder.size());
    line.append(moved ? "Moved: " : "Copied: ")
        .append(current.name)
        .append(" From ")
        .append(oldFolder)
        .append(" To ")
        .append(current.folder);
    List3_.push_back(std::move(line));
    addRow(moved ? "Moved" : "Copied", current.folder, oldFolder, current.name);
}

void ChangeWriter::addRow(std::string_view action, std::string_view dirTo, std::string_view dirFrom,
                          std::string_view name) {
    const auto [baseName, extension] = fileNamePieces(trimBlanks(name));
    const std::string& to = periodTo();
    std::string row;
    row.reserve(action.size() + dirTo.size() + dirFrom.size() + baseName.size() + extension.size() +
                periodFrom_.size() + to.size() + parentPath_.size() + 7);
    row.append(action).push_back('\t');
    appendField(row, dirTo);
    row.push_back('\t');
    appendField(row, dirFrom);
    row.push_back('\t');
    appendField(row, baseName);
    row.push_back('\t');
    appendField(row, extension);
    row.append("\t").append(periodFrom_).append("\t").append(to).append("\t").append(parentPath_);
    List4_.push_back(std::move(row));
}

// The time is read for every row, but the text is formatted again only when the second has
// changed: a cycle that writes a million rows would otherwise spend most of its time in
// localtime.
const std::string& ChangeWriter::periodTo() {
    const auto now = clock_.wallNow();
    const std::time_t second = std::chrono::system_clock::to_time_t(now);
    if (!periodToKnown_ || second != periodToSecond_) {
        periodTo_ = timestampText(now);
        periodToSecond_ = second;
        periodToKnown_ = true;
    }
    return periodTo_;
}

class ChangeClassifier::Index {
  public:
    virtual ~Index() = default;
    virtual void writeDeleted(ChangeWriter& out) const = 0;
    virtual void writeAdded(ChangeWriter& out) const = 0;
    virtual void writeMovedOrCopied(ChangeWriter& out) const = 0;
};

namespace {

std::uint64_t textHash(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

std::string_view nameKey(std::string_view entry) {
    return trimBlanks(entryFields(entry).name);
}

std::string_view folderKey(std::string_view entry) {
    return trimBlanks(entryFields(entry).folder);
}

// Below this many entries one core reads the lists faster than the hand-over to threads.
constexpr std::size_t kParallelMinimum = 1 << 15;

unsigned sliceCount(std::size_t count) {
    return count < kParallelMinimum ? 1U : std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
}

// Runs `work(slice, begin, end)` over `slices` slices of [0, count), each on its own core;
// a slice whose thread cannot be started runs on this one.
template <class Work>
void forSlices(std::size_t count, unsigned slices, Work work) {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < slices; ++t) {
        const auto run = [&work, count, t, slices] {
            work(t, count * t / slices, count * (t + 1) / slices);
        };
        if (t + 1 == slices) {
            run();
            break;
        }
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            run();
        }
    }
}

// What one reading of both lists learns: the hash of every entry's trimmed name, and
// whether the whole text of an entry also stands in the other list.
struct ListFacts {
    std::vector<std::uint64_t> nameHash1;
    std::vector<std::uint64_t> nameHash2;
    std::vector<std::uint8_t> inNew;  // per baseline entry: it still stands in List2
    std::vector<std::uint8_t> inOld;  // per current entry: it already stood in List1
};

// A list in entryLess order, as far as it is sorted: the list itself, or the list through
// a sorted order of its positions.
struct SortedView {
    const EntryList& list;
    std::vector<std::uint64_t>& nameHash;
    std::vector<std::uint8_t>& inOther;
    const std::vector<std::size_t>* order = nullptr;

    std::size_t size() const { return list.size(); }
    std::size_t position(std::size_t k) const { return order == nullptr ? k : (*order)[k]; }
    const std::string& operator[](std::size_t k) const { return list[position(k)]; }

    // Everything an entry is read for, so that its text is read once: its name's hash, and
    // whether the next one stands in order after it.
    void pass(std::size_t k, bool& inOrder) const {
        // The texts lie anywhere on the heap; asking for the ones ahead early keeps several
        // memory reads going at once.
        constexpr std::size_t kAhead = 16;
        if (k + kAhead < size()) {
            __builtin_prefetch((*this)[k + kAhead].data());
        }
        nameHash[position(k)] = textHash(nameKey((*this)[k]));
        if (k + 1 < size() && entryLess((*this)[k + 1], (*this)[k])) {
            inOrder = false;
        }
    }
};

// Walks a[i, iEnd) and b[j, jEnd) together, passing every entry and marking those that
// stand in both.
void readSlice(const SortedView& a, std::size_t i, std::size_t iEnd, bool& aInOrder,
               const SortedView& b, std::size_t j, std::size_t jEnd, bool& bInOrder) {
    while (i < iEnd && j < jEnd) {
        const std::string& x = a[i];
        const std::string& y = b[j];
        if (x == y) {
            // Duplicates: every copy on either side stands in the other list.
            for (; i < iEnd && a[i] == x; ++i) {
                a.inOther[a.position(i)] = 1;
                a.pass(i, aInOrder);
            }
            for (; j < jEnd && b[j] == x; ++j) {
                b.inOther[b.position(j)] = 1;
                b.pass(j, bInOrder);
            }
        } else if (entryLess(x, y)) {
            a.pass(i++, aInOrder);
        } else {
            b.pass(j++, bInOrder);
        }
    }
    for (; i < iEnd; ++i) {
        a.pass(i, aInOrder);
    }
    for (; j < jEnd; ++j) {
        b.pass(j, bInOrder);
    }
}

// One merge of the two lists, in slices that start at a new text of `a` so that equal
// entries meet in one slice. The marks hold only if both lists were in order, as told.
void readMerged(const SortedView& a, const SortedView& b, bool& aSorted, bool& bSorted) {
    const unsigned slices = sliceCount(a.size() + b.size());
    std::vector<std::size_t> aStart{0};
    std::vector<std::size_t> bStart{0};
    for (unsigned t = 1; t < slices; ++t) {
        std::size_t k = std::max(a.size() * t / slices, aStart.back());
        while (k > 0 && k < a.size() && a[k] == a[k - 1]) {
            ++k;
        }
        aStart.push_back(k);
        std::size_t low = bStart.back();
        std::size_t high = b.size();
        if (k == a.size()) {
            low = high;
        }
        while (low < high) {  // the first entry of b not before a[k]
            const std::size_t middle = low + (high - low) / 2;
            if (entryLess(b[middle], a[k])) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        bStart.push_back(low);
    }
    aStart.push_back(a.size());
    bStart.push_back(b.size());
    std::vector<std::uint8_t> aInOrder(slices, 1);
    std::vector<std::uint8_t> bInOrder(slices, 1);
    forSlices(slices, slices, [&](unsigned t, std::size_t, std::size_t) {
        bool aOk = true;
        bool bOk = true;
        readSlice(a, aStart[t], aStart[t + 1], aOk, b, bStart[t], bStart[t + 1], bOk);
        aInOrder[t] = aOk;
        bInOrder[t] = bOk;
    });
    aSorted = std::find(aInOrder.begin(), aInOrder.end(), 0) == aInOrder.end();
    bSorted = std::find(bInOrder.begin(), bInOrder.end(), 0) == bInOrder.end();
}

std::vector<std::size_t> sortedOrder(const EntryList& list) {
    std::vector<std::size_t> order(list.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::sort(order.begin(), order.end(),
              [&list](std::size_t x, std::size_t y) { return entryLess(list[x], list[y]); });
    return order;
}

ListFacts readLists(const EntryList& List1, const EntryList& List2) {
    ListFacts facts;
    facts.nameHash1.resize(List1.size());
    facts.nameHash2.resize(List2.size());
    facts.inNew.assign(List1.size(), 0);
    facts.inOld.assign(List2.size(), 0);
    SortedView a{List1, facts.nameHash1, facts.inNew};
    SortedView b{List2, facts.nameHash2, facts.inOld};
    bool aSorted = true;
    bool bSorted = true;
    readMerged(a, b, aSorted, bSorted);
    if (aSorted && bSorted) {
        return facts;
    }
    // The monitor keeps both lists sorted; other callers pay for a sort of positions.
    std::vector<std::size_t> order1;
    std::vector<std::size_t> order2;
    if (!aSorted) {
        order1 = sortedOrder(List1);
        a.order = &order1;
    }
    if (!bSorted) {
        order2 = sortedOrder(List2);
        b.order = &order2;
    }
    std::fill(facts.inNew.begin(), facts.inNew.end(), 0);
    std::fill(facts.inOld.begin(), facts.inOld.end(), 0);
    readMerged(a, b, aSorted, bSorted);
    return facts;
}

// Gives every distinct key a dense number, in the order the keys were first seen. Keys are
// not stored: the caller's `sameKey(number)` compares the key sought with that of a number,
// and is asked only when the hashes agree. Open addressing with linear probing; a slot
// keeps as many bits of the hash as it has for the number, which also place it.
template <class Position>
class KeyNumbers {
  public:
    static constexpr Position kNone = std::numeric_limits<Position>::max();

    explicit KeyNumbers(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        slots_.resize(capacity);
    }

    template <class SameKey>
    Position find(std::uint64_t hash, SameKey sameKey) const {
        return static_cast<Position>(slots_[probe(hash, sameKey)].numberPlusOne - 1);
    }

    // The number of the key, a new one (size() before the call) if it is not there yet.
    template <class SameKey>
    Position add(std::uint64_t hash, SameKey sameKey) {
        const std::size_t at = probe(hash, sameKey);
        if (slots_[at].numberPlusOne != 0) {
            return static_cast<Position>(slots_[at].numberPlusOne - 1);
        }
        const auto number = static_cast<Position>(count_++);
        slots_[at] = {static_cast<Position>(hash), static_cast<Position>(number + 1)};
        if (count_ * 2 > slots_.size()) {
            grow();
        }
        return number;
    }

    std::size_t size() const { return count_; }

  private:
    struct Slot {
        Position hash = 0;           // the low bits of the hash
        Position numberPlusOne = 0;  // 0: empty, so that find() gives kNone there
    };

    // Where the key is, or the empty slot where it belongs.
    template <class SameKey>
    std::size_t probe(std::uint64_t hash, SameKey& sameKey) const {
        const std::size_t mask = slots_.size() - 1;
        const auto bits = static_cast<Position>(hash);
        for (std::size_t i = bits & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.numberPlusOne == 0 ||
                (slot.hash == bits && sameKey(static_cast<Position>(slot.numberPlusOne - 1)))) {
                return i;
            }
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.numberPlusOne != 0) {
                std::size_t i = slot.hash & mask;
                while (slots_[i].numberPlusOne != 0) {
                    i = (i + 1) & mask;
                }
                slots_[i] = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The indexes, with positions of type `Position` (32 bits unless a list is larger).
//
// An entry that stands unchanged in both lists has its name in both, so it is neither
// deleted nor added by name, and a pair of two such entries gives nothing. What can give a
// line is a baseline entry that is gone from the scan or a current entry that is new to
// it, so only their names are numbered: the gone entries by name, and for each name of a
// new entry all baseline entries of that name. Names are dealt to shards by their hash, so
// that the shards are numbered on several cores; the folders are numbered within each
// shard, which is enough since only entries of one name are compared by folder.
template <class Position>
class Indexes final : public ChangeClassifier::Index {
  public:
    static constexpr Position kNone = std::numeric_limits<Position>::max();

    Indexes(const EntryList& List1, const EntryList& List2) : List1_(List1), List2_(List2) {
        build(readLists(List1, List2));
    }

    void writeDeleted(ChangeWriter& out) const override {
        for (const Named& b : gone_) {
            if (!goneNameInList2_[b.group]) {
                out.deleted(entryFields(List1_[b.at]));
            }
        }
    }

    void writeAdded(ChangeWriter& out) const override {
        for (const Visit& c : visits_) {
            if (!c.gone && !freshNameInList1_[c.group]) {
                out.added(entryFields(List2_[c.current]));
            }
        }
    }

    // The pairs in the specified order: each current entry C against the baseline entries
    // of its name in List1 order. When C already stood in the baseline, only gone entries
    // can give a line (deleted); otherwise every entry of the name in another folder does
    // (moved or copied). Pairs of equal folders are passed a whole run at a time, so every
    // step writes a line or ends the group.
    void writeMovedOrCopied(ChangeWriter& out) const override {
        for (const Visit& visit : visits_) {
            if (visit.gone) {
                forOtherFolders(goneMembers_, goneStart_, visit, [&](const Member& b) {
                    out.deleted(entryFields(List1_[b.entry]));
                });
            } else {
                const EntryFields c = entryFields(List2_[visit.current]);
                forOtherFolders(nameMembers_, nameStart_, visit, [&](const Member& b) {
                    out.movedOrCopied(b.inNew ? ChangeKind::Copied : ChangeKind::Moved, c,
                                      entryFields(List1_[b.entry]).folder);
                });
            }
        }
    }

  private:
    // An entry with the number of its name and of its folder.
    struct Named {
        Position at;  // position in its list
        Position group;
        Position folder;  // kNone: not numbered (yet)
    };

    // A baseline entry within its group, the entries of one name in List1 order.
    struct Member {
        Position entry;   // position in List1
        Position folder;  // number of its trimmed folder
        Position runEnd;  // the first later member of the group with another folder
        bool inNew;       // its whole text still stands in List2
    };

    // A current entry whose pairs can give lines, in List2 order.
    struct Visit {
        Position current;  // position in List2
        Position group;
        Position folder;  // kNone: no member of the group has its folder
        bool gone;        // pairs with the gone members of the name, else with all members
    };

    // The names whose hash falls to one shard, and the folders of their entries.
    struct Shard {
        KeyNumbers<Position> goneNames{0};   // names of gone baseline entries
        KeyNumbers<Position> freshNames{0};  // names of new current entries
        std::vector<Position> goneFirst;     // position in List1 of each name's first entry
        std::vector<Position> freshFirst;    // position in List2
        KeyNumbers<Position> folders{0};
        std::vector<std::string_view> folderKeys;
        Position goneBase = 0;  // the number of the shard's first name among all shards
        Position freshBase = 0;

        Position folderNumber(std::string_view key) {
            const Position number =
                folders.add(textHash(key), [&](Position n) { return folderKeys[n] == key; });
            if (number == folderKeys.size()) {
                folderKeys.push_back(key);
            }
            return number;
        }
        Position findFolder(std::string_view key) const {
            return folders.find(textHash(key), [&](Position n) { return folderKeys[n] == key; });
        }
    };

    template <class Write>
    static void forOtherFolders(const std::vector<Member>& members,
                                const std::vector<Position>& start, const Visit& visit,
                                Write write) {
        const Position end = start[visit.group + 1];
        for (Position k = start[visit.group]; k < end;) {
            const Member& member = members[k];
            if (member.folder == visit.folder) {
                k = member.runEnd;
                continue;
            }
            write(member);
            ++k;
        }
    }

    // Numbers the names and folders of the `entries` of `list` whose names fall to shard `s`.
    static void numberNames(std::vector<Named>& entries, const EntryList& list,
                            const std::vector<std::uint64_t>& hashes, unsigned s,
                            unsigned shardCount, KeyNumbers<Position>& names,
                            std::vector<Position>& firstOf, Shard& shard) {
        for (Named& entry : entries) {
            const std::uint64_t hash = hashes[entry.at];
            if (shardOf(hash, shardCount) != s) {
                continue;
            }
            const EntryFields fields = entryFields(list[entry.at]);
            const std::string_view name = trimBlanks(fields.name);
            entry.group = names.add(
                hash, [&](Position number) { return nameKey(list[firstOf[number]]) == name; });
            if (entry.group == firstOf.size()) {
                firstOf.push_back(entry.at);
            }
            entry.folder = shard.folderNumber(trimBlanks(fields.folder));
        }
    }

    static unsigned shardOf(std::uint64_t hash, unsigned shardCount) {
        return static_cast<unsigned>((hash >> 32) % shardCount);
    }

    void build(ListFacts facts) {
        std::vector<Named> fresh;  // current entries new to List1, in order
        for (std::size_t i = 0; i < List1_.size(); ++i) {
            if (!facts.inNew[i]) {
                gone_.push_back({static_cast<Position>(i), 0, kNone});
            }
        }
        for (std::size_t j = 0; j < List2_.size(); ++j) {
            if (!facts.inOld[j]) {
                fresh.push_back({static_cast<Position>(j), 0, kNone});
            }
        }
        if (gone_.empty() && fresh.empty()) {
            return;  // equal lists
        }
        std::vector<Visit> goneVisits;
        std::vector<Named> named;
        {
            const unsigned shardCount = sliceCount(List1_.size() + List2_.size());
            std::vector<Shard> shards = numberShards(facts, fresh, shardCount);
            goneVisits = findGoneNames(facts, shards);
            named = findFreshNames(facts, shards);
        }
        std::vector<std::uint64_t>().swap(facts.nameHash1);
        std::vector<std::uint64_t>().swap(facts.nameHash2);

        // In List2 order: a new entry pairs with every baseline entry of its name, one that
        // stood in the baseline with the gone entries of its name.
        visits_.reserve(fresh.size() + goneVisits.size());
        auto pending = goneVisits.begin();
        for (const Named& c : fresh) {
            for (; pending != goneVisits.end() && pending->current < c.at; ++pending) {
                visits_.push_back(*pending);
            }
            visits_.push_back({c.at, c.group, c.folder, false});
        }
        visits_.insert(visits_.end(), pending, goneVisits.end());
        std::vector<Visit>().swap(goneVisits);
        std::vector<Named>().swap(fresh);

        group(gone_, goneNameInList2_.size(), facts, goneMembers_, goneStart_);
        group(named, freshNameInList1_.size(), facts, nameMembers_, nameStart_);
    }

    // Numbers the names and folders of the gone and the new entries, shard by shard, and
    // gives each name its number among all shards.
    std::vector<Shard> numberShards(const ListFacts& facts, std::vector<Named>& fresh,
                                    unsigned shardCount) {
        // Sized here, on this thread, so that the tables neither grow nor stay behind in
        // the workers' allocation arenas.
        std::vector<std::size_t> goneCount(shardCount);
        std::vector<std::size_t> freshCount(shardCount);
        for (const Named& b : gone_) {
            ++goneCount[shardOf(facts.nameHash1[b.at], shardCount)];
        }
        for (const Named& c : fresh) {
            ++freshCount[shardOf(facts.nameHash2[c.at], shardCount)];
        }
        std::vector<Shard> shards(shardCount);
        for (unsigned s = 0; s < shardCount; ++s) {
            shards[s].goneNames = KeyNumbers<Position>(goneCount[s]);
            shards[s].goneFirst.reserve(goneCount[s]);
            shards[s].freshNames = KeyNumbers<Position>(freshCount[s]);
            shards[s].freshFirst.reserve(freshCount[s]);
        }
        forSlices(shardCount, shardCount, [&](unsigned s, std::size_t, std::size_t) {
            Shard& shard = shards[s];
            numberNames(gone_, List1_, facts.nameHash1, s, shardCount, shard.goneNames,
                        shard.goneFirst, shard);
            numberNames(fresh, List2_, facts.nameHash2, s, shardCount, shard.freshNames,
                        shard.freshFirst, shard);
        });
        std::size_t goneNames = 0;
        std::size_t freshNames = 0;
        for (Shard& shard : shards) {
            shard.goneBase = static_cast<Position>(goneNames);
            shard.freshBase = static_cast<Position>(freshNames);
            goneNames += shard.goneNames.size();
            freshNames += shard.freshNames.size();
        }
        for (Named& b : gone_) {
            b.group += shards[shardOf(facts.nameHash1[b.at], shardCount)].goneBase;
        }
        for (Named& c : fresh) {
            c.group += shards[shardOf(facts.nameHash2[c.at], shardCount)].freshBase;
        }
        goneNameInList2_.assign(goneNames, 0);
        freshNameInList1_.assign(freshNames, 0);
        return shards;
    }

    // Marks the names of gone entries that the scan still has, and gives the current
    // entries that stood in the baseline and share a name with gone ones.
    std::vector<Visit> findGoneNames(const ListFacts& facts, const std::vector<Shard>& shards) {
        if (goneNameInList2_.empty()) {
            return {};
        }
        return findNames<Visit>(
            List2_, facts.nameHash2, shards,
            [&](std::size_t j, const Shard& shard, std::vector<Visit>& found) {
                const Position local = shard.goneNames.find(facts.nameHash2[j], [&](Position n) {
                    return nameKey(List1_[shard.goneFirst[n]]) == nameKey(List2_[j]);
                });
                if (local == kNone) {
                    return;
                }
                const auto group = static_cast<Position>(shard.goneBase + local);
                std::atomic_ref<std::uint8_t>(goneNameInList2_[group])
                    .store(1, std::memory_order_relaxed);
                if (facts.inOld[j]) {
                    found.push_back({static_cast<Position>(j), group,
                                     shard.findFolder(folderKey(List2_[j])), true});
                }
            });
    }

    // Marks the names of new entries that the baseline had, and gives its entries of those
    // names.
    std::vector<Named> findFreshNames(const ListFacts& facts, std::vector<Shard>& shards) {
        if (freshNameInList1_.empty()) {
            return {};
        }
        std::vector<Named> named = findNames<Named>(
            List1_, facts.nameHash1, shards,
            [&](std::size_t i, const Shard& shard, std::vector<Named>& found) {
                const Position local = shard.freshNames.find(facts.nameHash1[i], [&](Position n) {
                    return nameKey(List2_[shard.freshFirst[n]]) == nameKey(List1_[i]);
                });
                if (local == kNone) {
                    return;
                }
                const auto group = static_cast<Position>(shard.freshBase + local);
                std::atomic_ref<std::uint8_t>(freshNameInList1_[group])
                    .store(1, std::memory_order_relaxed);
                found.push_back(
                    {static_cast<Position>(i), group, shard.findFolder(folderKey(List1_[i]))});
            });
        // Entries that stayed can stand in folders that no gone or new entry has.
        const auto shardCount = static_cast<unsigned>(shards.size());
        forSlices(shardCount, shardCount, [&](unsigned s, std::size_t, std::size_t) {
            for (Named& b : named) {
                if (b.folder == kNone && shardOf(facts.nameHash1[b.at], shardCount) == s) {
                    b.folder = shards[s].folderNumber(folderKey(List1_[b.at]));
                }
            }
        });
        return named;
    }

    // Runs `find(position, shard, found)` over every entry of `list`, on several cores, and
    // gives what was found in list order.
    template <class Found, class Find>
    static std::vector<Found> findNames(const EntryList& list,
                                        const std::vector<std::uint64_t>& hashes,
                                        const std::vector<Shard>& shards, Find find) {
        const auto shardCount = static_cast<unsigned>(shards.size());
        const unsigned slices = sliceCount(list.size());
        std::vector<std::vector<Found>> found(slices);
        forSlices(list.size(), slices, [&](unsigned t, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                find(k, shards[shardOf(hashes[k], shardCount)], found[t]);
            }
        });
        std::size_t total = 0;
        for (const std::vector<Found>& part : found) {
            total += part.size();
        }
        std::vector<Found> all;
        all.reserve(total);
        for (std::vector<Found>& part : found) {
            all.insert(all.end(), part.begin(), part.end());
            std::vector<Found>().swap(part);
        }
        return all;
    }

    // Lays out the baseline `entries` by group, keeping their order, and links the runs of
    // equal folders within each group.
    static void group(const std::vector<Named>& entries, std::size_t groupCount,
                      const ListFacts& facts, std::vector<Member>& members,
                      std::vector<Position>& start) {
        start.assign(groupCount + 1, 0);
        for (const Named& entry : entries) {
            ++start[entry.group + 1];
        }
        for (std::size_t g = 0; g < groupCount; ++g) {
            start[g + 1] = static_cast<Position>(start[g + 1] + start[g]);
        }
        members.resize(entries.size());
        {
            std::vector<Position> next(start.begin(), start.end() - 1);
            for (const Named& entry : entries) {
                members[next[entry.group]++] = {entry.at, entry.folder, 0,
                                                facts.inNew[entry.at] != 0};
            }
        }
        for (std::size_t g = 0; g < groupCount; ++g) {
            const Position end = start[g + 1];
            for (Position k = end; k > start[g];) {
                --k;
                const auto after = static_cast<Position>(k + 1);
                members[k].runEnd = after < end && members[after].folder == members[k].folder
                                        ? members[after].runEnd
                                        : after;
            }
        }
    }

    const EntryList& List1_;
    const EntryList& List2_;
    std::vector<Named> gone_;                     // baseline entries gone from List2, in order
    std::vector<std::uint8_t> goneNameInList2_;   // per name: a current entry has it
    std::vector<std::uint8_t> freshNameInList1_;  // per name: a baseline entry has it
    std::vector<Visit> visits_;  // every new current entry, and those that pair with gone ones
    std::vector<Member> goneMembers_;  // the gone entries of name g: [goneStart_[g], [g + 1])
    std::vector<Position> goneStart_;
    std::vector<Member> nameMembers_;  // all baseline entries of a new entry's name
    std::vector<Position> nameStart_;
};

}  // namespace

ChangeClassifier::ChangeClassifier(const EntryList& List1, const EntryList& List2,
                                   Positions positions) {
    // With 32-bit positions a hash table holds up to 2^31 keys in 2^32 slots, placed by the
    // 32 bits of the hash it keeps.
    constexpr std::size_t narrow = std::size_t{1} << 31;
    if (positions == Positions::Automatic && List1.size() + List2.size() < narrow) {
        index_ = std::make_unique<Indexes<std::uint32_t>>(List1, List2);
    } else {
        index_ = std::make_unique<Indexes<std::uint64_t>>(List1, List2);
    }
}

ChangeClassifier::~ChangeClassifier() = default;

void ChangeClassifier::WriteNewProgram(ChangeWriter& out) const {
    index_->writeDeleted(out);
}

void ChangeClassifier::WriteClosedProgram(ChangeWriter& out) const {
    index_->writeAdded(out);
}

void ChangeClassifier::WriteMovedOrCopied(ChangeWriter& out) const {
    index_->writeMovedOrCopied(out);
}

void classifyChanges(const EntryList& List1, const EntryList& List2, ChangeWriter& out) {
    const ChangeClassifier classifier(List1, List2);
    classifier.WriteNewProgram(out);
    classifier.WriteClosedProgram(out);
    classifier.WriteMovedOrCopied(out);
}

}  // namespace tw
