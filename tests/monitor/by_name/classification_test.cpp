// Change classification: the lines and rows of each kind of change, their order, and the
// quirks of comparing trimmed names and folders and whole entries.
#include "monitor/by_name/classification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "monitor/by_name/file_name_parts.h"
#include "support/manual_clock.h"

namespace tw {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Runs the classifier with a clock standing at 03/02/2006 11:30 and fixed settings, so that the
// last three fields of a row are known beforehand. The output lists are members and live through
// the whole of one test.
class Classification : public testing::Test {
  protected:
    Classification() { clock_.wall = test::localTime(2006, 2, 3, 11, 30); }

    // Made anew from the current members for each use, so a test can change periodFrom_ or
    // parentPathText_ first and then call classify().
    ChangeWriter writer() { return {List3, List4, periodFrom_, parentPathText_, clock_}; }
    void classify(const EntryList& List1, const EntryList& List2) {
        ChangeWriter out = writer();
        classifyChanges(List1, List2, out);
    }

    // A whole row from its first five fields written with "|" between them.
    static std::string row(std::string fields) {
        std::replace(fields.begin(), fields.end(), '|', '\t');
        // "Deleted|| Docs|a|txt" becomes five fields, the second of them empty. The three added
        // here repeat periodFrom_, the time of clock_ and parentPathText_ without its outer
        // blanks, and have to change along with them.
        return fields + "\t01/02/2006 10:00\t03/02/2006 11:30\t/data/tree";
    }
    static std::vector<std::string> rows(const std::vector<std::string>& fields) {
        std::vector<std::string> result;
        result.reserve(fields.size());
        for (const auto& f : fields) {
            result.push_back(row(f));
        }
        return result;
    }

    std::string periodFrom_ = "01/02/2006 10:00";
    // The blanks at both ends are there to be trimmed: the expected rows end in "/data/tree".
    std::string parentPathText_ = "  /data/tree  ";
    test::ManualClock clock_;
    SpooledLines List3;
    SpooledLines List4;
};

// One pair of lists with the exact output expected, order included. Empty expectations mean that
// the classifier must write nothing at all.
struct Case {
    const char* what;
    EntryList List1;
    EntryList List2;
    std::vector<std::string> lines;
    std::vector<std::string> rows;  // the first five fields, "|" between them
};

TEST_F(Classification, EdgeCases) {
    // Entries read "name; folder;mode", with the mode in decimal: 420 is 0644 and 384 is 0600. The
    // blank after the first ";" belongs to the folder piece, which is why the expected lines have
    // two blanks after "From" and "To" and the rows have one before the folder.
    const std::vector<Case> cases = {
        {"equal lists",
         {"a.txt; Docs;420", "b.txt; X;420"},
         {"a.txt; Docs;420", "b.txt; X;420"},
         {},
         {}},
        {"a rename within a folder",
         {"a.txt; Docs;420"},
         {"b.txt; Docs;420"},
         {"Deleted: a.txt From  Docs", "Added: b.txt To  Docs"},
         {"Deleted|| Docs|a|txt", "Added| Docs||b|txt"}},
        {"a move",
         {"a.txt; X;420"},
         {"a.txt; Y;420"},
         {"Moved: a.txt From  X To  Y"},
         {"Moved| Y| X|a|txt"}},
        {"a copy",
         {"a.txt; X;420"},
         {"a.txt; X;420", "a.txt; Y;420"},
         {"Copied: a.txt From  X To  Y"},
         {"Copied| Y| X|a|txt"}},
        {"a deletion while the name stays elsewhere",
         {"a.txt; X;420", "a.txt; Y;420"},
         {"a.txt; Y;420"},
         {"Deleted: a.txt From  X"},
         {"Deleted|| X|a|txt"}},
        {"a case-only rename",
         {"A.TXT; Docs;420"},
         {"a.txt; Docs;420"},
         {"Deleted: A.TXT From  Docs", "Added: a.txt To  Docs"},
         {"Deleted|| Docs|A|TXT", "Added| Docs||a|txt"}},
        {"an attribute change, the name nowhere else", {"a.txt; X;420"}, {"a.txt; X;384"}, {}, {}},
        {"an attribute change while the name stands unchanged in Y",
         {"a.txt; X;420", "a.txt; Y;420"},
         {"a.txt; X;384", "a.txt; Y;420"},
         {"Copied: a.txt From  Y To  X", "Deleted: a.txt From  X"},
         {"Copied| X| Y|a|txt", "Deleted|| X|a|txt"}},
        {"two identical entries, one deleted",
         {"x.txt; Docs;420", "x.txt; Docs;420"},
         {"x.txt; Docs;420"},
         {},
         {}},
        {"a name holding \";\" is split there too",
         {},
         {"a;b.txt; Docs;420"},
         {"Added: a To b.txt"},
         {"Added|b.txt|||"}},
        {"so a move of such a file compares equal folders",
         {"a;b.txt; X;420"},
         {"a;b.txt; Y;420"},
         {},
         {}},
        {"an empty baseline",
         {},
         {"a.txt; X;420", "b.tar.gz; Y;384"},
         {"Added: a.txt To  X", "Added: b.tar.gz To  Y"},
         {"Added| X||a|txt", "Added| Y||b|gz"}},
        {"an empty scan",
         {"a.txt; X;420", "b.tar.gz; Y;384"},
         {},
         {"Deleted: a.txt From  X", "Deleted: b.tar.gz From  Y"},
         {"Deleted|| X|a|txt", "Deleted|| Y|b|gz"}},
        {"one file in several lines",
         {"a.txt; X;420"},
         {"a.txt; Y;420", "a.txt; Z;420"},
         {"Moved: a.txt From  X To  Y", "Moved: a.txt From  X To  Z"},
         {"Moved| Y| X|a|txt", "Moved| Z| X|a|txt"}},
        {"folders compare trimmed and case-sensitively",
         {"a.txt; Docs;420", "b.txt; X ;420"},
         {"a.txt; docs;420", "b.txt; X;420"},
         {"Moved: a.txt From  Docs To  docs"},
         {"Moved| docs| Docs|a|txt"}},
        {"names compare trimmed; lines keep them as they stand",
         {"a.txt; X;420"},
         {" a.txt; Y;420"},
         {"Moved:  a.txt From  X To  Y"},
         {"Moved| Y| X|a|txt"}},
        {"deletions by name, then additions, then the rest",
         {"gone.txt; X;420", "m.txt; X;420", "z.txt; X;420"},
         {"m.txt; Y;420", "new.txt; X;420", "z.txt; Y;420"},
         {"Deleted: gone.txt From  X", "Added: new.txt To  X", "Moved: m.txt From  X To  Y",
          "Moved: z.txt From  X To  Y"},
         {"Deleted|| X|gone|txt", "Added| X||new|txt", "Moved| Y| X|m|txt", "Moved| Y| X|z|txt"}},
        {"a tab in a name or folder is a blank in the row only",
         {},
         {"a\tb.txt; My\tDocs;420"},
         {"Added: a\tb.txt To  My\tDocs"},
         {"Added| My Docs||a b|txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run inside one test and the writer appends, so without clearing, the output of
        // one case would be counted in the next.
        List3.clear();
        List4.clear();
        classify(c.List1, c.List2);
        // The match covers the number and order of the lines as well as their text, so an extra
        // line fails just as a missing one does.
        EXPECT_THAT(List3, ElementsAreArray(c.lines));
        EXPECT_THAT(List4, ElementsAreArray(rows(c.rows)));
    }
}

TEST_F(Classification, ARowHasEightFieldsEvenWhenTheSettingsHoldTabs) {
    // Tabs separate the fields of a row. One left inside the period or the path would shift what
    // follows it and give nine fields or more.
    periodFrom_ = "01/02/2006\t10:00";
    // Two rules meet here: the outer blanks are cut off, while the tab inside the path turns into
    // a blank.
    parentPathText_ = " /data/my\ttree ";
    classify({"a.txt; X;420"}, {});
    EXPECT_THAT(List4, ElementsAre("Deleted\t\t X\ta\ttxt\t01/02/2006 10:00\t03/02/2006 11:30\t"
                                   "/data/my tree"));
}

TEST_F(Classification, EachProcedureAppendsItsOwnKindOnItsOwn) {
    // One change of each kind: gone.txt deleted by name, new.txt added, m.txt moved, and
    // k.txt deleted from X while it stays in Y.
    const EntryList List1 = {"gone.txt; X;420", "k.txt; X;420", "k.txt; Y;420", "m.txt; X;420"};
    const EntryList List2 = {"k.txt; Y;420", "m.txt; Y;420", "new.txt; X;420"};
    const ChangeClassifier classifier(List1, List2);
    // An entry that is already there shows that the procedures append and leave earlier output
    // alone.
    List3 = {"kept"};
    List4 = {"kept"};
    ChangeWriter out = writer();
    classifier.WriteNewProgram(out);
    EXPECT_THAT(List3, ElementsAre("kept", "Deleted: gone.txt From  X"));
    classifier.WriteClosedProgram(out);
    EXPECT_THAT(List3, ElementsAre("kept", "Deleted: gone.txt From  X", "Added: new.txt To  X"));
    // k.txt comes before m.txt because the third procedure follows the order of List2. The entry
    // of k.txt in Y stands in both lists while the one in X is gone, which makes the pair a
    // deletion and not a move.
    classifier.WriteMovedOrCopied(out);
    EXPECT_THAT(List3, ElementsAre("kept", "Deleted: gone.txt From  X", "Added: new.txt To  X",
                                   "Deleted: k.txt From  X", "Moved: m.txt From  X To  Y"));
    // The "kept" entry and one row for each of the four changes.
    EXPECT_EQ(List4.size(), 5U);

    // Copied out before the lists are reset, since the same members are filled again below. One
    // call of classifyChanges must then give what the three procedures gave when called in turn.
    const std::vector<std::string> separately = List3.toVector();
    List3 = {"kept"};
    List4 = {"kept"};
    classify(List1, List2);
    EXPECT_EQ(List3, separately);
}

// A clock that moves on by a minute each time it is read, so every row shows when it was
// built.
class TickingClock final : public Clock {
  public:
    explicit TickingClock(std::chrono::system_clock::time_point start) : next_(start) {}
    // The first reading gives the start itself and moves the clock on afterwards. The method is
    // const, as Clock demands, so next_ has to be mutable.
    std::chrono::system_clock::time_point wallNow() const override {
        const auto now = next_;
        next_ += std::chrono::minutes(1);
        return now;
    }
    // A fixed time point will do, as the rows expected here depend on wallNow alone.
    PeriodClock::time_point monotonicNow() const override { return {}; }

  private:
    mutable std::chrono::system_clock::time_point next_;
};

// The lines and rows classifyChanges writes for two lists.
struct Written {
    std::vector<std::string> lines;
    std::vector<std::string> rows;
};
// Runs the classifier with output lists of its own and returns them as plain vectors, so a test
// can index them and compare runs without the fixture.
Written classified(const EntryList& List1, const EntryList& List2, std::string_view periodFrom,
                   std::string_view parentPath, const Clock& clock) {
    SpooledLines lines;
    SpooledLines rows;
    ChangeWriter out(lines, rows, periodFrom, parentPath, clock);
    classifyChanges(List1, List2, out);
    return {lines.toVector(), rows.toVector()};
}

TEST(ClassificationRows, PeriodToIsTakenWhenEachRowIsBuilt) {
    // Two minutes before midnight, so the three rows show 23:58, 23:59 and 00:00 of the next day.
    // A time read once for all rows would show 23:58 three times, and a second reading for one row
    // would leave a gap.
    const TickingClock clock(test::localTime(2006, 2, 3, 23, 58));
    const auto [lines, rows] = classified({"a.txt; X;420", "b.txt; X;420"},
                                          {"a.txt; Y;420", "c.txt; X;420"}, "from", "/t", clock);
    EXPECT_THAT(rows, ElementsAre("Deleted\t\t X\tb\ttxt\tfrom\t03/02/2006 23:58\t/t",
                                  "Added\t X\t\tc\ttxt\tfrom\t03/02/2006 23:59\t/t",
                                  "Moved\t Y\t X\ta\ttxt\tfrom\t04/02/2006 00:00\t/t"));
}

TEST(EntryFields, SplitAtTheFirstTwoSemicolonsWithMissingPiecesEmpty) {
    struct Split {
        const char* entry;
        const char* name;
        const char* folder;
    };
    // The pieces keep their blanks, since the lines print them as they stand and trimming matters
    // only for comparisons. What follows the second ";" belongs to neither field: "a;b.txt;
    // Docs;420" has the folder "b.txt", and " Docs" is passed over.
    const Split splits[] = {
        {"notes.txt; Docs;420", "notes.txt", " Docs"},
        {"a;b.txt; Docs;420", "a", "b.txt"},
        {" a.txt ;  Docs ;420", " a.txt ", "  Docs "},
        {"one; piece", "one", " piece"},
        {"plain", "plain", ""},
        {";;", "", ""},
        {"", "", ""},
    };
    for (const Split& s : splits) {
        const EntryFields fields = entryFields(s.entry);
        EXPECT_EQ(fields.name, s.name) << s.entry;
        EXPECT_EQ(fields.folder, s.folder) << s.entry;
    }
}

TEST(SplitFileName, FirstAndLastPieceAtDots) {
    struct Split {
        const char* name;
        FileNameParts parts;
    };
    // Pieces between the first and the last dot are dropped, so "archive.tar.gz" loses "tar". A
    // name without any dot gives two empty parts, not a name without an extension, and "trailing."
    // ends in an empty piece.
    const Split splits[] = {
        {"archive.tar.gz", {"archive", "gz"}},
        {".profile", {"", "profile"}},
        {"README", {"", ""}},
        {"notes.txt", {"notes", "txt"}},
        {"trailing.", {"trailing", ""}},
        {"...", {"", ""}},
        {"", {"", ""}},
    };
    for (const Split& s : splits) {
        EXPECT_EQ(SplitFileName(s.name), s.parts) << s.name;
    }
}

TEST(ClassificationScale, SharedNamesInManyFoldersGiveEveryPair) {
    // 300 folders hold one name; each file is moved to a folder of its own. Every current
    // entry pairs with every baseline entry: 300 * 300 moved lines, in pair order.
    const test::ManualClock clock;
    EntryList list1;
    EntryList list2;
    for (int i = 0; i < 300; ++i) {
        list1.push_back("same.txt; old" + std::to_string(i) + ";420");
        list2.push_back("same.txt; new" + std::to_string(i) + ";420");
    }
    const auto [lines, rows] = classified(list1, list2, "", "", clock);
    // An assertion that ends the test, because the lines are indexed right after it.
    ASSERT_EQ(lines.size(), 300U * 300U);
    // Current entries form the outer loop and baseline entries the inner one, so the line for
    // current i and baseline j has the index i * 300 + j. Index 1 is new0 with old1, and index 300
    // is new1 with old0.
    EXPECT_EQ(lines[1], "Moved: same.txt From  old1 To  new0");
    EXPECT_EQ(lines[300], "Moved: same.txt From  old0 To  new1");
    EXPECT_EQ(rows.size(), lines.size());
}

TEST(ClassificationScale, DistinctNamesNeverMeetAtScale) {
    // Among 2 * 200,000 names some share 32 bits of their hash; they must still be told
    // apart: every old name is deleted and every new one added, none is taken for another.
    const test::ManualClock clock;
    EntryList list1;
    EntryList list2;
    for (int i = 0; i < 200000; ++i) {
        list1.push_back("old" + std::to_string(i) + ".txt; D;420");
        list2.push_back("new" + std::to_string(i) + ".txt; D;420");
    }
    const auto [lines, rows] = classified(list1, list2, "", "", clock);
    ASSERT_EQ(lines.size(), 400000U);
    EXPECT_EQ(lines.front(), "Deleted: old0.txt From  D");
    // The 200,000 deletions fill the indexes 0 to 199,999, so the first addition stands at
    // 200,000.
    EXPECT_EQ(lines[200000], "Added: new0.txt To  D");
    EXPECT_EQ(lines.back(), "Added: new199999.txt To  D");
}

TEST(ClassificationScale, LargeListsMeetTheirEqualEntriesOnEveryCore) {
    // Large lists are read in slices on several cores. A long run of identical entries and
    // a sorted neighbourhood of near-equal ones must still find their equals across the
    // slice borders: a single miss would show as a deletion of x.txt from D, or as more lines.
    EntryList list1;
    // Every name occurs once, in the folder numbered by its last two digits: f7.txt is in D7 and
    // f9.txt in D9, which the edits of list2 below rely on.
    for (int i = 0; i < 100000; ++i) {
        list1.push_back("f" + std::to_string(i) + ".txt; D" + std::to_string(i % 100) + ";420");
    }
    list1.insert(list1.end(), 60000, "x.txt; D;420");
    list1.push_back("x.txt; E;420");
    EntryList list2 = list1;
    // This removes the only entry named f7.txt, so a deletion by name is due. The next edit keeps
    // the name f9.txt but changes its folder, which makes a move from D9 to E.
    std::erase(list2, "f7.txt; D7;420");
    std::replace(list2.begin(), list2.end(), std::string("f9.txt; D9;420"),
                 std::string("f9.txt; E;420"));
    // Takes off "x.txt; E;420", which goes back on after g1.txt. The entry itself is unchanged and
    // must give no line, though its name pairs it with all the x.txt entries in D.
    list2.pop_back();
    list2.push_back("g1.txt; D1;420");
    list2.push_back("x.txt; E;420");
    list2.erase(std::find(list2.begin(), list2.end(), "x.txt; D;420"));  // one of two alike
    sortEntries(list1);
    // list2 itself stays unsorted, with g1.txt near its end, so that the loop below can pass both
    // orders and expect the same three lines.
    EntryList sorted2 = list2;
    sortEntries(sorted2);

    const test::ManualClock clock;
    // Sorted as the monitor keeps them, and in another order, which is sorted first.
    for (const EntryList* current : {&sorted2, &list2}) {
        const auto [lines, rows] = classified(list1, *current, "", "", clock);
        EXPECT_THAT(lines, ElementsAre("Deleted: f7.txt From  D7", "Added: g1.txt To  D1",
                                       "Moved: f9.txt From  D9 To  E"));
    }
}

}  // namespace
}  // namespace tw
