#pragma once

#include <ctime>
#include <string>
#include <string_view>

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

// Appends one notification line to `List3` and one report row to `List4` for each change.
// A row has eight fields joined by tabs: Action, Dir To, Dir From, the base name and the
// extension of the trimmed name, Period From, Period To (the time the row is built) and the
// trimmed parent path. A tab inside a field is written as a blank, so a row always has
// eight fields; lines keep names and folders as they are.
class ChangeWriter {
  public:
    ChangeWriter(SpooledLines& List3, SpooledLines& List4, std::string_view periodFrom,
                 std::string_view parentPathText, const Clock& clock);

    // Each change also goes to `observer` as a record, when there is one.
    void observeWith(ChangeObserver* observer) { observer_ = observer; }

    void deleted(const EntryFields& baseline);
    void added(const EntryFields& current);
    // `kind` is Moved or Copied; the name and the new folder are those of the current entry.
    void movedOrCopied(ChangeKind kind, const EntryFields& current, std::string_view oldFolder);

  private:
    void addRow(std::string_view action, std::string_view dirTo, std::string_view dirFrom,
                std::string_view name);
    const std::string& periodTo();
    void observe(std::string_view action, std::string_view folder, std::string_view name,
                 std::string_view oldFolder);

    SpooledLines& List3_;
    SpooledLines& List4_;
    std::string line_;  // the line and the row being built, kept for their room
    std::string row_;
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
