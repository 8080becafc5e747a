// Committing a cycle's writes exactly once: the record, and what the next start makes of a
// commit that a crash cut short at each of its steps. The crashes are real: a child process
// takes the steps up to a point and ends there with _exit, leaving its files as a kill would.
#include "platform/commit.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/diagnostics.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

WrittenContent contentOf(std::string_view text) {
    Crc32 checksum;
    checksum.add(text);
    return {text.size(), checksum.value()};
}

TEST(Crc32, IsTheCrc32OfZlib) {
    EXPECT_EQ(contentOf("123456789").checksum, 0xCBF43926U);
    EXPECT_EQ(contentOf("").checksum, 0U);
    // Fed in pieces of every size, the same.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    for (std::size_t piece = 1; piece < text.size(); ++piece) {
        Crc32 checksum;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            checksum.add(std::string_view(text).substr(at, piece));
        }
        EXPECT_EQ(checksum.value(), 0x414FA339U) << piece;
    }
}

// The checksum one bit at a time, as the polynomial defines it.
std::uint32_t bitByBit(std::string_view text) {
    std::uint32_t crc = ~std::uint32_t{0};
    for (const char byte : text) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1U) != 0 ? 0xEDB88320U : 0U);
        }
    }
    return ~crc;
}

TEST(Crc32, LongTextsInAnyPiecesAreCheckedAsBitByBit) {
    std::string text;
    std::uint32_t seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245U + 12345U;
        text += static_cast<char>(seed >> 24);
    }
    // Every length around the sizes the fast path works in (16 and 64 bytes), at every
    // alignment, whole and cut in two.
    for (std::size_t size = 0; size <= 300; ++size) {
        for (std::size_t start = 0; start < 16; ++start) {
            const std::string_view piece = std::string_view(text).substr(start, size);
            EXPECT_EQ(contentOf(piece).checksum, bitByBit(piece)) << size << " from " << start;
        }
        Crc32 inTwo;
        inTwo.add(std::string_view(text).substr(0, size / 3));
        inTwo.add(std::string_view(text).substr(size / 3, size - size / 3));
        EXPECT_EQ(inTwo.value(), bitByBit(std::string_view(text).substr(0, size))) << size;
    }
    EXPECT_EQ(contentOf(text).checksum, bitByBit(text));
}

// Where the child stops, as a kill -9 would stop it.
enum class Crash {
    AfterStaging,      // the new files written to their temporary names, no record yet
    AfterRecord,       // the record written, the block not yet appended
    InsideTheBlock,    // half the block appended
    AfterTheBlock,     // all of it appended, nothing in place
    AfterFirstRename,  // the new snapshot in place, the other file not yet
    AfterAllRenames,   // everything in place, the record not marked done
    Never,             // the commit finished
};

const std::string kOldReport = "header\n";
const std::string kHeld = " \nheld row\n";
const std::string kBlock = kHeld + " \nnew row\n";  // the held block goes out with the new one

// The report before the commit, and the block appended to it.
struct Report {
    std::string old;
    std::string block;
};
const std::vector<Report> kReports = {
    {kOldReport, kBlock},
    // Emptied by log rotation: the header goes out with the block, from offset 0 of a file
    // that the commit did not make.
    {"", kOldReport + kBlock},
};

void commitUntil(const std::string& folder, const Report& report, Crash crash) {
    Commit commit(folder);
    AtomicFileWriter& snapshot = commit.replace("snapshot.txt");
    snapshot.write("new snapshot\n");
    AtomicFileWriter& companion = commit.replace(".companion");
    companion.write("new companion\n");
    commit.remove(".held");
    commit.sync();
    if (crash == Crash::AfterStaging) {
        ::_exit(0);
    }
    if (!commit.beginAppend("report.txt", report.old.size(), contentOf(report.block), false).ok()) {
        ::_exit(3);
    }
    if (crash == Crash::AfterRecord) {
        ::_exit(0);
    }
    const int file = ::open((folder + "report.txt").c_str(), O_WRONLY | O_APPEND);
    const std::size_t whole = report.block.size();
    const std::size_t half = crash == Crash::InsideTheBlock ? whole / 2 : whole;
    if (::write(file, report.block.data(), half) != static_cast<ssize_t>(half)) {
        ::_exit(4);
    }
    if (crash == Crash::InsideTheBlock || crash == Crash::AfterTheBlock) {
        ::_exit(0);
    }
    if (crash == Crash::Never) {
        ::_exit(commit.finish().ok() ? 0 : 5);
    }
    std::rename(snapshot.temporaryPath().c_str(), (folder + "snapshot.txt").c_str());
    if (crash == Crash::AfterAllRenames) {
        std::rename(companion.temporaryPath().c_str(), (folder + ".companion").c_str());
        ::unlink((folder + ".held").c_str());
    }
    ::_exit(0);
}

std::vector<std::string> namesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every case with every report.
template <typename Case>
std::vector<std::pair<Report, Case>> casesOf(const std::vector<Case>& cases) {
    std::vector<std::pair<Report, Case>> all;
    for (const Report& report : kReports) {
        for (const Case& c : cases) {
            all.emplace_back(report, c);
        }
    }
    return all;
}

TEST(Commit, CrashAtAnyStepLeavesTheCommitWholeOrNotAtAll) {
    struct Case {
        Crash crash;
        bool finished;     // the next start finds the commit done (or finishes it)
        const char* said;  // what the start says of it; "" for nothing
    };
    const std::vector<Case> cases = {
        {Crash::AfterStaging, false, ""},
        {Crash::AfterRecord, false, "dropped the writes of a cycle that was cut short"},
        {Crash::InsideTheBlock, false, "dropped the writes of a cycle that was cut short"},
        {Crash::AfterTheBlock, true, "finished the writes of a cycle that was cut short"},
        {Crash::AfterFirstRename, true, "finished the writes of a cycle that was cut short"},
        {Crash::AfterAllRenames, true, "finished the writes of a cycle that was cut short"},
        {Crash::Never, true, ""},
    };
    for (const auto& [report, c] : casesOf(cases)) {
        const auto what = "crash " + std::to_string(static_cast<int>(c.crash)) +
                          (report.old.empty() ? " into an emptied report" : "");
        TempDir dir;
        const std::string folder = dir.path() + "/";
        dir.writeFile("report.txt", report.old);
        dir.writeFile("snapshot.txt", "old snapshot\n");
        dir.writeFile(".held", kHeld);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const ProblemCapture quiet;
            commitUntil(folder, report, c.crash);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;

        std::vector<std::string> said;
        {
            const ProblemCapture problems;
            recoverCommit(folder);  // what every start does first
            said = problems.lines();
            const ProblemCapture again;
            recoverCommit(folder);
            EXPECT_THAT(again.lines(), IsEmpty()) << what << ": settled once";
        }
        if (*c.said == '\0') {
            EXPECT_THAT(said, IsEmpty()) << what;
        } else {
            EXPECT_THAT(said, ElementsAre(HasSubstr(c.said))) << what;
        }
        if (c.finished) {
            EXPECT_EQ(dir.readFile("report.txt"), report.old + report.block) << what;
            EXPECT_EQ(dir.readFile("snapshot.txt"), "new snapshot\n") << what;
            EXPECT_EQ(dir.readFile(".companion"), "new companion\n") << what;
            EXPECT_FALSE(std::filesystem::exists(dir / ".held")) << what;
            EXPECT_EQ(committedFacts(folder, "snapshot.txt"), contentOf("new snapshot\n")) << what;
            EXPECT_THAT(namesIn(dir),
                        ElementsAre(".TWCommit", ".companion", "report.txt", "snapshot.txt"))
                << what;
        } else {
            EXPECT_EQ(dir.readFile("report.txt"), report.old) << what;
            EXPECT_EQ(dir.readFile("snapshot.txt"), "old snapshot\n") << what;
            EXPECT_EQ(dir.readFile(".held"), kHeld) << what;
            EXPECT_FALSE(std::filesystem::exists(dir / ".companion")) << what;
            EXPECT_EQ(committedFacts(folder, "snapshot.txt"), std::nullopt) << what;
        }
        if (c.crash == Crash::AfterRecord || c.crash == Crash::InsideTheBlock) {
            EXPECT_THAT(namesIn(dir),
                        ElementsAre(".TWCommit", ".held", "report.txt", "snapshot.txt"))
                << what << ": no temporary file is left";
        }
    }
}

TEST(Commit, BlockChangedSinceIsNeitherCutNorTakenAsWritten) {
    TempDir dir;
    const std::string folder = dir.path() + "/";
    dir.writeFile("report.txt", kOldReport);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const ProblemCapture quiet;
        commitUntil(folder, kReports[0], Crash::AfterRecord);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Another program appended rows of its own, as long as the block would have been.
    const std::string theirs(kBlock.size(), 'x');
    dir.writeFile("report.txt", kOldReport + theirs);
    const ProblemCapture problems;
    recoverCommit(folder);
    EXPECT_EQ(dir.readFile("report.txt"), kOldReport + theirs);
    EXPECT_EQ(dir.readFile("snapshot.txt"), "");
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("report.txt was changed since")));
}

TEST(Commit, FailureBeforeAnythingIsInPlaceDropsAllOfIt) {
    TempDir dir;
    const std::string folder = dir.path() + "/";
    dir.writeFile("report.txt", kOldReport);
    dir.makeFolder("snapshot.txt");  // a rename of a file over a folder fails
    {
        Commit commit(folder);
        commit.replace("snapshot.txt").write("new snapshot\n");
        ASSERT_TRUE(
            commit.beginAppend("report.txt", kOldReport.size(), contentOf(kBlock), false).ok());
        dir.writeFile("report.txt", kOldReport + kBlock);  // the caller's append
        const IoResult error = commit.finish();
        ASSERT_FALSE(error.ok());
        EXPECT_EQ(error->errorNumber, EISDIR);
    }
    EXPECT_EQ(dir.readFile("report.txt"), kOldReport) << "the block is cut back";
    EXPECT_THAT(namesIn(dir), ElementsAre(".TWCommit", "report.txt", "snapshot.txt"));
    const ProblemCapture problems;
    recoverCommit(folder);
    EXPECT_THAT(problems.lines(), IsEmpty()) << "nothing left to settle";
}

TEST(CommitRecord, ReadsBackWhatItWroteAndNothingCutShort) {
    CommitRecord record;
    record.pending = true;
    record.files["TWFilesSnapshot.txt"] = {1234, 0xDEADBEEF};
    record.files[".TWUnreadableFolders"] = {0, 0};
    record.append = CommitRecord::Append{"TWReport.txt", 99, {17, 0x0000ABCD}, true};
    record.replaced.push_back({"TWFilesSnapshot.txt", ".TWFilesSnapshot.txt.tmp-1-2-3", {5, 6}});
    record.removed.emplace_back(".TWReport.txt.held");
    const std::string text = recordText(record);
    const auto back = parseRecord(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(recordText(*back), text);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_FALSE(parseRecord(text.substr(0, cut))) << "cut at " << cut;
    }
    for (const char* bad :
         {"Treewarden commit record 2\ndone\nend\n", "Treewarden commit record 1\nmaybe\nend\n",
          "Treewarden commit record 1\ndone\nfile x 12 nothex!\nend\n",
          "Treewarden commit record 1\ndone\nwhat ever\nend\n"}) {
        EXPECT_FALSE(parseRecord(bad)) << bad;
    }
}

}  // namespace
}  // namespace tw
