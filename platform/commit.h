#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/data_file_names.h"
#include "platform/io_error.h"

namespace tw {

// What a data file held when a commit wrote it, its length and checksum: enough to tell it
// from one cut short or changed since.
struct WrittenContent {
    std::uint64_t length = 0;
    std::uint32_t checksum = 0;

    friend bool operator==(const WrittenContent&, const WrittenContent&) = default;
};

// What the record says. Pending: the files being replaced (through their temporary files),
// the files to remove, the block being appended, and in `files` what the files held before.
// Done: in `files` what the committed files hold now.
struct CommitRecord {
    struct Append {
        std::string name;
        std::uint64_t offset = 0;  // the file's size before the block
        WrittenContent block;
        bool created = false;  // the file was made for the block (which then holds its header)
    };
    struct Replace {
        std::string name;
        std::string temporary;
        WrittenContent facts;
    };

    bool pending = false;
    std::map<std::string, WrittenContent, std::less<>> files;
    std::optional<Append> append;
    std::vector<Replace> replaced;
    std::vector<std::string> removed;
};

// Data files written together (the new snapshot and the files that go with it, a report
// block, the held report blocks) are committed exactly once, at whatever moment a crash comes:
//   1. each file to be replaced is written and synced to a temporary name (replace, sync);
//   2. the record is written, pending: the temporary files, the files to remove, and the
//      block about to be appended, by offset, length and checksum (beginAppend, or finish
//      when nothing is appended);
//   3. the caller appends the block;
//   4. finish() renames the temporary files into place, removes what is to go, and marks
//      the record done with what the files now hold (committedFacts).
// The next start (recoverCommit) finishes a pending commit whose block is whole in the file,
// and drops one whose block is not there (a block half-written is cut back first): the files
// are then as before it, and the next cycle finds the same changes again. So a cycle's
// block is neither lost nor written twice. Names are of files in one folder, without blanks.
class Commit {
  public:
    explicit Commit(std::string folder);  // the data folder, ending in "/"
    ~Commit();                            // a commit that was not finished is dropped
    Commit(const Commit&) = delete;
    Commit& operator=(const Commit&) = delete;

    // The new content of the data file `name`, written now to a temporary file.
    AtomicFileWriter& replace(const std::string& name);
    // The data file `name` goes (for example held blocks that the block writes out).
    void remove(const std::string& name);

    // Flushes and syncs the files to be replaced; the first error of any of them.
    IoResult sync();

    // Before the caller appends `block` to the data file `name`, which holds `offset` bytes
    // (and was `created` for the block): syncs, and writes the record. Append only when the
    // answer is no error.
    IoResult beginAppend(const std::string& name, std::uint64_t offset, WrittenContent block,
                         bool created);
    // The append failed and was cut back by the caller: the commit goes on without it.
    void appendUndone();

    // Puts everything in place and marks the record done. When the first file cannot be put
    // in place, nothing of the commit stays (an appended block is cut back).
    IoResult finish();

    const std::string& folder() const { return folder_; }

  private:
    bool empty() const;
    CommitRecord pendingRecord() const;

    std::string folder_;
    std::map<std::string, WrittenContent, std::less<>> before_;  // what the last commit recorded
    std::vector<std::unique_ptr<AtomicFileWriter>> writers_;
    std::vector<std::string> names_;  // of writers_, in order
    std::vector<std::string> removed_;
    std::optional<CommitRecord::Append> append_;
    bool recordWritten_ = false;
    bool finished_ = false;
};

// Settles a commit in `folder` that a crash left pending: finished when its block is whole,
// dropped otherwise; one line on standard error says which. Nothing when there is none.
void recoverCommit(const std::string& folder);

// What the last finished commit in `folder` recorded for the data file `name`.
std::optional<WrittenContent> committedFacts(const std::string& folder, std::string_view name);

// The record as text, and back (nothing when the text is not a whole record).
std::string recordText(const CommitRecord& record);
std::optional<CommitRecord> parseRecord(std::string_view text);

}  // namespace tw
