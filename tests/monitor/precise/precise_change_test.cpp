// The notification line and the report row of each kind of precise change.
#include "monitor/precise/precise_change.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

using testing::ElementsAre;

// The braces fill PreciseChange by position, so a new or moved field there must be matched here.
// Both owner fields stay empty, and an action that needs no source path or modes leaves them at
// their defaults.
PreciseChange change(PreciseAction action, std::string path, std::string fromPath = {},
                     std::uint32_t oldMode = 0, std::uint32_t newMode = 0) {
    return PreciseChange{action, std::move(path), std::move(fromPath), oldMode, newMode, {}, {}};
}

// An owner change carries no source path and no modes, only the two owners as "user:group" text.
PreciseChange ownerChange(std::string path, std::string oldOwner, std::string newOwner) {
    return PreciseChange{PreciseAction::Owner, std::move(path),    {}, 0, 0,
                         std::move(oldOwner),  std::move(newOwner)};
}

struct Case {
    PreciseChange change;
    std::string line;
    std::string row;  // the first five fields
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its line instead
// of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.line;
}

class LineAndRow : public testing::TestWithParam<Case> {};

TEST_P(LineAndRow, TellTheChange) {
    const Case& c = GetParam();
    EXPECT_EQ(notificationLine(c.change), c.line);
    // The last three fields, both times and the root folder, are the same for each case, so they
    // are added here and a full row has eight fields.
    EXPECT_EQ(reportRow(c.change, "01/02/2006 10:00", "01/02/2006 11:00", "/home/me/Data"),
              c.row + "\t01/02/2006 10:00\t01/02/2006 11:00\t/home/me/Data");
}

// A row reads action, folder to, folder from, name, extension. An addition leaves the third field
// empty and a deletion the second, while a modification fills both with the same folder.
// Permissions and owners have no source folder, so that field holds the old and new value instead:
// 0644 and 0755 give "644 To 755". Modes are written in octal without a leading zero, and 04755
// keeps its special bit as "4755".
INSTANTIATE_TEST_SUITE_P(
    EachAction, LineAndRow,
    testing::Values(
        Case{change(PreciseAction::Added, "Photos/2024/sea.jpg"), "Added: Photos/2024/sea.jpg",
             "Added\tPhotos/2024\t\tsea\tjpg"},
        Case{change(PreciseAction::Deleted, "Music/song.mp3"), "Deleted: Music/song.mp3",
             "Deleted\t\tMusic\tsong\tmp3"},
        Case{change(PreciseAction::Moved, "Docs/sea.jpg", "Photos/sea.jpg"),
             "Moved: Photos/sea.jpg To Docs/sea.jpg", "Moved\tDocs\tPhotos\tsea\tjpg"},
        Case{change(PreciseAction::Copied, "Music/notes.txt", "Docs/notes.txt"),
             "Copied: Docs/notes.txt To Music/notes.txt", "Copied\tMusic\tDocs\tnotes\ttxt"},
        Case{change(PreciseAction::Modified, "Docs/report.odt"), "Modified: Docs/report.odt",
             "Modified\tDocs\tDocs\treport\todt"},
        Case{change(PreciseAction::Permissions, "Docs/run.sh", {}, 0644, 0755),
             "Permissions: Docs/run.sh 644 To 755", "Permissions\tDocs\t644 To 755\trun\tsh"},
        Case{change(PreciseAction::Permissions, "tool.bin", {}, 04755, 0700),
             "Permissions: tool.bin 4755 To 700", "Permissions\t.\t4755 To 700\ttool\tbin"},
        Case{ownerChange("Docs/run.sh", "alice:staff", "root:root"),
             "Owner: Docs/run.sh alice:staff To root:root",
             "Owner\tDocs\talice:staff To root:root\trun\tsh"}));

// The third field depends on whether the name changed. Docs/a.txt moved to Docs/b.txt gives
// "Docs/a.txt", as the row would otherwise lose the old name, while a move that keeps the name
// gives just the folder. Escaping the backslash keeps two names apart: a real line break shows as
// \n, and a backslash followed by n shows as \\n. Other control bytes, semicolons and UTF-8
// letters pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, LineAndRow,
    testing::Values(
        // The monitored folder itself is "." in the row, so an empty field always means "none".
        Case{change(PreciseAction::Added, "sea.jpg"), "Added: sea.jpg", "Added\t.\t\tsea\tjpg"},
        // A rename: the row's one name is the new one, so Dir From holds the old path.
        Case{change(PreciseAction::Moved, "Docs/b.txt", "Docs/a.txt"),
             "Moved: Docs/a.txt To Docs/b.txt", "Moved\tDocs\tDocs/a.txt\tb\ttxt"},
        Case{change(PreciseAction::Copied, "backup.txt", "Docs/notes.txt"),
             "Copied: Docs/notes.txt To backup.txt", "Copied\t.\tDocs/notes.txt\tbackup\ttxt"},
        // The name keeps everything up to its last dot.
        Case{change(PreciseAction::Added, "src/archive.tar.gz"), "Added: src/archive.tar.gz",
             "Added\tsrc\t\tarchive.tar\tgz"},
        Case{change(PreciseAction::Added, "a/notes."), "Added: a/notes.", "Added\ta\t\tnotes\t"},
        // Lines keep every byte but line breaks and backslashes, shown \n, \r and \\ in lines
        // and rows alike; rows turn tabs into blanks, so they keep eight fields.
        Case{change(PreciseAction::Moved, "Odd\nFolder/a\rb\\c.txt", "Docs/a\rb\\c.txt"),
             "Moved: Docs/a\\rb\\\\c.txt To Odd\\nFolder/a\\rb\\\\c.txt",
             "Moved\tOdd\\nFolder\tDocs\ta\\rb\\\\c\ttxt"},
        Case{change(PreciseAction::Permissions, "back\\n.sh", {}, 0644, 0755),
             "Permissions: back\\\\n.sh 644 To 755", "Permissions\t.\t644 To 755\tback\\\\n\tsh"},
        Case{ownerChange("Odd\nFolder/run\r.sh", "alice:staff", "root:root"),
             "Owner: Odd\\nFolder/run\\r.sh alice:staff To root:root",
             "Owner\tOdd\\nFolder\talice:staff To root:root\trun\\r\tsh"},
        Case{change(PreciseAction::Deleted, "Tab\tFolder/a\tb.txt"),
             "Deleted: Tab\tFolder/a\tb.txt", "Deleted\t\tTab Folder\ta b\ttxt"},
        Case{change(PreciseAction::Moved, "\xC3\xBC/\x01;x.txt", "x;y/\x01;x.txt"),
             "Moved: x;y/\x01;x.txt To \xC3\xBC/\x01;x.txt", "Moved\t\xC3\xBC\tx;y\t\x01;x\ttxt"}));

// The expected order of actions is added, deleted, moved, copied, modified, permissions, owner.
// Three additions test the order within a group: "alpha.txt" comes before "Beta.txt" because case
// is folded, where plain byte order would put the capital first.
TEST(SortChanges, GroupsByActionThenPathAsListsOrderThem) {
    std::vector<PreciseChange> changes = {
        change(PreciseAction::Deleted, "b.txt"),
        change(PreciseAction::Permissions, "a.sh", {}, 0644, 0755),
        change(PreciseAction::Added, "zoo/x.txt"),
        change(PreciseAction::Added, "Beta.txt"),
        change(PreciseAction::Modified, "m.txt"),
        change(PreciseAction::Copied, "c.txt", "a.txt"),
        change(PreciseAction::Added, "alpha.txt"),
        change(PreciseAction::Moved, "n.txt", "o.txt"),
        ownerChange("a.sh", "0:0", "1:1"),
    };
    sortChanges(changes);
    // Comparing the rendered lines shows a wrong order in readable form and needs no equality
    // operator on PreciseChange.
    std::vector<std::string> lines;
    lines.reserve(changes.size());
    for (const auto& each : changes) {
        lines.push_back(notificationLine(each));
    }
    EXPECT_THAT(lines, ElementsAre("Added: alpha.txt", "Added: Beta.txt", "Added: zoo/x.txt",
                                   "Deleted: b.txt", "Moved: o.txt To n.txt",
                                   "Copied: a.txt To c.txt", "Modified: m.txt",
                                   "Permissions: a.sh 644 To 755", "Owner: a.sh 0:0 To 1:1"));
}

}  // namespace
}  // namespace tw
