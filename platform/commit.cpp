#include "platform/commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/crc32.h"
#include "platform/data_file.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

constexpr std::string_view kFirstLine = "Treewarden commit record 1";

std::string recordPath(const std::string& folder) {
    return folder + std::string(kCommitRecordName);
}

// to_chars() writes no leading zeros, so they are added up to the eight digits that parseContent()
// insists on: 0x1f becomes "0000001f" and 0 becomes "00000000".
std::string hex(std::uint32_t value) {
    char text[9];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return std::string(static_cast<std::size_t>(8 - (end - text)), '0') + std::string(text, end);
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
    // The number must reach to the last character and fit its type: "12" passes, while "12x", an
    // empty text and a value too large for `value` do not.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseContent(std::string_view length, std::string_view checksum, WrittenContent& facts) {
    return parseNumber(length, facts.length) && checksum.size() == 8 &&
           parseNumber(checksum, facts.checksum, 16);
}

IoResult writeRecord(const std::string& folder, const CommitRecord& record) {
    AtomicFileWriter writer(recordPath(folder));
    writer.write(recordText(record));
    return writer.commit();
}

std::optional<CommitRecord> readRecord(const std::string& folder) {
    std::string text;
    if (const IoResult error = readDataFile(recordPath(folder), text); !error.ok()) {
        if (error->errorNumber != ENOENT) {
            reportProblem("cannot read the commit record: " + error->describe());
        }
        return std::nullopt;
    }
    auto record = parseRecord(text);
    if (!record) {
        reportProblem("the commit record " + printableName(recordPath(folder)) +
                      " is not whole; it is passed over");
    }
    return record;
}

// Where the block of a pending commit stands in its file.
enum class BlockState {
    Whole,     // all of it, as recorded: the commit is to be finished
    Absent,    // none of it: the commit is to be dropped
    CutShort,  // part of it: to be cut back, and the commit dropped
    Changed,   // the file is not as the commit left it (another program's doing): dropped
};

BlockState blockState(const std::string& folder, const CommitRecord::Append& append) {
    const std::string path = folder + append.name;
    const OpenDataFile file = openDataFile(path, DataFileAccess::Read);
    struct stat info {};
    if (!file.opened() || ::fstat(file.file.get(), &info) != 0) {
        const bool missing = !file.error.ok() && file.error->errorNumber == ENOENT;
        return missing && append.created ? BlockState::Absent : BlockState::Changed;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == append.offset) {
        return BlockState::Absent;
    }
    if (size < append.offset) {
        return BlockState::Changed;
    }
    if (size < append.offset + append.block.length) {
        return BlockState::CutShort;
    }
    Crc32 checksum;
    char buffer[65536];
    for (std::uint64_t done = 0; done < append.block.length;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof buffer, append.block.length - done));
        const auto got = retryOnInterrupt([&] {
            return ::pread(file.file.get(), buffer, want, static_cast<off_t>(append.offset + done));
        });
        if (got <= 0) {
            return BlockState::Changed;
        }
        checksum.add(std::string_view(buffer, static_cast<std::size_t>(got)));
        done += static_cast<std::uint64_t>(got);
    }
    return checksum.value() == append.block.checksum ? BlockState::Whole : BlockState::Changed;
}

// Takes an appended block out of its file again.
void cutBack(const std::string& folder, const CommitRecord::Append& append) {
    const std::string path = folder + append.name;
    if (append.created && append.offset == 0) {
        ::unlink(path.c_str());  // made for the block: it is made again with its header
        return;
    }
    const OpenDataFile file = openDataFile(path, DataFileAccess::Append);
    if (!file.opened() || ::ftruncate(file.file.get(), static_cast<off_t>(append.offset)) != 0 ||
        ::fdatasync(file.file.get()) != 0) {
        reportError("cannot cut " + printableName(path) +
                    " back after a cycle that did not finish; its last block may come twice");
    }
}

// Puts a pending commit's files in place; `record` then says what they hold.
void rollForward(const std::string& folder, CommitRecord& record) {
    for (const auto& replaced : record.replaced) {
        const std::string temporary = folder + replaced.temporary;
        // A temporary file that is gone was put in place before the crash.
        if (::rename(temporary.c_str(), (folder + replaced.name).c_str()) != 0 && errno != ENOENT) {
            reportError("cannot put " + printableName(folder + replaced.name) +
                        " in place: " + lastIoError("rename", temporary).describe());
        }
        record.files[replaced.name] = replaced.facts;
    }
    for (const auto& name : record.removed) {
        ::unlink((folder + name).c_str());
        record.files.erase(name);
    }
    syncFolderOf(recordPath(folder));
    record.pending = false;
    record.append.reset();
    record.replaced.clear();
    record.removed.clear();
}

// Drops a pending commit's temporary files; `record` then says what the files held before.
void rollBack(const std::string& folder, CommitRecord& record) {
    for (const auto& replaced : record.replaced) {
        ::unlink((folder + replaced.temporary).c_str());
    }
    record.pending = false;
    record.append.reset();
    record.replaced.clear();
    record.removed.clear();
}

// Settles a pending commit (see recoverCommit); the record as it then stands.
std::optional<CommitRecord> settle(const std::string& folder) {
    std::optional<CommitRecord> record = readRecord(folder);
    if (!record || !record->pending) {
        return record;
    }
    const BlockState state =
        record->append ? blockState(folder, *record->append) : BlockState::Whole;
    const std::string where = printableName(folder);
    switch (state) {
        case BlockState::Whole:
            rollForward(folder, *record);
            reportProblem("finished the writes of a cycle that was cut short in " + where);
            break;
        case BlockState::CutShort:
            cutBack(folder, *record->append);
            [[fallthrough]];
        case BlockState::Absent:
            rollBack(folder, *record);
            reportProblem("dropped the writes of a cycle that was cut short in " + where +
                          "; its changes are reported at the next cycle");
            break;
        case BlockState::Changed:
            reportProblem("dropped the writes of a cycle that was cut short in " + where + ": " +
                          record->append->name +
                          " was changed since; its changes are reported at the next cycle");
            rollBack(folder, *record);
            break;
    }
    if (const IoResult error = writeRecord(folder, *record); !error.ok()) {
        reportError("cannot mark the commit settled: " + error->describe());
    }
    return record;
}

}  // namespace

// Settling comes first because `before_` must describe the files as they now stand, and because a
// new pending record would replace the old one before it was dealt with.
Commit::Commit(std::string folder) : folder_(std::move(folder)) {
    if (auto record = settle(folder_)) {
        before_ = std::move(record->files);
    }
}

Commit::~Commit() {
    // The writers are destroyed after this body, so their temporary files still exist for the
    // recovery to rename. When no record was written there is nothing to settle, and the writers'
    // own destructors remove the files.
    if (recordWritten_ && !finished_) {
        recoverCommit(folder_);  // the block may be in the file or not: look, as a start does
    }
}

// The writers are held by pointer, so the returned reference stays valid when later calls make the
// vector grow. The two vectors grow together, as pendingRecord() pairs them by index.
AtomicFileWriter& Commit::replace(const std::string& name) {
    removeStaleTemporaries(folder_ + name);
    writers_.push_back(std::make_unique<AtomicFileWriter>(folder_ + name));
    names_.push_back(name);
    return *writers_.back();
}

void Commit::remove(const std::string& name) {
    removed_.push_back(name);
}

IoResult Commit::sync() {
    for (const auto& writer : writers_) {
        if (IoResult error = writer->finish(); !error.ok()) {
            return error;
        }
    }
    return {};
}

IoResult Commit::beginAppend(const std::string& name, std::uint64_t offset, WrittenContent block,
                             bool created) {
    if (IoResult error = sync(); !error.ok()) {
        return error;
    }
    append_ = CommitRecord::Append{name, offset, block, created};
    if (IoResult error = writeRecord(folder_, pendingRecord()); !error.ok()) {
        append_.reset();
        return error;
    }
    recordWritten_ = true;
    return {};
}

// Changes only the memory; the record on disk names the block until finish() writes it again. A
// crash in between does no harm, since the block is gone from the file and counts as Absent.
void Commit::appendUndone() {
    append_.reset();
}

bool Commit::empty() const {
    return writers_.empty() && removed_.empty() && !append_;
}

CommitRecord Commit::pendingRecord() const {
    CommitRecord record;
    record.pending = true;
    record.files = before_;
    record.append = append_;
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        const auto& writer = *writers_[i];
        // The record holds names without their folder. If the path has no slash, npos + 1 wraps to
        // 0 and the whole path is taken.
        const auto slash = writer.temporaryPath().rfind('/');
        record.replaced.push_back({names_[i], writer.temporaryPath().substr(slash + 1),
                                   WrittenContent{writer.length(), writer.checksum()}});
    }
    record.removed = removed_;
    return record;
}

IoResult Commit::finish() {
    if (finished_ || (empty() && !recordWritten_)) {
        finished_ = true;
        return {};
    }
    // Synced first: the record names the files with what they hold once written out.
    const IoResult unsynced = sync();
    CommitRecord record = pendingRecord();
    // What goes wrong before anything is in place drops the whole commit.
    const auto drop = [&](IoError error) -> IoResult {
        if (append_) {
            cutBack(folder_, *append_);
        }
        rollBack(folder_, record);
        if (recordWritten_) {
            writeRecord(folder_, record);  // should this fail, the start settles the pending one
        }
        finished_ = true;
        return error;
    };
    if (!unsynced.ok()) {
        return drop(unsynced.error());
    }
    // Written again: the files and the block may have changed since beginAppend().
    if (IoResult error = writeRecord(folder_, record); !error.ok()) {
        return drop(std::move(error.error()));
    }
    recordWritten_ = true;
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        if (IoResult error = writers_[i]->install(); !error.ok()) {
            if (i == 0) {
                return drop(std::move(error.error()));
            }
            finished_ = true;  // some are in place: the next start puts the others there
            return error;
        }
    }
    rollForward(folder_, record);
    finished_ = true;
    if (IoResult error = writeRecord(folder_, record); !error.ok()) {
        reportError("cannot mark the commit done (" + error->describe() +
                    "); the next start does it");
    }
    return {};
}

void recoverCommit(const std::string& folder) {
    settle(folder);
}

std::optional<WrittenContent> committedFacts(const std::string& folder, std::string_view name) {
    const std::optional<CommitRecord> record = readRecord(folder);
    // While a commit is pending, `files` tells what was there before it and the files may already
    // be newer, so no facts are given.
    if (!record || record->pending) {
        return std::nullopt;
    }
    const auto found = record->files.find(name);
    return found == record->files.end() ? std::nullopt : std::optional(found->second);
}

// One entry to a line, with its fields parted by single blanks, which is why names must not
// contain any. A 50-byte block at offset 100 of a file made for it reads "append a.txt 100 50
// 0000001f 1". The closing "end" lets parseRecord() tell a record that was cut short.
std::string recordText(const CommitRecord& record) {
    std::string text =
        std::string(kFirstLine) + "\n" + (record.pending ? "pending" : "done") + "\n";
    for (const auto& [name, facts] : record.files) {
        text +=
            "file " + name + " " + std::to_string(facts.length) + " " + hex(facts.checksum) + "\n";
    }
    if (record.append) {
        const auto& append = *record.append;
        text += "append " + append.name + " " + std::to_string(append.offset) + " " +
                std::to_string(append.block.length) + " " + hex(append.block.checksum) + " " +
                (append.created ? "1" : "0") + "\n";
    }
    for (const auto& replaced : record.replaced) {
        text += "replace " + replaced.name + " " + replaced.temporary + " " +
                std::to_string(replaced.facts.length) + " " + hex(replaced.facts.checksum) + "\n";
    }
    for (const auto& name : record.removed) {
        text += "remove " + name + "\n";
    }
    return text + "end\n";
}

std::optional<CommitRecord> parseRecord(std::string_view text) {
    std::vector<std::string_view> lines = splitAt(text, '\n');
    // The smallest record has four pieces: the first line, the state, "end", and the empty piece
    // after the last line break.
    if (lines.size() < 4 || lines[0] != kFirstLine || !lines.back().empty() ||
        lines[lines.size() - 2] != "end" || (lines[1] != "pending" && lines[1] != "done")) {
        return std::nullopt;
    }
    CommitRecord record;
    record.pending = lines[1] == "pending";
    // Stops before "end" and the empty piece. An entry of unknown kind, with a wrong number of
    // fields or with a bad number makes the whole record invalid, so that recovery does not act on
    // half of it. A second "append" is refused too, while a repeated "file" replaces the earlier
    // one.
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
        const std::vector<std::string_view> field = splitAt(lines[i], ' ');
        const std::string_view kind = field[0];
        WrittenContent facts;
        if (kind == "file" && field.size() == 4 && parseContent(field[2], field[3], facts)) {
            record.files[std::string(field[1])] = facts;
        } else if (kind == "append" && field.size() == 6 && !record.append &&
                   parseContent(field[3], field[4], facts) &&
                   (field[5] == "0" || field[5] == "1")) {
            CommitRecord::Append append{std::string(field[1]), 0, facts, field[5] == "1"};
            if (!parseNumber(field[2], append.offset)) {
                return std::nullopt;
            }
            record.append = std::move(append);
        } else if (kind == "replace" && field.size() == 5 &&
                   parseContent(field[3], field[4], facts)) {
            record.replaced.push_back({std::string(field[1]), std::string(field[2]), facts});
        } else if (kind == "remove" && field.size() == 2) {
            record.removed.emplace_back(field[1]);
        } else {
            return std::nullopt;
        }
    }
    return record;
}

}  // namespace tw
