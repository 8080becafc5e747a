// The pair loops of classification made linear. What they mean, written the plain way as
// every pair of entries is compared, is the reference in
// tests/monitor/by_name/classification_reference.h;
// tests/monitor/by_name/classification_differential_test.cpp keeps this classifier equal to it,
// line for line and row for row, on thousands of seeded pairs of lists.
#include "monitor/by_name/classification.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "monitor/by_name/change_pieces.h"
#include "monitor/by_name/key_numbers.h"
#include "monitor/by_name/list_matching.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {

class ChangeClassifier::Index {
  public:
    virtual ~Index() = default;
    virtual void writeDeleted(ChangeWriter& out) const = 0;
    virtual void writeAdded(ChangeWriter& out) const = 0;
    virtual void writeMovedOrCopied(ChangeWriter& out) const = 0;
};

namespace {

// Below this many entries one core numbers the names faster than the hand-over to threads
// (the same minimum as the lists' reading, list_matching.cpp, measured with it).
constexpr std::size_t kParallelMinimum = 1 << 15;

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

    Indexes(const EntryList& List1, const EntryList& List2, PieceSplit split)
        : List1_(List1), List2_(List2), split_(split) {
        build(matchLists(List1, List2));
    }

    void writeDeleted(ChangeWriter& out) const override {
        inSlices(gone_.size(), out, [&](std::size_t begin, std::size_t end, ChangePiece& piece) {
            for (std::size_t k = begin; k < end; ++k) {
                const Named& b = gone_[k];
                if (!goneNameInList2_[b.group]) {
                    piece.deleted(entryFields(List1_[b.at]));
                }
            }
        });
    }

    void writeAdded(ChangeWriter& out) const override {
        inSlices(visits_.size(), out, [&](std::size_t begin, std::size_t end, ChangePiece& piece) {
            for (std::size_t k = begin; k < end; ++k) {
                const Visit& c = visits_[k];
                if (!c.gone && !freshNameInList1_[c.group]) {
                    piece.added(entryFields(List2_[c.current]));
                }
            }
        });
    }

    // The pairs in the specified order: each current entry C against the baseline entries
    // of its name in List1 order. When C already stood in the baseline, only gone entries
    // can give a line (deleted); otherwise every entry of the name in another folder does
    // (moved or copied). Pairs of equal folders are passed a whole run at a time, so every
    // step writes a line or ends the group. The pieces are cut by the visits' groups, and
    // within a group large enough to fill more than one.
    void writeMovedOrCopied(ChangeWriter& out) const override {
        std::size_t steps = 0;
        const std::vector<Cut> cuts = cutPairs(steps);
        const auto build = [&](std::size_t p, ChangePiece& piece) {
            const Cut from = cuts[p];
            const Cut to = cuts[p + 1];
            for (std::size_t v = from.visit; v < to.visit || (v == to.visit && to.member > 0);
                 ++v) {
                const Visit& visit = visits_[v];
                writeVisit(visit, v == from.visit ? from.member : 0,
                           v == to.visit ? to.member : groupSize(visit), piece);
            }
        };
        writePieces(cuts.size() - 1, threadsForSteps(steps), build, out);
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

    // Where a piece of the pair loops begins: at member `member` of visit `visit`'s group.
    struct Cut {
        std::size_t visit;
        Position member;
    };

    unsigned threadsForSteps(std::size_t steps) const {
        return split_.threads != 0 ? split_.threads : threadsFor(steps, kParallelMinimum);
    }

    // Writes what items [begin, end) of `count` items give, a piece of split_.work items at
    // a time.
    template <class Write>
    void inSlices(std::size_t count, ChangeWriter& out, Write write) const {
        const std::size_t work = split_.work;
        writePieces((count + work - 1) / work, threadsForSteps(count),
                    [&](std::size_t p, ChangePiece& piece) {
                        write(p * work, std::min(count, (p + 1) * work), piece);
                    },
                    out);
    }

    const std::vector<Member>& membersOf(const Visit& visit) const {
        return visit.gone ? goneMembers_ : nameMembers_;
    }
    Position groupStart(const Visit& visit) const {
        return (visit.gone ? goneStart_ : nameStart_)[visit.group];
    }
    Position groupSize(const Visit& visit) const {
        const std::vector<Position>& start = visit.gone ? goneStart_ : nameStart_;
        return static_cast<Position>(start[visit.group + 1] - start[visit.group]);
    }

    // The pieces of the pair loops, of about split_.work steps each: a step per visit and
    // per member of its group. `steps` gets the steps of all.
    std::vector<Cut> cutPairs(std::size_t& steps) const {
        const std::size_t work = split_.work;
        std::vector<Cut> cuts{{0, 0}};
        std::size_t filled = 0;  // steps of the piece being cut
        steps = 0;
        for (std::size_t v = 0; v < visits_.size(); ++v) {
            const Position size = groupSize(visits_[v]);
            steps += 1 + std::size_t{size};
            filled += 1;
            Position at = 0;
            while (std::size_t{size} - at >= work - std::min(filled, work)) {
                at = static_cast<Position>(at + (work - std::min(filled, work)));
                cuts.push_back({v, at});
                filled = 0;
            }
            filled += size - at;
        }
        if (cuts.back().visit != visits_.size()) {
            cuts.push_back({visits_.size(), 0});
        }
        return cuts;
    }

    // The lines of `visit`'s pairs with members [first, last) of its group.
    void writeVisit(const Visit& visit, Position first, Position last, ChangePiece& piece) const {
        if (first >= last) {
            return;
        }
        const std::vector<Member>& members = membersOf(visit);
        const Position start = groupStart(visit);
        const auto from = static_cast<Position>(start + first);
        const auto to = static_cast<Position>(start + last);
        if (visit.gone) {
            forOtherFolders(members, from, to, visit,
                            [&](const Member& b) { piece.deleted(entryFields(List1_[b.entry])); });
            return;
        }
        const EntryFields c = entryFields(List2_[visit.current]);
        forOtherFolders(members, from, to, visit, [&](const Member& b) {
            piece.movedOrCopied(b.inNew ? ChangeKind::Copied : ChangeKind::Moved, c,
                                entryFields(List1_[b.entry]).folder);
        });
    }

    // Calls write(member) for members [from, to) of a group in another folder than the
    // visit's.
    template <class Write>
    static void forOtherFolders(const std::vector<Member>& members, Position from, Position to,
                                const Visit& visit, Write write) {
        for (Position k = from; k < to;) {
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
            const unsigned shardCount = threadsFor(List1_.size() + List2_.size(), kParallelMinimum);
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
        runTasks(shardCount, [&](unsigned s) {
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
        runTasks(shardCount, [&](unsigned s) {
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
        const unsigned slices = threadsFor(list.size(), kParallelMinimum);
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
    PieceSplit split_;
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
                                   Positions positions, PieceSplit split) {
    // With 32-bit positions a hash table holds up to 2^31 keys in 2^32 slots, placed by the
    // 32 bits of the hash it keeps.
    constexpr std::size_t narrow = std::size_t{1} << 31;
    if (positions == Positions::Automatic && List1.size() + List2.size() < narrow) {
        index_ = std::make_unique<Indexes<std::uint32_t>>(List1, List2, split);
    } else {
        index_ = std::make_unique<Indexes<std::uint64_t>>(List1, List2, split);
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
