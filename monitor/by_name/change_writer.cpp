#include "monitor/by_name/change_writer.h"

#include <algorithm>
#include <chrono>

#include "monitor/by_name/file_name_parts.h"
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

ChangeWriter::ChangeWriter(SpooledLines& List3, SpooledLines& List4, std::string_view periodFrom,
                           std::string_view parentPathText, const Clock& clock)
    : List3_(List3),
      List4_(List4),
      periodFrom_(fieldText(periodFrom)),
      parentPath_(fieldText(trimBlanks(parentPathText))),
      directory_(trimBlanks(parentPathText)),
      clock_(clock) {}

void ChangeWriter::deleted(const EntryFields& baseline) {
    line_.assign("Deleted: ").append(baseline.name).append(" From ").append(baseline.folder);
    List3_.push_back(line_);
    addRow("Deleted", {}, baseline.folder, baseline.name);
    observe("Deleted", baseline.folder, baseline.name, {});
}

void ChangeWriter::added(const EntryFields& current) {
    line_.assign("Added: ").append(current.name).append(" To ").append(current.folder);
    List3_.push_back(line_);
    addRow("Added", current.folder, {}, current.name);
    observe("Added", current.folder, current.name, {});
}

void ChangeWriter::movedOrCopied(ChangeKind kind, const EntryFields& current,
                                 std::string_view oldFolder) {
    const bool moved = kind == ChangeKind::Moved;
    line_.assign(moved ? "Moved: " : "Copied: ")
        .append(current.name)
        .append(" From ")
        .append(oldFolder)
        .append(" To ")
        .append(current.folder);
    List3_.push_back(line_);
    addRow(moved ? "Moved" : "Copied", current.folder, oldFolder, current.name);
    observe(moved ? "Moved" : "Copied", current.folder, current.name, oldFolder);
}

void ChangeWriter::addRow(std::string_view action, std::string_view dirTo, std::string_view dirFrom,
                          std::string_view name) {
    const auto [baseName, extension] = SplitFileName(trimBlanks(name));
    const std::string& to = periodTo();
    row_.assign(action).push_back('\t');
    appendField(row_, dirTo);
    row_.push_back('\t');
    appendField(row_, dirFrom);
    row_.push_back('\t');
    appendField(row_, baseName);
    row_.push_back('\t');
    appendField(row_, extension);
    row_.append("\t").append(periodFrom_).append("\t").append(to).append("\t").append(parentPath_);
    List4_.push_back(row_);
}

// A by-name change knows a file by its name and its folder's own name: its path is
// "folder/name", and that of a move's or copy's source "old folder/name".
void ChangeWriter::observe(std::string_view action, std::string_view folder, std::string_view name,
                           std::string_view oldFolder) {
    if (observer_ == nullptr) {
        return;
    }
    folder = trimBlanks(folder);
    name = trimBlanks(name);
    path_.assign(folder).append("/").append(name);
    from_.clear();
    if (!oldFolder.empty()) {
        from_.assign(trimBlanks(oldFolder)).append("/").append(name);
    }
    ChangeRecord record;
    record.action = action;
    record.path = path_;
    record.from = from_;
    record.folder = folder;
    record.name = name;
    record.extension = SplitFileName(name).Extension;
    record.directory = directory_;
    record.periodFrom = periodFrom_;
    record.periodTo = periodTo();
    record.line = line_;
    observer_->changed(record);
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

}  // namespace tw
