#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/entry_list.h"
#include "platform/clock.h"

namespace tw {

// The two fields of an entry that classification reads. The entry is split at every ";":
// the name is piece 0 and the folder piece 1, which keeps its leading blank. So a name that
// holds ";" gives its first part as the name and its second as the folder. A missing piece
// is empty. Comparisons use the pieces trimmed of blanks; lines and rows use them untrimmed.
struct EntryFields {
    std::string_view name;
    std::string_view folder;
};
EntryFields entryFields(std::string_view entry);

enum class ChangeKind { Deleted, Added, Moved, Copied };

// Appends one notification line to `List3` and one report row to `List4` for each change.
// A row has eight fields joined by tabs: Action, Dir To, Dir From, the base name and the
// extension of the trimmed name, Period From, Period To (the time the row is built) and the
// trimmed parent path. A tab inside a field is written as a blank, so a row always has
// eight fields; lines keep names and folders as they are.
class ChangeWriter {
  public:
    ChangeWriter(std::vector<std::string>& List3, std::vector<std::string>& List4,
                 std::string_view periodFrom, std::string_view parentPathText, const Clock& clock);

    void deleted(const EntryFields& baseline);
    void added(const EntryFields& current);
    // `kind` is Moved or Copied; the name and the new folder are those of the current entry.
    void movedOrCopied(ChangeKind kind, const EntryFields& current, std::string_view oldFolder);

  private:
    void addRow(std::string_view action, std::string_view dirTo, std::string_view dirFrom,
                std::string_view name);
    const std::string& periodTo();

    std::vector<std::string>& List3_;
    std::vector<std::string>& List4_;
    std::string periodFrom_;  // fields as they go into the row
    std::string parentPath_;
    const Clock& clock_;
    std::string periodTo_;  // the timestamp text of periodToSecond_
    std::time_t periodToSecond_ = 0;
    bool periodToKnown_ = false;
};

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

    ChangeClassifier(const EntryList& List1, const EntryList& List2,
                     Positions positions = Positions::Automatic);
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
