#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/line_writer.h"

namespace tw {

// Writes a file as a whole or not at all. The text goes to a temporary file in the same
// folder, which is flushed to disk and renamed over the target on commit(); a crash, a full
// disk or a failed write leaves the old file as it was.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(std::string targetPath);
    // The file gets exactly `mode`, whatever the umask says, from its first byte on.
    AtomicFileWriter(std::string targetPath, mode_t mode);
    ~AtomicFileWriter();  // removes the temporary file unless it was committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view text);
    // The line followed by CR LF.
    void writeLine(std::string_view line);
    // Flushes, syncs and renames; the first error of any step so far, if there was one.
    IoResult commit();

    // commit() in two steps, for files that are put in place together (see Commit): the
    // temporary file flushed, synced and closed, then renamed over the target.
    IoResult finish();
    IoResult install();

    const std::string& targetPath() const { return targetPath_; }
    const std::string& temporaryPath() const { return temporaryPath_; }
    // What the file holds, once finished.
    std::uint64_t length() const { return writer_.length(); }
    std::uint32_t checksum() const { return writer_.checksum(); }

  private:
    std::string targetPath_;
    std::string temporaryPath_;
    IoResult openError_;  // before fd_: the creation of the file sets it
    int fd_ = -1;
    LineWriter writer_;
    bool finished_ = false;
    IoResult finishError_;
    bool committed_ = false;
};

// Syncs the folder that holds `path`, so that a rename or removal there lasts.
void syncFolderOf(const std::string& path);

// Temporary files are named "." + the target's name + ".tmp-" + a unique suffix: hidden, so
// that a scan of a tree that holds the program folder never tracks one, and recognisable,
// so that a crash's leftovers can be told apart and cleaned up.
bool isTemporaryFileOf(std::string_view fileName, std::string_view targetName);

// Removes leftovers of `targetPath` that are older than an hour (younger ones may belong to
// a writer that is still at work in another process).
void removeStaleTemporaries(const std::string& targetPath);

}  // namespace tw
