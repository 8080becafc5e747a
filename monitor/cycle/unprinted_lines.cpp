/*
 * Keeps one cycle's notification lines in a text file until they have been printed. The cycle's
 * commit supplies the writer that fills it, and a later start reads it back.
 * forgetUnprintedLines() must come only after the printing, since removing the file drops the
 * record of what is still owed.
 */
#include "monitor/cycle/unprinted_lines.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/data_file.h"
#include "platform/data_file_names.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

std::string pathIn(const std::string& programFolder) {
    return programFolder + std::string(kUnprintedLinesFileName);
}

}  // namespace

void writeUnprintedLines(AtomicFileWriter& writer, std::string_view takenAt,
                         const SpooledLines& List3) {
    writer.writeLine(takenAt);
    const IoResult unread = List3.forEach([&](std::string_view line) { writer.writeLine(line); });
    // Lines read before the failure are already written, so the note stands after them.
    if (!unread.ok()) {
        writer.writeLine("(the other changes could not be read back: " + unread->describe() + ")");
    }
}

std::string UnprintedLines::notice() const {
    return "finishing the check of " + takenAt + " that was cut short: its changes follow";
}

std::optional<UnprintedLines> readUnprintedLines(const std::string& programFolder) {
    std::string content;
    if (const IoResult error = readDataFile(pathIn(programFolder), content); !error.ok()) {
        // A missing file just means that nothing was left, so it is not reported.
        if (error->errorNumber != ENOENT) {
            reportProblem("cannot read the changes a check left unprinted: " + error->describe());
        }
        return std::nullopt;
    }
    UnprintedLines left;
    bool first = true;
    // Lines end in CR LF, so splitting at LF leaves a CR to take off. A file of T, A and B gives
    // takenAt T and lines A and B, each ended by LF alone.
    for (std::string_view line : splitAt(content, '\n')) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (std::exchange(first, false)) {
            left.takenAt = line;
        } else if (!line.empty()) {
            left.lines.append(line).append("\n");
        }
    }
    return left;
}

void forgetUnprintedLines(const std::string& programFolder) {
    const std::string path = pathIn(programFolder);
    if (::unlink(path.c_str()) != 0) {
        const IoError error = lastIoError("remove", path);
        if (error.errorNumber != ENOENT) {
            reportProblem("cannot remove the changes that were printed (" + error.describe() +
                          "); they are printed again at the next start");
        }
        return;
    }
    // Without this a power loss could bring the removed name back, and the lines would be printed
    // twice.
    syncFolderOf(path);
}

}  // namespace tw
