/*
 * Pins down small text helpers with inputs and expected results, and checks that a reported
 * problem goes to the innermost live capture, with the outer one taking over again when the inner
 * is destroyed.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diagnostics.h"

namespace tw {
namespace {

TEST(TrimBlanks, RemovesOnlySpacesAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},           {"   ", ""},      {"  a b  ", "a b"},
        {"\ta\t", "\ta\t"}, {" \tx ", "\tx"}, {"x\n", "x\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimBlanks(c.text), c.trimmed) << '"' << c.text << '"';
    }
}

TEST(SplitAt, KeepsEmptyPieces) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(splitAt("", ';'), Pieces{""});
    EXPECT_EQ(splitAt("a", ';'), Pieces{"a"});
    // Three separators always make four pieces, so the one at the end leaves an empty last piece.
    EXPECT_EQ(splitAt("a;;b;", ';'), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(splitAt("x.txt; Docs;420", ';'), (Pieces{"x.txt", " Docs", "420"}));
}

TEST(ProblemCapture, NestedCapturesKeepTheirOwnLines) {
    const ProblemCapture outer;
    reportProblem("first");
    {
        const ProblemCapture inner;
        reportProblem("second");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"second"});
    }
    reportProblem("third");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"first", "third"}));
}

TEST(PrintableName, EscapesWhatAOneLineMessageCannotShow) {
    EXPECT_EQ(printableName("plain name.txt"), "plain name.txt");
    // The backslash is escaped too; otherwise a name containing the characters \x0A would look
    // like an escaped line feed.
    EXPECT_EQ(printableName("a\nb\tc\\d\xE9"), "a\\x0Ab\\x09c\\x5Cd\\xE9");
}

}  // namespace
}  // namespace tw
