#include "monitor/by_name/by_name_mode.h"

#include <algorithm>
#include <set>

#include "monitor/by_name/classification.h"
#include "monitor/scan/folder_path.h"
#include "platform/text.h"

namespace tw {

SnapshotPart ByNameMode::beginLoad(const std::string& /*snapshotPath*/,
                                   std::string_view /*directory*/) {
    List1.clear();
    return SnapshotPart::Whole;
}

void ByNameMode::loadEntries(EntryList&& entries) {
    List1 = std::move(entries);
    sortEntries(List1);
}

void ByNameMode::keepScan(int ListNo) {
    keepEntries(ListNo, scan_.takeEntries());
}

void ByNameMode::keepEntries(int ListNo, EntryList&& entries) {
    EntryList& list = ListNo == 1 ? List1 : List2;
    if (list.empty()) {
        list = std::move(entries);  // sorted already: no second look at its order
    } else {
        mergeEntries(list, std::move(entries));
    }
}

void ByNameMode::dropScan() {
    List2.clear();
}

// Gives the files of folders that stay unreadable their baseline entries again: entries of
// List1 whose folder is named as one of those folders, as often as List1 holds them. A file
// of the same name in a same-named folder that was deleted meanwhile is then found once the
// folder can be read again: late, but not lost.
void ByNameMode::keepUnreadable(const std::vector<IoError>& folders, const std::string& /*root*/) {
    std::set<std::string, std::less<>> folderNames;
    for (const IoError& folder : folders) {
        folderNames.insert(folderOwnName(folder.path));
    }
    EntryList kept;
    auto current = List2.begin();
    for (const std::string_view entry : List1) {
        const auto pieces = splitAt(entry, ';');
        if (pieces.size() < 2 || folderNames.count(trimBlanks(pieces[1])) == 0) {
            continue;
        }
        // Both lists are sorted: step List2 up to the entry, and keep it when List2 has no
        // copy of it left.
        current = std::lower_bound(
            current, List2.end(), entry,
            [](std::string_view a, std::string_view b) { return entryLess(a, b); });
        if (current != List2.end() && *current == entry) {
            ++current;
        } else {
            kept.push_back(entry);
        }
    }
    mergeEntries(List2, std::move(kept));
}

std::string ByNameMode::classify(const ClassifyContext& out) {
    ChangeWriter writer(out.List3, out.List4, out.periodFrom, out.parentPathText, out.clock);
    writer.observeWith(out.observer);
    classifyChanges(List1, List2, writer);
    return {};
}

void ByNameMode::releaseBaseline(bool changesFound) {
    if (!changesFound && List1 == List2) {
        return;  // the tree is as it was: the baseline is the new one too
    }
    List1.clear();
}

void ByNameMode::stage(Commit& commit, const SnapshotStage& snapshot, int ListNo) {
    stageSnapshot(commit, snapshot, ListNo);
}

AtomicFileWriter& ByNameMode::stageSnapshot(Commit& commit, const SnapshotStage& snapshot,
                                            int ListNo) {
    AtomicFileWriter& writer = commit.replace(std::string(kSnapshotFileName));
    writeSnapshotTo(writer, snapshot.directory, snapshot.takenAt, ListNo == 1 ? List1 : List2);
    writeUnreadableFolders(commit.replace(std::string(kUnreadableFoldersFileName)),
                           snapshot.unreadableFolders);
    stageSnapshotNames(commit, snapshot.everyFile);
    return writer;
}

void ByNameMode::adopt(int ListNo) {
    if (ListNo == 2 && List1.empty()) {
        List1 = List2;  // shares List2's text: List2 stays, and nothing is read back
    }
}

}  // namespace tw
