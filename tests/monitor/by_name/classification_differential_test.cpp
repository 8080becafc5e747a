// The indexed classifier against the plain pair loops, on many seeded random baselines and
// the scans a day of changes makes of them: both must give the same lines and rows, in the
// same order, at the same moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "classification_reference.h"
#include "monitor/by_name/by_name_mode.h"
#include "monitor/by_name/classification.h"
#include "monitor/by_name/entry_list.h"
#include "support/manual_clock.h"

namespace tw {
namespace {

// Moves on by a minute at every reading, so a row built at another moment than the
// reference's shows up as a different Period To.
class TickingClock final : public Clock {
  public:
    std::chrono::system_clock::time_point wallNow() const override {
        static const auto start = test::localTime(2006, 2, 3, 11, 30);
        return start + std::chrono::minutes(ticks_++);
    }
    PeriodClock::time_point monotonicNow() const override { return {}; }

  private:
    mutable int ticks_ = 0;
};

// Kept as strings, so that the generator can change them in place.
struct Lists {
    std::vector<std::string> baseline;
    std::vector<std::string> current;
};

// Few names and folders, so that names meet in several folders, folders meet under
// several spellings, and entries repeat. The quirky ones: blanks around names and folders,
// case-only differences, ";" and tabs in names, and now and then lines without the fields
// of an entry.
class PairGenerator {
  public:
    explicit PairGenerator(unsigned seed) : random_(seed) {
        // Every tenth pair is larger, with names of their own, to work the indexes' growth.
        large_ = seed % 10 == 9;
    }

    Lists next() {
        Lists lists;
        const std::size_t size = large_ ? 100 + pick(300) : pick(12);
        for (std::size_t i = 0; i < size; ++i) {
            lists.baseline.push_back(entry());
        }
        lists.current = lists.baseline;
        const std::size_t changes = pick(6) == 0 ? pick(size + 3) : pick(4);
        for (std::size_t i = 0; i < changes; ++i) {
            change(lists.current);
        }
        switch (pick(8)) {
            case 0:
                lists.baseline.clear();
                break;
            case 1:
                lists.current.clear();
                break;
            default:
                break;
        }
        // The monitor's lists are sorted; the classifier must not depend on it.
        if (pick(4) != 0) {
            sortAsTheMonitorDoes(lists.baseline);
            sortAsTheMonitorDoes(lists.current);
        } else {
            std::shuffle(lists.current.begin(), lists.current.end(), random_);
        }
        return lists;
    }

  private:
    std::size_t pick(std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }
    template <std::size_t N>
    std::string pickFrom(const std::array<const char*, N>& values) {
        return values[pick(N)];
    }

    std::string name() {
        if (large_ && pick(3) != 0) {
            return "f" + std::to_string(pick(150)) + (pick(2) == 0 ? ".txt" : ".tar.gz");
        }
        static constexpr std::array<const char*, 12> names = {
            "a.txt",    "A.TXT", "b.txt",   " a.txt",   "a.txt ", "c.tar.gz",
            ".profile", "noext", "x;y.txt", "a\tb.txt", "d.txt",  "a.TXT"};
        return pickFrom(names);
    }

    std::string folder() {
        if (large_ && pick(2) == 0) {
            return "D" + std::to_string(pick(25));
        }
        static constexpr std::array<const char*, 9> folders = {
            "Docs", "docs", " Docs", "Docs ", "X", "Y", "Z", "", "My\tFiles"};
        return pickFrom(folders);
    }

    std::string attributes() {
        static constexpr std::array<const char*, 3> words = {"420", "384", "493"};
        return pickFrom(words);
    }

    std::string entry() {
        if (pick(40) == 0) {
            static constexpr std::array<const char*, 4> odd = {"plain.txt", "one; piece", "a;b;c;d",
                                                               ""};
            return pickFrom(odd);
        }
        return entry(name(), folder(), attributes());
    }
    static std::string entry(const std::string& name, const std::string& folder,
                             const std::string& attributes) {
        return name + "; " + folder + ";" + attributes;
    }

    static void sortAsTheMonitorDoes(std::vector<std::string>& entries) {
        EntryList list(entries);
        sortEntries(list);
        entries.assign(list.begin(), list.end());
    }

    // One change of a day's work, made to the scan.
    void change(std::vector<std::string>& list) {
        const std::size_t kind = pick(8);
        if (list.empty() || kind == 0) {
            list.push_back(entry());  // a new file
            return;
        }
        const std::size_t at = pick(list.size());
        const EntryFields fields = entryFields(list[at]);
        const std::string oldName(fields.name);
        const std::string oldFolder(fields.folder.empty() ? "" : fields.folder.substr(1));
        switch (kind) {
            case 1:  // moved
                list[at] = entry(oldName, folder(), attributes());
                break;
            case 2:  // copied
                list.push_back(entry(oldName, folder(), attributes()));
                break;
            case 3:  // deleted
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 4:  // renamed in its folder
                list[at] = entry(name(), oldFolder, attributes());
                break;
            case 5: {  // renamed in case only
                std::string renamed = oldName;
                for (char& c : renamed) {
                    c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                              ? std::tolower(static_cast<unsigned char>(c))
                                              : std::toupper(static_cast<unsigned char>(c)));
                }
                list[at] = entry(renamed, oldFolder, attributes());
                break;
            }
            case 6:  // chmod
                list[at] = entry(oldName, oldFolder, attributes());
                break;
            default:  // the same name in another folder of the same name
                list.push_back(list[at]);
                break;
        }
    }

    std::mt19937 random_;
    bool large_ = false;
};

std::string describe(const Lists& lists) {
    std::string text = "baseline:\n";
    for (const auto& e : lists.baseline) {
        text += "  [" + e + "]\n";
    }
    text += "current:\n";
    for (const auto& e : lists.current) {
        text += "  [" + e + "]\n";
    }
    return text;
}

struct Output {
    std::vector<std::string> lines;
    std::vector<std::string> rows;
    bool operator==(const Output&) const = default;
};

Output reference(const Lists& lists) {
    const TickingClock clock;
    test::ReferenceClassification plain(lists.baseline, lists.current, "01/02/2006 10:00",
                                        "  /data/tree ", clock);
    plain.run();
    return {plain.List3, plain.List4};
}

// Keeps the notification line of every change it is given.
class LineRecorder final : public ChangeObserver {
  public:
    void changed(const ChangeRecord& record) override { lines.emplace_back(record.line); }
    std::vector<std::string> lines;
};

Output indexed(const Lists& lists, ChangeClassifier::Positions positions, PieceSplit split = {},
               ChangeObserver* observer = nullptr) {
    const TickingClock clock;
    SpooledLines lines;
    SpooledLines rows;
    ChangeWriter writer(lines, rows, "01/02/2006 10:00", "  /data/tree ", clock);
    writer.observeWith(observer);
    const EntryList baseline(lists.baseline);
    const EntryList current(lists.current);
    const ChangeClassifier classifier(baseline, current, positions, split);
    classifier.WriteNewProgram(writer);
    classifier.WriteClosedProgram(writer);
    classifier.WriteMovedOrCopied(writer);
    return {lines.toVector(), rows.toVector()};
}

// The call a cycle makes: the report by name classifying its lists.
Output throughByNameMode(const Lists& lists) {
    const TickingClock clock;
    ByNameMode mode;
    mode.List1 = EntryList(lists.baseline);
    mode.List2 = EntryList(lists.current);
    SpooledLines lines;
    SpooledLines rows;
    PosixFileSystem fileSystem;
    mode.classify(
        {lines, rows, "01/02/2006 10:00", "  /data/tree ", clock, nullptr, fileSystem, "", {}, {}});
    return {lines.toVector(), rows.toVector()};
}

void expectSame(const Output& expected, const Output& actual, const char* how, const Lists& lists) {
    if (expected == actual) {
        return;
    }
    ASSERT_EQ(expected.lines.size(), actual.lines.size()) << how << "\n" << describe(lists);
    for (std::size_t i = 0; i < expected.lines.size(); ++i) {
        ASSERT_EQ(expected.lines[i], actual.lines[i]) << how << ", line " << i << "\n"
                                                      << describe(lists);
    }
    ASSERT_EQ(expected.rows.size(), actual.rows.size()) << how << "\n" << describe(lists);
    for (std::size_t i = 0; i < expected.rows.size(); ++i) {
        ASSERT_EQ(expected.rows[i], actual.rows[i]) << how << ", row " << i << "\n"
                                                    << describe(lists);
    }
}

// The reference's lookup, which its pair loops decide by, is the program's: whole entries,
// exactly, in the list the trimmed code names.
TEST(ClassificationReference, ValueInListComparesWholeEntriesExactly) {
    const TickingClock clock;
    const test::ReferenceClassification plain({"a.txt; X;420", "b.txt; X;420"}, {"c.txt; Y;420"},
                                              "", "", clock);
    struct Lookup {
        const char* value;
        const char* list;
        bool found;
    };
    const Lookup lookups[] = {
        {"a.txt; X;420", "L1", true},   {"b.txt; X;420", " L1 ", true},
        {"c.txt; Y;420", "L2", true},   {"c.txt; Y;420", "L1", false},
        {"a.txt; X;420", "L2", false},  {"A.TXT; X;420", "L1", false},
        {" a.txt; X;420", "L1", false}, {"a.txt; X;420 ", "L1", false},
        {"a.txt; X;420", "l1", false},  {"a.txt; X;420", "L3", false},
        {"a.txt; X;420", "", false},
    };
    for (const Lookup& l : lookups) {
        EXPECT_EQ(plain.ValueInList(l.value, l.list), l.found)
            << "\"" << l.value << "\" in \"" << l.list << "\"";
    }
}

TEST(ClassificationDifferential, IndexedEqualsThePairLoopsOnSeededPairs) {
    std::size_t pairsWithLines = 0;
    std::size_t movedOrCopied = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        PairGenerator generator(seed);
        const Lists lists = generator.next();
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Output expected = reference(lists);
        expectSame(expected, indexed(lists, ChangeClassifier::Positions::Automatic), "32-bit",
                   lists);
        expectSame(expected, indexed(lists, ChangeClassifier::Positions::Wide), "64-bit", lists);
        // Pieces of a step or a few, on several threads: cut inside groups and between them.
        for (const PieceSplit split : {PieceSplit{1, 3}, PieceSplit{3, 4}, PieceSplit{7, 2}}) {
            expectSame(expected, indexed(lists, ChangeClassifier::Positions::Automatic, split),
                       "in pieces", lists);
            // An observer gets each change once, in the order of the lines. (It reads the
            // clock for its records too, so the rows' times are not the reference's.)
            LineRecorder recorder;
            const Output observed =
                indexed(lists, ChangeClassifier::Positions::Automatic, split, &recorder);
            ASSERT_EQ(observed.lines, expected.lines) << "observed in pieces\n" << describe(lists);
            ASSERT_EQ(recorder.lines, expected.lines) << "records in pieces\n" << describe(lists);
        }
        expectSame(expected, throughByNameMode(lists), "the report by name", lists);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        pairsWithLines += expected.lines.empty() ? 0U : 1U;
        movedOrCopied += static_cast<std::size_t>(
            std::count_if(expected.lines.begin(), expected.lines.end(), [](const auto& line) {
                return line.starts_with("Moved") || line.starts_with("Copied");
            }));
    }
    // The generator must really make changes of every kind, not mostly equal lists.
    EXPECT_GT(pairsWithLines, 2000U);
    EXPECT_GT(movedOrCopied, 2000U);
}

}  // namespace
}  // namespace tw
