/*
 * Checks the three ways text reaches the user: terminalSafe makes control characters visible,
 * writeLines prints lines and tells whether that worked, and ProgressLine shows the counters of a
 * running scan. Temporary files stand in for the output, and as they are not terminals, writeLines
 * leaves their bytes unchanged.
 */
#include "cli/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "cli/progress_line.h"

namespace tw::cli {
namespace {

using namespace std::chrono_literals;

// What was written to a temporary file.
std::string contentOf(std::FILE* file) {
    // Pushes buffered text out before the stream turns from writing to reading; the rewind then
    // makes the reading start at the first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(CliTerminalSafe, ShowsControlCharactersAndKeepsTextAndUtf8) {
    struct Case {
        std::string line;
        std::string shown;
    };
    // C2 80 to C2 9F encode the C1 controls, so C2 9B is escaped while C2 A0, just past them,
    // stays. That literal is split because \x would take the 3 and 1 after it as more hex digits.
    const Case cases[] = {
        {"Added: notes.txt To  Docs", "Added: notes.txt To  Docs"},
        {"Added: a\tb.txt To  Docs", "Added: a\tb.txt To  Docs"},
        {"Added: \x1b]0;owned\x07.txt", "Added: \\x1B]0;owned\\x07.txt"},
        {"Added: del\x7f.txt", "Added: del\\x7F.txt"},
        {"Added: caf\xc3\xa9.txt", "Added: caf\xc3\xa9.txt"},  // é stays
        {"Added: \xc2\x9b"
         "31m.txt",
         "Added: \\xC2\\x9B31m.txt"},                    // C1 CSI
        {"Added: \xc2\xa0.txt", "Added: \xc2\xa0.txt"},  // no-break space stays
        {"ends in \xc2", "ends in \xc2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalSafe(c.line), c.shown);
    }
}

TEST(CliWriteLines, GivesAnythingButATerminalTheBytesAsTheyAre) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writeLines(file, {"Report for Directory: /data", "Added: \x1b[2J.txt To  Docs"}));
    EXPECT_EQ(contentOf(file), "Report for Directory: /data\nAdded: \x1b[2J.txt To  Docs\n");
    std::fclose(file);
}

TEST(CliWriteLines, SayWhenTheReaderHasGone) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    // With the reading end closed, a write raises SIGPIPE, which would end the test program by
    // default. Ignored, it becomes a write error. The old handler returns only after fclose, which
    // may write again.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::FILE* out = ::fdopen(pipeEnds[1], "w");
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(writeLines(out, {"Deleted: a.txt From  Docs"}));
    std::fclose(out);
    std::signal(SIGPIPE, previous);
}

TEST(CliProgressLine, ShowsTheCountersInPlaceAndErasesThemAtTheEnd) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ScanProgress progress;
    progress.entriesFound = 12345;
    progress.foldersVisited = 1;
    {
        // The first time is the delay before anything shows. Giving the times also makes the line
        // appear in a plain file.
        const ProgressLine line(progress, file, {0ms, 5ms});
        std::this_thread::sleep_for(50ms);
    }
    const std::string text = contentOf(file);
    const std::string shown = "\033[Kscanning: 12345 files found, 1 folder visited\r";
    // Only the start is compared, since the line may be drawn repeatedly during the sleep.
    EXPECT_EQ(text.substr(0, shown.size()), shown);
    EXPECT_TRUE(text.ends_with("\r\033[K")) << text;  // nothing is left on the terminal
    std::fclose(file);
}

TEST(CliProgressLine, StaysSilentForAQuickScanAndOffATerminal) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ScanProgress progress;
    { const ProgressLine quick(progress, file, {10s, 5ms}); }
    {
        const ProgressLine notATerminal(progress, file);
        std::this_thread::sleep_for(700ms);  // longer than the delay of a terminal
    }
    EXPECT_EQ(contentOf(file), "");
    std::fclose(file);
}

}  // namespace
}  // namespace tw::cli
