#include "monitor/by_name/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "monitor/by_name/file_entry.h"
#include "platform/atomic_file.h"
#include "platform/crc32.h"
#include "platform/data_file.h"
#include "platform/directory_lookup.h"
#include "platform/line_reader.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "platform/timestamp.h"

namespace tw {
namespace {

// Below this many bytes of entries one thread reads them faster than several.
constexpr std::size_t kParallelReadMinimum = std::size_t{1} << 20;

// Where the line that `at` stands in ends, its line end included.
std::size_t afterLineEnd(std::string_view text, std::size_t at) {
    at = text.find_first_of("\r\n", at);
    if (at == std::string_view::npos) {
        return text.size();
    }
    return at + (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
}

// The lines of `text` that hold the fields of an entry, split as LineReader splits them; the
// others are counted.
void readLines(std::string_view text, EntryList& entries, std::size_t& dropped) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t next = afterLineEnd(text, start);
        std::string_view line = text.substr(start, next - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);  // the line end: CR LF, LF or CR, never more
        }
        if (hasEntryFields(line)) {
            entries.push_back(line);
        } else {
            ++dropped;
        }
        start = next;
    }
}

// The entry lines after line 2, in slices cut at line ends and read on several threads: a
// snapshot holds a line for every file of the tree.
void readEntries(std::string_view text, SnapshotLoad& load) {
    const unsigned threads = threadsFor(text.size(), kParallelReadMinimum);
    std::vector<std::size_t> starts{0};
    for (unsigned t = 1; t < threads; ++t) {
        starts.push_back(afterLineEnd(text, std::max(text.size() * t / threads, starts.back())));
    }
    starts.push_back(text.size());
    std::vector<EntryList> parts(threads);
    std::vector<std::size_t> dropped(threads, 0);
    runTasks(threads, [&](unsigned t) {
        readLines(text.substr(starts[t], starts[t + 1] - starts[t]), parts[t], dropped[t]);
    });
    std::size_t total = 0;
    for (unsigned t = 0; t < threads; ++t) {
        total += parts[t].size();
        load.droppedLines += dropped[t];
    }
    load.entries.reserve(total);
    for (EntryList& part : parts) {
        load.entries.append(std::move(part));
    }
}

}  // namespace

bool snapshotNamesDirectory(std::string_view firstLine, std::string_view directory) {
    return trimBlanks(firstLine) == trimBlanks(directory);
}

namespace {

// Why a snapshot that no commit recorded is not to be trusted; empty when it is plainly whole.
// (One cut exactly at the end of a line, with a whole line 2, looks whole: only the record
// tells it from the one written.)
std::string notWhole(const LineReader& reader, std::string_view takenAt) {
    if (!reader.endsWithLineEnd()) {
        return "its last line has no line end: it was cut short";
    }
    if (!hasTimestampShape(takenAt)) {
        return "its second line is not the time it was taken";
    }
    return {};
}

}  // namespace

SnapshotLoad readSnapshot(const std::string& path, std::string_view directory,
                          const std::optional<WrittenContent>& written, SnapshotPart part) {
    SnapshotLoad load;
    if (!directoryLookup(path, kNormalLookup)) {
        return load;
    }
    LineReader reader(path);
    std::string_view line;
    // Reading stopped short: by a read error (not to be trusted), or by the end of a file
    // that lacks its second line (cut short).
    const auto endedEarly = [&] {
        load = SnapshotLoad{};
        load.state =
            !reader.error().ok() ? SnapshotLoad::State::Unreadable : SnapshotLoad::State::Truncated;
        load.error = reader.error();
        return load;
    };
    if (!reader.next(line)) {
        return endedEarly();
    }
    if (!snapshotNamesDirectory(line, directory)) {
        load.state = SnapshotLoad::State::OtherDirectory;
        return load;
    }
    if (!reader.next(line)) {
        return endedEarly();
    }
    load.takenAt = line;
    if (part == SnapshotPart::Whole) {
        readEntries(reader.rest(), load);
    }
    if (!reader.error().ok()) {
        return endedEarly();
    }
    // Only a whole reading can tell; a reader of the header alone has the entries from a
    // precise baseline that goes with this very file.
    const WrittenContent content{reader.bytesRead(), reader.checksum()};
    if (part == SnapshotPart::Whole && written && content != *written) {
        load = SnapshotLoad{};
        load.state = SnapshotLoad::State::NotAsWritten;
        return load;
    }
    if (part == SnapshotPart::Whole && !written) {
        if (std::string why = notWhole(reader, load.takenAt); !why.empty()) {
            load = SnapshotLoad{};
            load.state = SnapshotLoad::State::NotWhole;
            load.notWhole = std::move(why);
            return load;
        }
    }
    load.state = SnapshotLoad::State::Loaded;
    return load;
}

void writeSnapshotTo(AtomicFileWriter& writer, std::string_view directory, std::string_view takenAt,
                     const EntryList& entries) {
    writer.writeLine(directory);
    writer.writeLine(takenAt);
    // The texts of the entries lie wherever the scan made them, in no order of the list's:
    // each is asked for a few entries ahead, so that it is read from memory while the ones
    // before are written (a million entries: 145 ms to 90 ms).
    constexpr std::size_t kReadAhead = 16;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + kReadAhead < entries.size()) {
            entries.prefetch(i + kReadAhead);
        }
        writer.writeLine(entries[i]);
    }
}

IoResult writeSnapshot(const std::string& path, std::string_view directory,
                       std::string_view takenAt, const EntryList& entries) {
    removeStaleTemporaries(path);
    AtomicFileWriter writer(path);
    writeSnapshotTo(writer, directory, takenAt, entries);
    return writer.commit();
}

namespace {

constexpr std::string_view kEveryFileText = "every file\n";

}  // namespace

SnapshotNames readSnapshotNames(const std::string& path,
                                const std::optional<WrittenContent>& written) {
    std::string content;
    if (const IoResult read = readDataFile(path, content); !read.ok()) {
        const bool missing = read->errorNumber == ENOENT;
        return missing && !written ? SnapshotNames::Filtered : SnapshotNames::Unknown;
    }
    return content == kEveryFileText ? SnapshotNames::EveryFile : SnapshotNames::Unknown;
}

void stageSnapshotNames(Commit& commit, bool everyFile) {
    const std::string name(kTrackedNamesFileName);
    struct stat info {};
    if (everyFile) {
        commit.replace(name).write(kEveryFileText);
    } else if (::lstat((commit.folder() + name).c_str(), &info) == 0) {
        commit.remove(name);
    }
}

void writeUnreadableFolders(AtomicFileWriter& writer, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        writer.write(folder);
        writer.write(std::string_view("\0", 1));
    }
}

std::optional<std::vector<std::string>> readUnreadableFolders(
    const std::string& path, const std::optional<WrittenContent>& written) {
    std::string content;
    if (!written || !readDataFile(path, content).ok()) {
        return std::nullopt;
    }
    Crc32 checksum;
    checksum.add(content);
    if (WrittenContent{content.size(), checksum.value()} != *written) {
        return std::nullopt;
    }
    std::vector<std::string> folders;
    for (std::size_t start = 0; start < content.size();) {
        const auto end = std::min(content.find('\0', start), content.size());
        folders.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

}  // namespace tw
