// Reading a file's lines from an offset back to its start, as the newest rows of a long
// report are read: the same lines as reading forward, across every chunk edge.
#include "platform/backward_line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/line_reader.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::TempDir;

struct Line {
    std::string text;
    std::uint64_t offset;
    friend bool operator==(const Line&, const Line&) = default;
};

std::vector<Line> backwardFrom(const std::string& path, std::uint64_t end) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    BackwardLineReader reader(file.get(), end, path);
    std::vector<Line> lines;
    std::string_view text;
    std::uint64_t offset = 0;
    while (reader.previous(text, offset)) {
        lines.push_back({std::string(text), offset});
    }
    EXPECT_TRUE(reader.error().ok());
    EXPECT_EQ(reader.position(), lines.empty() ? reader.position() : lines.back().offset);
    return lines;
}

// What LineReader reads forward, empty lines left out, the last one first.
std::vector<Line> forwardReversed(const std::string& content, const std::string& path) {
    LineReader reader(path);
    std::vector<Line> lines;
    std::string_view text;
    while (reader.next(text)) {
        if (!text.empty()) {
            lines.push_back({std::string(text), 0});
        }
    }
    // Where each begins, found in the content after the line before it.
    std::size_t at = 0;
    for (auto& line : lines) {
        at = content.find(line.text, at);
        line.offset = at;
        at += line.text.size();
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

TEST(BackwardLineReader, GivesTheLinesReadForwardLastFirst) {
    // Lines of every length up to several chunks, with CR LF, LF and lone CR ends and empty
    // lines between them, so that line ends fall on every side of a chunk's edge.
    std::mt19937 random(25);
    const char* const ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\n"};
    std::string content;
    int number = 0;
    while (content.size() < (3U << 20)) {
        const std::size_t length = random() % 5 == 0 ? random() % 300000 : random() % 90;
        std::string text = "line " + std::to_string(number++) + " ";
        text.append(length, static_cast<char>('a' + number % 26));
        content += text + ends[random() % 5];
    }
    TempDir dir;
    dir.writeFile("lines.txt", content);
    EXPECT_EQ(backwardFrom(dir / "lines.txt", content.size()),
              forwardReversed(content, dir / "lines.txt"));
}

TEST(BackwardLineReader, CrLfAcrossAChunkEdgeIsOneLineEnd) {
    // The first chunk read is the last 64 KiB: its edge falls before, inside and after the
    // CR LF that ends "first".
    TempDir dir;
    for (std::size_t shift = 0; shift < 4; ++shift) {
        const std::string last(65536 - 5 + shift, 'z');
        const std::string content = "first\r\n" + last + "\r\n";
        dir.writeFile("edge.txt", content);
        const auto lines = backwardFrom(dir / "edge.txt", content.size());
        ASSERT_EQ(lines.size(), 2U) << shift;
        EXPECT_EQ(lines[0].text.size(), last.size()) << shift;
        EXPECT_EQ(lines[1], (Line{"first", 0})) << shift;
    }
}

TEST(BackwardLineReader, StartsWhereItIsToldAndStopsAtTheStart) {
    TempDir dir;
    dir.writeFile("lines.txt", "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(backwardFrom(dir / "lines.txt", 10), (std::vector<Line>{{"two", 5}, {"one", 0}}));
    EXPECT_TRUE(backwardFrom(dir / "lines.txt", 0).empty());
    dir.writeFile("ends.txt", "\r\n\n\r");
    EXPECT_TRUE(backwardFrom(dir / "ends.txt", 4).empty());
}

TEST(BackwardLineReader, AFileCutShortWhileItIsReadIsAnError) {
    TempDir dir;
    dir.writeFile("lines.txt", std::string(200000, 'x') + "\r\nlast\r\n");
    const FileDescriptor file(::open((dir / "lines.txt").c_str(), O_RDONLY | O_CLOEXEC));
    BackwardLineReader reader(file.get(), 200008, dir / "lines.txt");
    std::string_view text;
    std::uint64_t offset = 0;
    ASSERT_TRUE(reader.previous(text, offset));
    EXPECT_EQ(text, "last");
    ASSERT_EQ(::truncate((dir / "lines.txt").c_str(), 100), 0);
    EXPECT_FALSE(reader.previous(text, offset));
    ASSERT_FALSE(reader.error().ok());
    EXPECT_NE(reader.error()->describe().find("shorter"), std::string::npos);
}

}  // namespace
}  // namespace tw
