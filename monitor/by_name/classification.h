#pragma once

#include <memory>

#include "monitor/by_name/change_pieces.h"
#include "monitor/by_name/change_writer.h"
#include "monitor/by_name/entry_list.h"

namespace tw {

// Finds what changed between the baseline `List1` and the current scan `List2`, with the
// results and the order of comparing every pair of entries, at the cost of one reading of
// both lists (on several cores when they are large): whole entries are matched by walking
// the two sorted lists together, and only the entries that changed are indexed by trimmed
// name and folder. For sorted lists that costs linear time and memory in their sizes (lists
// out of order are sorted by position first); each procedure then costs linear time in the
// changed entries plus the lines it writes, however many entries share a name. The lists
// must outlive the classifier and stay unchanged while it is used.
class ChangeClassifier {
  public:
    // Wide uses 64-bit positions even for lists that 32-bit ones can hold (for tests).
    enum class Positions { Automatic, Wide };

    // `split`: how the changes are cut into pieces built on several cores; the lines and
    // rows come out in the same order however they are cut.
    ChangeClassifier(const EntryList& List1, const EntryList& List2,
                     Positions positions = Positions::Automatic, PieceSplit split = {});
    ~ChangeClassifier();
    ChangeClassifier(const ChangeClassifier&) = delete;
    ChangeClassifier& operator=(const ChangeClassifier&) = delete;

    // Deleted files: baseline entries whose trimmed name no current entry has.
    void WriteNewProgram(ChangeWriter& out) const;
    // Added files: current entries whose trimmed name no baseline entry has.
    void WriteClosedProgram(ChangeWriter& out) const;
    // For each current entry C, and within it each baseline entry B, of equal trimmed names
    // and different trimmed folders: moved when neither whole entry stands in the other
    // list, copied when only B still stands in the current scan, B deleted when only C
    // already stood in the baseline, nothing when both do.
    void WriteMovedOrCopied(ChangeWriter& out) const;

    class Index;  // the indexes, of 32-bit or 64-bit positions

  private:
    std::unique_ptr<const Index> index_;
};

// The three procedures in their order, with one set of indexes: deletions found by name,
// additions, then the moved, copied and remaining deleted files.
void classifyChanges(const EntryList& List1, const EntryList& List2, ChangeWriter& out);

}  // namespace tw
