// What a cycle and a mail come to, in the words the user is told.
#include "session/outcome_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

using Result = CycleOutcome::Result;

// Leaves everything but the result at its defaults, so a test sets just the troubles it is about.
CycleOutcome outcomeOf(Result result) {
    CycleOutcome outcome;
    outcome.result = result;
    return outcome;
}

// Keeps the order of the troubles, so that comparing the whole list checks their order and number
// as well as their titles.
std::vector<std::string> titles(const CycleWords& words) {
    std::vector<std::string> all;
    for (const Notice& notice : words.troubles) {
        all.push_back(notice.title);
    }
    return all;
}

TEST(CycleWords, SayWhatEachResultCameTo) {
    struct Case {
        Result result;
        std::size_t changes;
        const char* summary;
        const char* message;
    };
    // One change is singular, twelve are plural. The message is for a cycle with changes alone;
    // the other results leave it empty, and a first baseline reads like a cycle without changes.
    const Case cases[] = {
        {Result::Changes, 1, "1 change", "1 change in /home/me/Data"},
        {Result::Changes, 12, "12 changes", "12 changes in /home/me/Data"},
        {Result::NoChanges, 0, "no changes", ""},
        {Result::BaselineBuilt, 0, "no changes", ""},
        {Result::HeldBack, 0, "nothing reported", ""},
        {Result::Stopped, 0, "", ""},  // nothing to say of a cycle that did not happen
    };
    for (const Case& c : cases) {
        const CycleWords words = cycleWords(outcomeOf(c.result), c.changes, "/home/me/Data", "");
        EXPECT_EQ(words.summary, c.summary) << c.summary;
        EXPECT_EQ(words.changes, c.message) << c.summary;
    }
}

TEST(CycleWords, TellTheChangesFirstThenEachTroubleInTheOrderItCameAbout) {
    CycleOutcome outcome = outcomeOf(Result::Changes);
    outcome.notice = "there is no precise snapshot yet";
    outcome.report.state = ReportOutcome::State::Locked;
    // Needed for the report to count as a trouble: a locked report that holds no block of this
    // cycle is passed over, as a later test shows.
    outcome.report.blocksHeld = 1;
    outcome.snapshotError = IoError{"rename", "/d/TWFilesSnapshot.txt", ENOSPC};
    const CycleWords words = cycleWords(outcome, 2, "/data", "/d/TWReport.txt");
    EXPECT_EQ(words.changes, "2 changes in /data");
    EXPECT_EQ(titles(words), (std::vector<std::string>{"Reported by name this time",
                                                       "The report file was not written",
                                                       "The snapshot was not rewritten"}));
    // Each text is taken word for word from the outcome, so the expected words are asked of the
    // same objects and not written out again.
    EXPECT_EQ(words.troubles[0].text, outcome.notice);
    EXPECT_EQ(words.troubles[1].text, outcome.report.describe("/d/TWReport.txt"));
    EXPECT_EQ(words.troubles[2].text, outcome.snapshotError->describe());
}

TEST(CycleWords, AHeldBackCycleTellsWhyAndNothingElse) {
    // A snapshot that could not be rewritten holds the cycle back; its reason says so once.
    CycleOutcome outcome = outcomeOf(Result::HeldBack);
    outcome.heldBackReason = "cannot rewrite the snapshot: rename: No space left on device";
    // On a cycle with changes this error brings a notice of its own. Here the reason already tells
    // it, so just one trouble may come out.
    outcome.snapshotError = IoError{"rename", "/d/TWFilesSnapshot.txt", ENOSPC};
    const CycleWords words = cycleWords(outcome, 0, "/data", "/d/TWReport.txt");
    ASSERT_EQ(words.troubles.size(), 1U);
    EXPECT_EQ(words.troubles[0].title, "Nothing was reported this time");
    EXPECT_EQ(words.troubles[0].text, outcome.heldBackReason);
}

TEST(CycleWords, AReportThatHoldsNoBlockOfThisCycleIsNoTrouble) {
    CycleOutcome outcome = outcomeOf(Result::NoChanges);
    outcome.report.state = ReportOutcome::State::Locked;  // held blocks of earlier cycles wait
    EXPECT_TRUE(cycleWords(outcome, 0, "/data", "/d/TWReport.txt").troubles.empty());
}

// Every kind but Sent gets the same words from the server, which the last check of the mail test
// looks for in the notice.
MailResult resultOf(MailResult::Kind kind, bool triedBefore = false,
                    std::vector<std::string> tryAgainFor = {}) {
    MailResult result(kind, kind == MailResult::Kind::Sent ? "" : "the server said no");
    result.triedBefore = triedBefore;
    result.tryAgainFor = std::move(tryAgainFor);
    return result;
}

TEST(MailNotice, TellsFailuresOnceAndKeptMailsThatWent) {
    using Kind = MailResult::Kind;
    struct Case {
        const char* what;
        MailResult result;
        bool kept;
        const char* title;  // nullptr: nothing to tell
    };
    // A mail that went is told only if it was kept from before; one that went at the first try
    // passes in silence. A failure that leaves addresses to try again is told the first time, when
    // triedBefore is false, and not on a later try, until GivenUp brings a last notice.
    const Case cases[] = {
        {"sent", resultOf(Kind::Sent), false, nullptr},
        {"cut short at the end", resultOf(Kind::Cancelled), false, nullptr},
        {"refused", resultOf(Kind::ServerRefused), false, "The notification mail was not sent"},
        {"some refused", resultOf(Kind::SomeRefused), false,
         "The notification mail did not reach every recipient"},
        {"not taken yet", resultOf(Kind::ServerNotAnswering, false, {"a@example.org"}), false,
         "The notification mail was not sent"},
        {"not taken again", resultOf(Kind::ServerNotAnswering, true, {"a@example.org"}), true,
         nullptr},
        {"given up", resultOf(Kind::GivenUp, true), true, "The notification mail was not sent"},
        {"kept from the last run", resultOf(Kind::Sent), true, "Notification mail sent"},
        {"taken at last", resultOf(Kind::Sent, true), true, "Notification mail sent"},
    };
    for (const Case& c : cases) {
        const std::optional<Notice> notice = mailNotice(c.result, c.kept);
        // Compares both ways: a notice where none is due fails as surely as a missing one. Rows
        // with nullptr end here, as they have no title to compare.
        ASSERT_EQ(notice.has_value(), c.title != nullptr) << c.what;
        if (notice) {
            EXPECT_EQ(notice->title, c.title) << c.what;
        }
    }
    // Both mails were kept and have now gone; triedBefore alone picks the words. False means that
    // the last run ended before the mail was through, true that the server could not take it then.
    EXPECT_EQ(mailNotice(resultOf(Kind::Sent), true)->text,
              "The notification mail that was not through when Treewarden last ended has been "
              "sent now.");
    EXPECT_EQ(mailNotice(resultOf(Kind::Sent, true), true)->text,
              "The notification mail that the mail server could not take before has been sent "
              "now.");
    EXPECT_EQ(mailNotice(resultOf(Kind::ServerRefused), false)->text, "the server said no");
}

}  // namespace
}  // namespace tw
