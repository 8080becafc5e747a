// Reading the report from its end: the newest rows first, older ones page by page, both row
// shapes alike, the rows appended while it is followed, and a report that is cut, rewritten
// or rotated read again from its new start.
#include "notify/report_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;
using Rows = std::vector<std::string>;

const std::string kHeader =
    "Action\tDir To\tDir From\tFile Name\tFile Extn\tPeriod From\t Period To\tParent Path\r\n";

// The shape by name: a folder opens with a blank, and a line of a single blank opens each block.
// Here the older block has two rows and the newer one has one.
const std::string kByName =
    kHeader +
    " \r\n"
    "Deleted\t\t Docs\tnotes\ttxt\t01/02/2026 10:00\t01/02/2026 11:00\t/data\r\n"
    "Added\t Docs\t\tplan\tdoc\t01/02/2026 10:00\t01/02/2026 11:00\t/data\r\n"
    " \r\n"
    "Moved\t Work\t Docs\tplan\tdoc\t01/02/2026 11:00\t01/02/2026 12:00\t/data\r\n";
// Newest first, with the block at the end of each line. Blocks are counted back from the last one
// when reading starts, so the last is 0 and the one before it is -1. A row with both folders shows
// the one it went to.
const Rows kByNameRows = {"Moved Work/plan.doc 0", "Added Docs/plan.doc -1",
                          "Deleted Docs/notes.txt -1"};

// The precise shape: folders have no blank in front, may be several levels deep, and "." is the
// top folder, which the path leaves out. The Permissions row carries "644 To 755" where the other
// rows have the folder they came from, so its path must come from the first folder.
const std::string kPreciseBlock =
    " \r\n"
    "Added\tPhotos/2024\t\tnew\tpng\t01/02/2026 12:00\t01/02/2026 13:00\t/data\r\n"
    "Deleted\t\tMusic\tsong\tmp3\t01/02/2026 12:00\t01/02/2026 13:00\t/data\r\n"
    "Moved\tDocs\tPhotos\tsea\tjpg\t01/02/2026 12:00\t01/02/2026 13:00\t/data\r\n"
    "Modified\t.\t.\treport\todt\t01/02/2026 12:00\t01/02/2026 13:00\t/data\r\n"
    "Permissions\tDocs\t644 To 755\trun\tsh\t01/02/2026 12:00\t01/02/2026 13:00\t/data\r\n";
const Rows kPreciseRows = {"Permissions Docs/run.sh 0", "Modified report.odt 0",
                           "Moved Docs/sea.jpg 0", "Deleted Music/song.mp3 0",
                           "Added Photos/2024/new.png 0"};

// Takes out every CR, not only those before an LF, so a text that needs a lone CR has to add it
// afterwards.
std::string withLf(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// One line per row, "Action path block", which lets a failed check print readable text. An empty
// path leaves two blanks in a row.
std::string shown(const ReportRow& row) {
    return row.field(ReportColumn::Action) + " " + row.path() + " " + std::to_string(row.block);
}

Rows shown(const std::vector<ReportRow>& rows) {
    Rows lines;
    for (const auto& row : rows) {
        lines.push_back(shown(row));
    }
    return lines;
}

// The next page from the end, checked as every page must be: read without an error, from
// the report as it was, and no longer than asked for.
ReportPage olderPage(ReportReader& reader, std::size_t pageRows) {
    ReportPage page = reader.older(pageRows);
    // The text behind << is built only when the check fails, so the error is opened only where
    // there is one.
    EXPECT_TRUE(page.error.ok()) << page.error->describe();
    EXPECT_FALSE(page.restarted);
    EXPECT_LE(page.rows.size(), pageRows);
    return page;
}

// Every row, page by page from the end, as a window scrolled to the bottom reads them.
Rows readAll(ReportReader& reader, std::size_t pageRows) {
    Rows rows;
    while (!reader.reachedStart()) {
        const ReportPage page = olderPage(reader, pageRows);
        // An error or an empty page leaves reachedStart() as it may be, so without this way out
        // the loop could run forever.
        if (!page.error.ok() || page.rows.empty()) {
            // Only a report without rows has a page without rows: the page that holds the
            // first row says that the start is reached.
            EXPECT_TRUE(rows.empty());
            break;
        }
        for (const auto& row : page.rows) {
            rows.push_back(shown(row));
        }
    }
    // Checked after the break as well: a report without rows must also say that its start is
    // reached.
    EXPECT_TRUE(reader.reachedStart());
    return rows;
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// before the next read. Binary mode keeps the CRs and LFs as given.
void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(ReportReader, ReadsEveryShapeOfReportFromItsEndInPages) {
    struct Case {
        const char* what;
        std::string content;
        Rows rows;  // the newest first, "Action path block"
    };
    // With the precise block appended, that block is the last and becomes 0, and the older ones
    // move back by one: "Moved Work/plan.doc 0" turns into -1, "Added Docs/plan.doc -1" into -2.
    // The number is what follows the last blank, as a path may hold blanks too.
    Rows mixed = kPreciseRows;
    for (const auto& row : kByNameRows) {
        mixed.push_back(row.substr(0, row.rfind(' ')) + " " +
                        std::to_string(std::stoi(row.substr(row.rfind(' ') + 1)) - 1));
    }
    // A last line that breaks off inside a field is no row, but one that has its CR and lacks only
    // the LF is. A lone CR at the end makes no row. Bytes that are not UTF-8 come back unchanged,
    // and a line without tabs is all action, hence the two blanks in "odd line  0".
    const std::vector<Case> cases = {
        {"by name", kByName, kByNameRows},
        {"precise", kHeader + kPreciseBlock, kPreciseRows},
        {"mixed", kByName + kPreciseBlock, mixed},
        {"a cut last line", kByName + "Added\t Docs\t\tha", kByNameRows},
        {"a cut CR LF", kByName.substr(0, kByName.size() - 1), kByNameRows},
        {"LF", withLf(kByName), kByNameRows},
        {"no header, and lone CRs", withLf(kByName.substr(kHeader.size())) + "\r", kByNameRows},
        {"a header only", kHeader, {}},
        {"empty", "", {}},
        {"no line end at all", "Added\t Docs", {}},
        {"not UTF-8",
         kHeader + " \r\nAdded\t Caf\xe9\t\tna\xefve\ttxt\t\t\t/d\xff\r\nodd line\r\n",
         {"odd line  0", "Added Caf\xe9/na\xefve.txt 0"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.writeFile("TWReport.txt", c.content);
        // Pages of one row put a page border between any two rows, and pages of 100 take each of
        // these reports at once. A reader remembers how far back it has read, so each size needs a
        // new one.
        for (const std::size_t pageRows : {1U, 2U, 100U}) {
            ReportReader reader(dir / "TWReport.txt");
            EXPECT_EQ(readAll(reader, pageRows), c.rows) << c.what << ", pages of " << pageRows;
        }
    }
}

TEST(ReportReader, PagesOfALongReportJoinUpToTheWholeReport) {
    // Blocks of 1 to 40 rows: pages end anywhere in a block, on its opening line or in the
    // middle of a chunk read.
    std::mt19937 random(7);
    std::string content = kHeader;
    Rows expected;
    int blocks = 0;
    // The row count is looked at only between blocks, so the last block is always finished and the
    // total may pass 20000 by up to 39.
    for (int row = 0; row < 20000; ++blocks) {
        content += " \r\n";
        for (auto rows = random() % 40 + 1; rows > 0; --rows, ++row) {
            const std::string name = "file" + std::to_string(row);
            content += "Added\t Folder" + std::to_string(blocks) + "\t\t" + name +
                       "\ttxt\t01/02/2026 10:00\t01/02/2026 11:00\t/data\r\n";
            expected.push_back("Added Folder" + std::to_string(blocks) + "/" + name + ".txt " +
                               std::to_string(blocks));
        }
    }
    std::reverse(expected.begin(), expected.end());
    // The rows were numbered from the front while the report was built. With three blocks, 0, 1
    // and 2 become -2, -1 and 0.
    for (auto& row : expected) {  // the last block is block 0
        const auto at = row.rfind(' ') + 1;
        row = row.substr(0, at) + std::to_string(std::stoi(row.substr(at)) - (blocks - 1));
    }
    TempDir dir;
    dir.writeFile("TWReport.txt", content);
    ReportReader reader(dir / "TWReport.txt");
    EXPECT_EQ(readAll(reader, 7), expected);
}

TEST(ReportReader, FollowsTheRowsAppendedOnceTheyAreWhole) {
    TempDir dir;
    const std::string path = dir / "TWReport.txt";
    dir.writeFile("TWReport.txt", kByName);
    ReportReader reader(path);
    // This first read fixes the end from which newer() follows and makes the last block 0. It also
    // leaves two rows unread, for the scrolling back at the end.
    ASSERT_EQ(shown(reader.older(1).rows), Rows{"Moved Work/plan.doc 0"});
    EXPECT_TRUE(reader.newer(10).rows.empty());

    append(path, " \r\nAdded\t Docs\t\tone\ttxt\t\t\t/data\r\nAdded\t Docs\t\ttw");
    // The second row has no line end yet and must be held back. The new block counts up from the 0
    // of the first read, so rows already shown keep their numbers.
    EXPECT_EQ(shown(reader.newer(10).rows), Rows{"Added Docs/one.txt 1"});
    append(path, "o\ttxt\t\t\t/data\r");  // the writer is between the CR and the LF
    // The CR is enough to make the row whole. The LF that arrives with the next append belongs to
    // this row and must become neither an empty row nor a row read twice.
    EXPECT_EQ(shown(reader.newer(10).rows), Rows{"Added Docs/two.txt 1"});
    append(path, "\n \r\nDeleted\t\t Docs\tone\ttxt\t\t\t/data\r\n");
    const ReportPage page = reader.newer(10);
    EXPECT_FALSE(page.restarted);
    EXPECT_EQ(shown(page.rows), Rows{"Deleted Docs/one.txt 2"});
    // Scrolling back still goes on where it was.
    EXPECT_EQ(shown(reader.older(10).rows),
              (Rows{"Added Docs/plan.doc -1", "Deleted Docs/notes.txt -1"}));
    EXPECT_TRUE(reader.reachedStart());
}

TEST(ReportReader, AReportThatIsNoLongerTheOneReadIsReadAgainFromItsNewEnd) {
    // Without its line end, so that one case below can make the last field longer.
    const std::string row = "Added\t Docs\t\tnew\ttxt\t\t\t/data";
    const std::string fresh = kHeader + " \r\n" + row + "\r\n";
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        bool whenScrollingBack;  // noticed by older() too, not only by newer()
    };
    const std::vector<Case> cases = {
        {"truncated and written again",
         [&](const TempDir& dir) {
             // A failed ASSERT in here leaves only the lambda, and the case goes on to its checks.
             ASSERT_EQ(::truncate((dir / "TWReport.txt").c_str(), 0), 0);
             append(dir / "TWReport.txt", fresh);
         },
         true},
        {"written over in place, longer than it was",
         [&](const TempDir& dir) {
             // The 600 extra bytes go into the last field, which the shown path leaves out. They
             // make the file longer than before, so its size alone would look like plain growth.
             dir.writeFile("TWReport.txt", kHeader + " \r\n" + row + std::string(600, 'x') +
                                               "\r\n" + " \r\n" + row + "\r\n");
         },
         true},
        {"rotated away, with a longer file in its place",
         [&](const TempDir& dir) {
             std::filesystem::rename(dir / "TWReport.txt", dir / "TWReport.txt.1");
             // The new file begins with the very bytes already read and is longer, so neither
             // content nor size gives the change away: the reader has to see that it is another
             // file.
             dir.writeFile("TWReport.txt", kByName + fresh.substr(kHeader.size()));
         },
         true},
        {"grown by more than is followed",
         [&](const TempDir& dir) {
             std::string many;
             // 9U << 20 is 9437184 bytes, more than the reader follows in one go. Rows added at
             // the end do not move the older ones, so scrolling back has nothing to notice and
             // this case is left out there.
             while (many.size() < (9U << 20)) {
                 many += "Deleted\t\t Docs\told\ttxt\t\t\t/data\r\n";
             }
             append(dir / "TWReport.txt", many + fresh.substr(kHeader.size()));
         },
         false},
    };
    for (const auto& c : cases) {
        for (const bool following : {true, false}) {
            if (!following && !c.whenScrollingBack) {
                continue;
            }
            // A new folder for each run, because the changes leave files behind, such as the one
            // rotated away.
            const TempDir dir;
            dir.writeFile("TWReport.txt", kByName);
            ReportReader reader(dir / "TWReport.txt");
            // Two of the three rows are read, so older() still has one to give. A reader that
            // missed the change would return the Deleted row here.
            ASSERT_EQ(reader.older(2).rows.size(), 2U);
            c.change(dir);
            const ReportPage page = following ? reader.newer(1) : reader.older(1);
            const std::string how =
                std::string(c.what) + (following ? ", following" : ", scrolling back");
            EXPECT_TRUE(page.error.ok()) << how;
            EXPECT_TRUE(page.restarted) << how;
            // Block 0 shows that the counting began anew. The same row taken as a mere addition to
            // the report would carry a higher number.
            EXPECT_EQ(shown(page.rows), Rows{"Added Docs/new.txt 0"}) << how;
        }
    }
}

TEST(ReportReader, AReportThatCannotBeReadIsAnErrorUntilItCanBe) {
    TempDir dir;
    // The file does not exist yet. Building the reader is no failure; the error comes with the
    // first page asked for.
    ReportReader reader(dir / "TWReport.txt");
    ReportPage page = reader.older(10);
    ASSERT_FALSE(page.error.ok());
    EXPECT_EQ(page.error->errorNumber, ENOENT);

    ASSERT_EQ(::symlink("elsewhere.txt", (dir / "TWReport.txt").c_str()), 0);
    // The target is a good report in the same folder, so the read can fail only because the reader
    // refuses the link.
    dir.writeFile("elsewhere.txt", kByName);
    page = reader.newer(10);
    ASSERT_FALSE(page.error.ok());
    EXPECT_EQ(page.error->errorNumber, ELOOP) << "a report is never read through a link";

    // Removes the link itself and leaves its target alone.
    std::filesystem::remove(dir / "TWReport.txt");
    dir.writeFile("TWReport.txt", kByName);
    // The same reader recovers without being rebuilt. It has no earlier position to follow from,
    // so newer() gives the newest rows and marks the page as restarted.
    page = reader.newer(2);
    EXPECT_TRUE(page.error.ok());
    EXPECT_TRUE(page.restarted);
    EXPECT_EQ(shown(page.rows), (Rows{"Moved Work/plan.doc 0", "Added Docs/plan.doc -1"}));
}

TEST(ReportRow, ShowsBothShapesAlike) {
    struct Case {
        const char* line;
        const char* path;
        const char* dirTo;  // as shown, without the blank that opens a folder by name
        const char* dirFrom;
        bool byName;
    };
    // The leading blank alone tells the two shapes apart, and only one is taken off: "  two
    // blanks" keeps its second. A dot joins name and extension only where there is an extension,
    // so "profile" as a bare extension gives ".profile" and "Makefile" gets no dot. With neither,
    // the path is the folder.
    const Case cases[] = {
        {"Added\t Docs\t\tnotes\ttxt", "Docs/notes.txt", "Docs", "", true},
        {"Deleted\t\t Docs\tnotes\ttxt", "Docs/notes.txt", "", "Docs", true},
        {"Copied\t Music\t Docs\tnotes\ttxt", "Music/notes.txt", "Music", "Docs", true},
        {"Added\t  two blanks\t\ta\tb", " two blanks/a.b", " two blanks", "", true},
        {"Added\tDocs/2024\t\tnotes\ttxt", "Docs/2024/notes.txt", "Docs/2024", "", false},
        {"Deleted\t\t.\ttop\ttxt", "top.txt", "", ".", false},
        {"Moved\tDocs\tOld/was.txt\tnow\ttxt", "Docs/now.txt", "Docs", "Old/was.txt", false},
        {"Added\t.\t\t\tprofile", ".profile", ".", "", false},
        {"Added\tbin\t\tMakefile\t", "bin/Makefile", "bin", "", false},
        {"Added\t Docs\t\t\t", "Docs", "Docs", "", true},
    };
    for (const auto& c : cases) {
        const ReportRow row = makeReportRow(c.line, 0, 0);
        EXPECT_EQ(row.path(), c.path) << c.line;
        EXPECT_EQ(row.folder(ReportColumn::DirTo), c.dirTo) << c.line;
        EXPECT_EQ(row.folder(ReportColumn::DirFrom), c.dirFrom) << c.line;
        EXPECT_EQ(row.byName(), c.byName) << c.line;
    }
    // Nine pieces for eight columns: splitting stops at the last column, so the tab inside the
    // parent path stays part of it.
    const ReportRow tabs = makeReportRow("Added\ta\t\tb\tc\tfrom\tto\t/x\ty", 0, 0);
    EXPECT_EQ(tabs.field(ReportColumn::ParentPath), "/x\ty") << "the last field takes the rest";
    EXPECT_EQ(tabs.field(ReportColumn::PeriodTo), "to");
}

}  // namespace
}  // namespace tw
