#include "monitor/snapshot.h"

#include "monitor/file_entry.h"
#include "platform/atomic_file.h"
#include "platform/directory_lookup.h"
#include "platform/line_reader.h"
#include "platform/text.h"

namespace tw {

bool snapshotNamesDirectory(std::string_view firstLine, std::string_view directory) {
    return trimBlanks(firstLine) == trimBlanks(directory);
}

SnapshotLoad readSnapshot(const std::string& path, std::string_view directory, SnapshotPart part) {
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
            reader.error() ? SnapshotLoad::State::Unreadable : SnapshotLoad::State::Truncated;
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
    while (part == SnapshotPart::Whole && reader.next(line)) {
        if (hasEntryFields(line)) {
            load.entries.emplace_back(line);
        } else {
            ++load.droppedLines;
        }
    }
    if (reader.error()) {
        return endedEarly();
    }
    load.state = SnapshotLoad::State::Loaded;
    return load;
}

IoResult writeSnapshot(const std::string& path, std::string_view directory,
                       std::string_view takenAt, const EntryList& entries) {
    removeStaleTemporaries(path);
    AtomicFileWriter writer(path);
    writer.writeLine(directory);
    writer.writeLine(takenAt);
    for (const auto& entry : entries) {
        writer.writeLine(entry);
    }
    return writer.commit();
}

}  // namespace tw
