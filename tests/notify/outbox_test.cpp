// The outbox file: what it keeps comes back whole at the next start, it is written whole or
// not at all, and never through a link.
#include "notify/outbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/commit.h"
#include "platform/diagnostics.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Builds a whole mail, so that the tests differ only in id and body. The empty line that ends the
// headers is already there, and the body starts right after it. firstTried stays at its default,
// and a mail like that leaves the file in its first format.
KeptMail mail(const std::string& id, std::string body) {
    KeptMail kept;
    kept.id = id;
    kept.from = "treewarden@example.org";
    kept.recipients = {"ann@example.org", "bob@example.org"};
    kept.message = "From: treewarden@example.org\r\nSubject: x\r\n\r\n" + std::move(body);
    return kept;
}

// Each test gets a folder of its own. The fixture holds no Outbox: most tests build several on the
// same folder, and each new one stands for a new start of the program.
class OutboxFile : public testing::Test {
  protected:
    std::string folder() const { return root_.path() + "/"; }
    std::string file() const { return root_ / ".TWMail.outbox"; }
    // symlink_status looks at the link itself, so even a link that leads nowhere counts as a file
    // in this place. A plain exists(file()) would follow it and say that nothing is there.
    bool exists() const { return std::filesystem::exists(std::filesystem::symlink_status(file())); }
    // Names starting with a dot are listed too, so a forgotten temporary file shows up. The order
    // of a directory_iterator is unspecified: a test that expects more than one name has to
    // compare without order.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir root_;
};

TEST_F(OutboxFile, WhatIsKeptComesBackWholeUntilItIsForgotten) {
    // Lines that look like the file's own, an empty line, bytes that are not ASCII.
    const KeptMail first = mail("<1@example.org>",
                                "end\r\n|x\r\nmail <2@example.org>\r\n\r\n"
                                "caf\xC3\xA9\r\n");
    const KeptMail second = mail("<2@example.org>", "Deleted: a.txt From  Docs\r\n");
    {
        // The block ends this outbox before the next one is built, so what comes back afterwards
        // can only come from the file.
        Outbox outbox(folder());
        EXPECT_THAT(outbox.held(), IsEmpty());
        EXPECT_FALSE(exists()) << "an empty outbox leaves no file";
        ASSERT_TRUE(outbox.keep(first).ok());
        ASSERT_TRUE(outbox.keep(second).ok());
        EXPECT_TRUE(outbox.holds("<1@example.org>"));
    }
    EXPECT_THAT(leftovers(), ElementsAre(".TWMail.outbox")) << "a temporary file was left";

    Outbox next(folder());
    const std::vector<KeptMail> kept = next.held();
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].id, first.id);
    EXPECT_EQ(kept[0].from, first.from);
    EXPECT_EQ(kept[0].recipients, first.recipients);
    EXPECT_EQ(kept[0].message, first.message);
    EXPECT_EQ(kept[1].message, second.message);

    ASSERT_TRUE(next.forget("<1@example.org>").ok());
    // A fresh outbox reads the disk while next is still alive: forget() must have written the file
    // by the time it returns, not when the object goes.
    ASSERT_EQ(Outbox(folder()).held().size(), 1U);
    ASSERT_TRUE(next.forget("<2@example.org>").ok());
    EXPECT_FALSE(exists()) << "the last mail forgotten removes the file";
}

TEST_F(OutboxFile, AMailThatIsNotWholeIsDroppedAndSaid) {
    // Three mails: <1@x> is whole, <3@x> has its end line but a tried line that is no number, and
    // <2@x> breaks off before its end line. One is kept, and the other two are counted in a single
    // problem line.
    root_.writeFile(".TWMail.outbox",
                    "Treewarden outbox 2\nmail <1@x>\nfrom a@x\nto b@x\n|Subject: s\n|\n|body\n"
                    "end\nmail <3@x>\nfrom a@x\ntried soon\nto b@x\n|Subject: s\nend\n"
                    "mail <2@x>\nfrom a@x\nto b@x\n|Subject: cut");
    const ProblemCapture problems;
    const std::vector<KeptMail> kept = Outbox(folder()).held();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].id, "<1@x>");
    // The bar is taken off each line, and the lines are joined with CR LF although this file has
    // bare LFs: "|Subject: s", "|" and "|body" become the header, the empty line and the body.
    EXPECT_EQ(kept[0].message, "Subject: s\r\n\r\nbody\r\n");
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("held 2 mails that were not whole")));
}

// The time of a first try comes back at the next start. The file keeps the first format,
// which the versions that never try again read, until a mail holds such a time.
TEST_F(OutboxFile, AFirstTryComesBackAndOnlyThenTheFileTakesTheSecondFormat) {
    Outbox outbox(folder());
    ASSERT_TRUE(outbox.keep(mail("<1@x>", "a\r\n")).ok());
    EXPECT_TRUE(root_.readFile(".TWMail.outbox").starts_with("Treewarden outbox 1\r\n"));

    // The id is that of the mail already kept, so update() has something to replace. One recipient
    // fewer shows that the list is written anew as well.
    KeptMail tried = mail("<1@x>", "a\r\n");
    tried.recipients = {"bob@example.org"};
    // A whole number of seconds, so that the line in the file can be matched exactly and the time
    // read back equals the one given.
    tried.firstTried = std::chrono::system_clock::time_point(std::chrono::seconds(1766052000));
    ASSERT_TRUE(outbox.update(tried).ok());
    const std::string file = root_.readFile(".TWMail.outbox");
    EXPECT_TRUE(file.starts_with("Treewarden outbox 2\r\n")) << file;
    // The line ends on both sides belong to the match: the time stands on a line of its own, with
    // nothing behind the number.
    EXPECT_THAT(file, HasSubstr("\r\ntried 1766052000\r\n"));

    const std::vector<KeptMail> kept = Outbox(folder()).held();
    ASSERT_EQ(kept.size(), 1U) << "updated in place";
    EXPECT_THAT(kept[0].recipients, ElementsAre("bob@example.org"));
    EXPECT_EQ(kept[0].firstTried, tried.firstTried);
}

TEST_F(OutboxFile, AMailKeptBeforeTheFirstLookKeepsWhatAnEarlierRunLeft) {
    ASSERT_TRUE(Outbox(folder()).keep(mail("<1@x>", "earlier\r\n")).ok());
    Outbox next(folder());
    // Nothing asked next for its mails before this, so keep() itself has to take in what the file
    // holds. As the file is written whole, it would otherwise lose <1@x>.
    ASSERT_TRUE(next.keep(mail("<2@x>", "now\r\n")).ok());
    const std::vector<KeptMail> kept = Outbox(folder()).held();
    ASSERT_EQ(kept.size(), 2U) << "the earlier run's mail was written over";
    EXPECT_EQ(kept[0].id, "<1@x>");
    EXPECT_EQ(kept[1].id, "<2@x>");
}

// The mail of a cycle goes with the cycle's commit: due once the commit is finished, gone with
// one that is dropped, and kept once even when an end came between its taking in and the
// removal of the due file.
TEST_F(OutboxFile, AMailKeptWithACommitIsDueOnlyOnceTheCommitIsFinished) {
    Outbox outbox(folder());
    ASSERT_TRUE(outbox.keep(mail("<0@x>", "kept before\r\n")).ok());
    {
        // This commit leaves the block without finish(), which is what drops it.
        Commit dropped(folder());
        ASSERT_TRUE(outbox.keepWith(mail("<1@x>", "dropped\r\n"), dropped).ok());
    }
    EXPECT_THAT(leftovers(), testing::UnorderedElementsAre(".TWMail.outbox"));
    EXPECT_EQ(outbox.held().size(), 1U) << "the mail of a dropped commit came";

    Commit finished(folder());
    ASSERT_TRUE(outbox.keepWith(mail("<2@x>", "finished\r\n"), finished).ok());
    // Asked of the same object that took the mail: it must not count it from memory before the
    // commit is finished.
    EXPECT_EQ(outbox.held().size(), 1U) << "due before its commit was finished";
    ASSERT_TRUE(finished.finish().ok());
    // The bytes are saved here because the next start takes the mail in and removes the due file.
    const std::string due = root_.readFile(".TWMail.due");
    const std::vector<KeptMail> kept = Outbox(folder()).held();  // a start after a crash
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[1].id, "<2@x>");
    EXPECT_EQ(kept[1].message, mail("<2@x>", "finished\r\n").message);
    EXPECT_FALSE(std::filesystem::exists(root_ / ".TWMail.due")) << "taken in, then removed";

    root_.writeFile(".TWMail.due", due);  // as an end between the two would leave it
    // The id <2@x> is in the outbox already, so the due file put back adds nothing: two mails, not
    // three.
    EXPECT_EQ(Outbox(folder()).held().size(), 2U) << "the due mail twice";
}

TEST_F(OutboxFile, AFileOfAnotherKindIsLeftAsItIs) {
    root_.writeFile(".TWMail.outbox", "some notes\n");
    const ProblemCapture problems;
    EXPECT_THAT(Outbox(folder()).held(), IsEmpty());
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("not one this program wrote")));
    // Reading neither rewrites nor removes a file with a foreign first line, so somebody's notes
    // survive byte for byte.
    EXPECT_EQ(root_.readFile(".TWMail.outbox"), "some notes\n");
}

TEST_F(OutboxFile, ALinkInItsPlaceIsNeitherReadNorWrittenThrough) {
    // The target is a well-formed outbox with a mail in it. If the link were followed, held()
    // would return <1@x> instead of nothing.
    root_.writeFile("elsewhere", "Treewarden outbox 1\nmail <1@x>\nfrom a@x\nto b@x\n|s\nend\n");
    ASSERT_EQ(::symlink((root_ / "elsewhere").c_str(), file().c_str()), 0);
    const ProblemCapture problems;
    Outbox outbox(folder());
    EXPECT_THAT(outbox.held(), IsEmpty());
    EXPECT_THAT(problems.lines(), ElementsAre(HasSubstr("cannot read the outbox")));
    // The failed read does not block later mail: keep() succeeds and puts a real file where the
    // link was. The two checks below belong together, the target unchanged and the link gone.
    ASSERT_TRUE(outbox.keep(mail("<9@x>", "b\r\n")).ok());
    EXPECT_EQ(root_.readFile("elsewhere"),
              "Treewarden outbox 1\nmail <1@x>\nfrom a@x\nto b@x\n|s\nend\n");
    EXPECT_FALSE(std::filesystem::is_symlink(file())) << "the link was written through";
}

}  // namespace
}  // namespace tw
