/*
 * Turns changes into report text in two steps. A ChangePiece renders its changes into a buffer of
 * its own, so different pieces can be built on different threads. A ChangeWriter then takes
 * finished pieces, pushes their lines to List3 and their rows, completed with the period and the
 * parent path, to List4, and tells the observer if there is one. writeLines and writeRows may run
 * at the same time because only the second uses the row buffer and the cached period end; each
 * must itself be called by one thread at a time, in piece order.
 */
#include "monitor/by_name/change_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "monitor/by_name/file_name_parts.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {

// Splits at the first two semicolons: "a.txt;docs;x" gives name "a.txt" and folder "docs". Without
// a semicolon the whole entry is the name and the folder is empty.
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
    // Only the part appended here is searched for tabs to replace; those before it are the row's
    // own separators.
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

std::string_view actionOf(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Deleted:
            return "Deleted";
        case ChangeKind::Added:
            return "Added";
        case ChangeKind::Moved:
            return "Moved";
        case ChangeKind::Copied:
            return "Copied";
    }
    return {};
}

// A piece's text holds each line and row head after its length, in four bytes.
constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);

// Makes room for a length in `text`; where it stands.
std::size_t beginLengthed(std::string& text) {
    // Returns an offset and not a pointer, since the appends that follow may move the buffer.
    text.append(kLengthBytes, '\0');
    return text.size();
}

// Fills in the length once the text is complete. For "Added: a.txt To docs" begun in an empty
// buffer, start is 4 and the size 24, so 20 goes into bytes 0 to 3. memcpy is used because the
// place need not be aligned.
void endLengthed(std::string& text, std::size_t start) {
    const auto length = static_cast<std::uint32_t>(text.size() - start);
    std::memcpy(text.data() + start - kLengthBytes, &length, kLengthBytes);
}

// `at` must stand on a length and is left on the next one: from 0, with a length of 20, it becomes
// 24 and the view covers bytes 4 to 23. Lengths, unlike line breaks, also hold for names that
// contain a line break.
std::string_view nextLengthed(std::string_view text, std::size_t& at) {
    std::uint32_t length = 0;
    std::memcpy(&length, text.data() + at, kLengthBytes);
    at += kLengthBytes + length;
    return text.substr(at - length, length);
}

}  // namespace

void ChangePiece::deleted(const EntryFields& baseline) {
    add({ChangeKind::Deleted, baseline.name, baseline.folder, {}}, {}, baseline.folder);
}

void ChangePiece::added(const EntryFields& current) {
    add({ChangeKind::Added, current.name, current.folder, {}}, current.folder, {});
}

void ChangePiece::movedOrCopied(ChangeKind kind, const EntryFields& current,
                                std::string_view oldFolder) {
    add({kind, current.name, current.folder, oldFolder}, current.folder, oldFolder);
}

// Appends the line, then the row head, the order the readers below rely on. A move of a.txt from
// old to new gives "Moved: a.txt From old To new", while the row puts the new folder before the
// old one.
void ChangePiece::add(const Fields& change, std::string_view dirTo, std::string_view dirFrom) {
    const std::string_view action = actionOf(change.kind);
    std::size_t start = beginLengthed(text_);
    text_.append(action).append(": ").append(change.name);
    switch (change.kind) {
        case ChangeKind::Deleted:
            text_.append(" From ").append(change.folder);
            break;
        case ChangeKind::Added:
            text_.append(" To ").append(change.folder);
            break;
        case ChangeKind::Moved:
        case ChangeKind::Copied:
            text_.append(" From ").append(change.oldFolder).append(" To ").append(change.folder);
            break;
    }
    endLengthed(text_, start);

    // The row gets the name without outer blanks, split in two; the line above keeps it as it was.
    const auto [baseName, extension] = SplitFileName(trimBlanks(change.name));
    start = beginLengthed(text_);
    text_.append(action).push_back('\t');
    appendField(text_, dirTo);
    text_.push_back('\t');
    appendField(text_, dirFrom);
    text_.push_back('\t');
    appendField(text_, baseName);
    text_.push_back('\t');
    appendField(text_, extension);
    endLengthed(text_, start);

    if (keepFields_) {
        fields_.push_back(change);
    }
    ++count_;
}

void ChangePiece::clear() {
    text_.clear();
    fields_.clear();
    count_ = 0;
}

// The two fields repeated in every row are cleared of tabs once, here; directory_, meant for the
// observer, keeps the path's tabs.
ChangeWriter::ChangeWriter(SpooledLines& List3, SpooledLines& List4, std::string_view periodFrom,
                           std::string_view parentPathText, const Clock& clock)
    : List3_(List3),
      List4_(List4),
      periodFrom_(fieldText(periodFrom)),
      parentPath_(fieldText(trimBlanks(parentPathText))),
      directory_(trimBlanks(parentPathText)),
      clock_(clock) {}

void ChangeWriter::write(const ChangePiece& piece) {
    if (!observing()) {
        writeLines(piece);
        writeRows(piece);
        return;
    }
    std::size_t at = 0;
    for (std::size_t k = 0; k < piece.count_; ++k) {
        const std::string_view line = nextLengthed(piece.text_, at);
        const std::string_view head = nextLengthed(piece.text_, at);
        List3_.push_back(line);
        List4_.push_back(finishRow(head));
        // A piece built without keeping fields has none here: its changes are written but not
        // observed.
        if (k < piece.fields_.size()) {
            observe(piece.fields_[k], line);
        }
    }
}

void ChangeWriter::writeLines(const ChangePiece& piece) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < piece.count_; ++k) {
        List3_.push_back(nextLengthed(piece.text_, at));
        // Steps over the row head to reach the next line.
        nextLengthed(piece.text_, at);
    }
}

void ChangeWriter::writeRows(const ChangePiece& piece) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < piece.count_; ++k) {
        nextLengthed(piece.text_, at);
        List4_.push_back(finishRow(nextLengthed(piece.text_, at)));
    }
}

// Adds the columns known only at writing time. The result is the shared row_, overwritten by the
// next call, so it has to be pushed before another row is finished.
const std::string& ChangeWriter::finishRow(std::string_view head) {
    row_.assign(head).append("\t").append(periodFrom_).append("\t").append(periodTo());
    row_.append("\t").append(parentPath_);
    return row_;
}

// A by-name change knows a file by its name and its folder's own name: its path is
// "folder/name", and that of a move's or copy's source "old folder/name".
void ChangeWriter::observe(const ChangePiece::Fields& change, std::string_view line) {
    const std::string_view folder = trimBlanks(change.folder);
    const std::string_view name = trimBlanks(change.name);
    path_.assign(folder).append("/").append(name);
    from_.clear();
    // Additions and deletions have no old folder, so their source stays empty.
    if (!change.oldFolder.empty()) {
        from_.assign(trimBlanks(change.oldFolder)).append("/").append(name);
    }
    ChangeRecord record;
    record.action = actionOf(change.kind);
    record.path = path_;
    record.from = from_;
    record.folder = folder;
    record.name = name;
    record.extension = SplitFileName(name).Extension;
    record.directory = directory_;
    record.periodFrom = periodFrom_;
    record.periodTo = periodTo();
    record.line = line;
    observer_->changed(record);
}

// The time is read for every row, but the text is formatted again only when the second has
// changed: a cycle that writes a million rows would otherwise spend most of its time in
// localtime.
const std::string& ChangeWriter::periodTo() {
    const auto now = clock_.wallNow();
    const std::time_t second = std::chrono::system_clock::to_time_t(now);
    // The flag makes the first call format the text whatever second periodToSecond_ holds.
    if (!periodToKnown_ || second != periodToSecond_) {
        periodTo_ = timestampText(now);
        periodToSecond_ = second;
        periodToKnown_ = true;
    }
    return periodTo_;
}

}  // namespace tw
