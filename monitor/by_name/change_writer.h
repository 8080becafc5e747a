#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/change_record.h"
#include "platform/clock.h"
#include "platform/spooled_lines.h"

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

// The changes of one piece of a classification, built apart from the other pieces (on a
// thread of their own): each change's notification line and the part of its report row that
// is the same whenever the row is written, the five fields before the period. A tab inside a
// row field is written as a blank, so a row always has eight fields; lines keep names and
// folders as they are. ChangeWriter::write() puts a piece's changes after those before it.
class ChangePiece {
  public:
    // `keepFields`: each change's name and folders are kept as well, as views into the
    // entries, for a writer that hands every change to an observer.
    explicit ChangePiece(bool keepFields = false) : keepFields_(keepFields) {}

    void deleted(const EntryFields& baseline);
    void added(const EntryFields& current);
    // `kind` is Moved or Copied; the name and the new folder are those of the current entry.
    void movedOrCopied(ChangeKind kind, const EntryFields& current, std::string_view oldFolder);

    void clear();

  private:
    friend class ChangeWriter;
    struct Fields {
        ChangeKind kind;
        std::string_view name;
        std::string_view folder;     // where the file is now; where it was when deleted
        std::string_view oldFolder;  // Moved and Copied: where it came from
    };

    void add(const Fields& change, std::string_view dirTo, std::string_view dirFrom);

    std::string text_;  // per change: the line and the row's head, each after its length
    std::vector<Fields> fields_;
    std::size_t count_ = 0;
    bool keepFields_;
};

// Appends one notification line to `List3` and one report row to `List4` for each change:
// Action, Dir To, Dir From, the base name and the extension of the trimmed name, Period
// From, Period To (the time the row is built) and the trimmed parent path, joined by tabs.
class ChangeWriter {
  public:
    ChangeWriter(SpooledLines& List3, SpooledLines& List4, std::string_view periodFrom,
                 std::string_view parentPathText, const Clock& clock);

    // Each change also goes to `observer` as a record, when there is one.
    void observeWith(ChangeObserver* observer) { observer_ = observer; }
    bool observing() const { return observer_ != nullptr; }

    // The changes of `piece`, after all written before. Each row's Period To is read as the
    // row is finished here, so rows written in order are in the order of their times.
    void write(const ChangePiece& piece);
    // Without an observer, write() is these two, which touch nothing in common: the lines
    // (List3) and the rows (List4) may be written on two threads at once.
    void writeLines(const ChangePiece& piece);
    void writeRows(const ChangePiece& piece);

  private:
    const std::string& finishRow(std::string_view head);  // row_, the head and the rest
    const std::string& periodTo();
    void observe(const ChangePiece::Fields& change, std::string_view line);

    SpooledLines& List3_;
    SpooledLines& List4_;
    std::string row_;         // the row being finished, kept for its room
    std::string periodFrom_;  // fields as they go into the row
    std::string parentPath_;
    std::string directory_;  // the trimmed parent path as it is, for records
    ChangeObserver* observer_ = nullptr;
    std::string path_;  // the paths of the record being built
    std::string from_;
    const Clock& clock_;
    std::string periodTo_;  // the timestamp text of periodToSecond_
    std::time_t periodToSecond_ = 0;
    bool periodToKnown_ = false;
};

}  // namespace tw
