// The notification mail as text: recipients, the checks that keep settings out of the
// headers, and the message itself.
#include "notify/mail_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "support/manual_clock.h"
#include "support/time_zone.h"

namespace tw {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::MatchesRegex;

using test::TimeZone;

// Blanks around a piece go, and a piece that is empty after trimming is dropped, so " ; ; " gives
// no recipients at all. The delimiter may be longer than one character, as ", " shows, and an
// empty delimiter leaves the text whole as a single recipient.
TEST(Recipients, AreSplitTrimmedAndEmptyPiecesDropped) {
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a@example.org", ";", {"a@example.org"}},
        {" a@example.org ; b@example.org ", ";", {"a@example.org", "b@example.org"}},
        {"a@example.org;;b@example.org;", ";", {"a@example.org", "b@example.org"}},
        {"   ", ";", {}},
        {" ; ; ", ";", {}},
        {"", ";", {}},
        {"a@example.org, b@example.org", ", ", {"a@example.org", "b@example.org"}},
        {"a@example.org;b@example.org", "", {"a@example.org;b@example.org"}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(splitRecipients(c.text, c.delimiter), ElementsAreArray(c.expected))
            << "\"" << c.text << "\"";
    }
}

TEST(Addresses, LineBreaksAndOtherSyntaxAreRejectedWithAReason) {
    struct Case {
        const char* address;
        const char* problem;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"a@example.org", nullptr},
        {"<a@example.org>", nullptr},
        {"root", nullptr},
        {"a@example.org\r\nBcc: eve@example.org", "holds a line break"},
        {"a@example.org\nBcc: eve@example.org", "holds a line break"},
        {"a@example.org\x01", "holds a control character"},
        {"first last@example.org", "holds a blank"},
        {"a@example.org,b@example.org", "holds a comma; separate addresses with \";\""},
        {"Ann <a@example.org>", "is not a plain address"},
        {"a@example.org> NOTIFY=NEVER", "is not a plain address"},
        {"", "address is empty"},
        {"<>", "address is empty"},
    };
    for (const auto& c : cases) {
        const auto problem = addressProblem(c.address, "recipient");
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem) << c.address << ": " << problem.value_or("");
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
            // undefined when it is empty. A failure here ends the test, and the remaining cases do
            // not run.
            ASSERT_TRUE(problem) << c.address;
            EXPECT_THAT(*problem, HasSubstr(c.problem)) << c.address;
        }
    }
    // One pair of angle brackets around the address is accepted by the check above and taken off
    // here.
    EXPECT_EQ(envelopeAddress("<a@example.org>"), "a@example.org");
    // The reason quotes the bad address with CR and LF written as \x0D and \x0A, so the error text
    // itself stays on one line.
    EXPECT_THAT(addressProblem("x@y\r\nz", "sender").value_or(""),
                HasSubstr("the sender \"x@y\\x0D\\x0Az\""));
}

// A tab is the control character that a header value may hold; CR, LF and 0x7F are refused.
TEST(HeaderValues, LineBreaksAreRejected) {
    EXPECT_FALSE(headerValueProblem("Treewarden Notification", "subject"));
    EXPECT_FALSE(headerValueProblem("with\ttab", "subject"));
    EXPECT_THAT(headerValueProblem("Hi\r\nBcc: eve@example.org", "subject").value_or(""),
                HasSubstr("the subject holds a line break"));
    EXPECT_THAT(headerValueProblem("Hi\x7F", "subject").value_or(""),
                HasSubstr("control character"));
}

class Message : public testing::Test {
  protected:
    // Must stay declared above when_: members are initialised in declaration order, so UTC0 is
    // already in force when localTime is called.
    TimeZone zone_{"UTC0"};
    std::chrono::system_clock::time_point when_ = test::localTime(2006, 2, 1, 10, 5, 9);
};

// The brackets of the second recipient are gone in the To header, while the two blanks in "From
// Docs" survive. The body already ends in CR LF, and no second line end is added.
TEST_F(Message, HasTheHeadersInOrderThenTheBody) {
    const std::string text =
        formatMessage({"treewarden@example.org",
                       {"a@example.org", "<b@example.org>"},
                       "Treewarden Notification",
                       "Report for Directory: /data\r\nDeleted: notes.txt From  Docs\r\n"},
                      when_, "<1.2@example.org>");
    EXPECT_EQ(text,
              "From: treewarden@example.org\r\n"
              "To: a@example.org, b@example.org\r\n"
              "Subject: Treewarden Notification\r\n"
              "Date: Wed, 01 Feb 2006 10:05:09 +0000\r\n"
              "Message-ID: <1.2@example.org>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "\r\n"
              "Report for Directory: /data\r\n"
              "Deleted: notes.txt From  Docs\r\n");
}

// A lone LF, a lone CR, a CR LF pair and a missing final line end each become exactly one CR LF.
// The pair must count as one break, or an empty line would appear before "four".
TEST_F(Message, EveryLineEndsInCrLf) {
    const std::string text = formatMessage(
        {"t@example.org", {"a@example.org"}, "S", "one\ntwo\rthree\r\nfour"}, when_, "<x@y>");
    EXPECT_THAT(text, testing::EndsWith("\r\n\r\none\r\ntwo\r\nthree\r\nfour\r\n"));
}

TEST_F(Message, LongRecipientListsAreFolded) {
    std::vector<std::string> recipients;
    recipients.reserve(12);
    for (int i = 0; i < 12; ++i) {
        // Each address has 21 or 22 characters, so twelve of them with their separators come to
        // about 280, far too many for one header line.
        recipients.push_back("someone-" + std::to_string(i) + "@example.org");
    }
    const std::string text =
        formatMessage({"t@example.org", recipients, "S", "x\r\n"}, when_, "<x@y>");
    // The cut falls before the blank line, so the last header line has no CR left, while the
    // others still end in one after the split at LF. That is why the CR is removed only where it
    // is present.
    const std::string headers = text.substr(0, text.find("\r\n\r\n"));
    std::string unfolded;
    for (const auto line : splitAt(headers, '\n')) {
        // 78 characters and the CR that the split leaves behind.
        EXPECT_LE(line.size(), 79U) << line;
        unfolded += std::string(line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0)));
    }
    // Unfolding takes away only the line ends, so the blank that starts a continuation line must
    // serve as the one blank before the next address. A fold that added a second blank, or lost
    // the comma, would not match.
    std::string expected = "To:";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        expected += " " + recipients[i] + (i + 1 < recipients.size() ? "," : "");
    }
    EXPECT_THAT(unfolded, HasSubstr(expected));
}

TEST_F(Message, ALineTooLongForSmtpGoesQuotedPrintable) {
    // With its label this makes a line of 1235 bytes, above the 998 that SMTP allows before CR LF.
    // The tail adds two bytes beyond ASCII and a literal "=", both of which need escaping in
    // quoted-printable.
    const std::string path = "/data/" + std::string(1200, 'x') + "/caf\xC3\xA9=";
    const std::string text = formatMessage(
        {"t@example.org", {"a@example.org"}, "S", "Report for Directory: " + path + "\r\n"}, when_,
        "<x@y>");
    EXPECT_THAT(text, HasSubstr("Content-Transfer-Encoding: quoted-printable\r\n"));
    const std::string body = text.substr(text.find("\r\n\r\n") + 4);
    std::string decoded;
    for (const auto line : splitAt(body, '\n')) {
        // 76 characters, the limit for an encoded line, and the CR.
        EXPECT_LE(line.size(), 77U);
        decoded += line;
    }
    // Undo the soft line breaks and the escapes by hand.
    std::string plain;
    // The split took the LFs out, so a soft break appears here as "=\r". It has to be tested
    // before the escapes, since its "=" is not followed by two hex digits. For "=C3", stoi gives
    // 195, and i moves on by three in all, counting the loop's own step.
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded.compare(i, 2, "=\r") == 0) {
            ++i;
        } else if (decoded[i] == '=') {
            plain += static_cast<char>(std::stoi(decoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            plain += decoded[i];
        }
    }
    // The CR of the real line end remains, because only the LFs were dropped when the lines were
    // joined.
    EXPECT_EQ(plain, "Report for Directory: " + path + "\r");
}

// The nine UTF-8 bytes of the subject become twelve Base64 characters without padding, inside an
// encoded word that names the character set.
TEST_F(Message, SubjectBeyondAsciiIsEncoded) {
    const std::string text = formatMessage(
        {"t@example.org", {"a@example.org"}, "\xC3\x84nderung", "x\r\n"}, when_, "<x@y>");
    EXPECT_THAT(text, HasSubstr("Subject: =?UTF-8?B?w4RuZGVydW5n?=\r\n"));
}

TEST(MailDate, CarriesTheLocalOffsetWhateverTheZone) {
    const auto when = std::chrono::system_clock::from_time_t(1138788309);  // 01/02/2006 10:05:09Z
    struct Case {
        const char* zone;
        const char* date;
    };
    for (const Case& c : {Case{"UTC0", "Wed, 01 Feb 2006 10:05:09 +0000"},
                          Case{"EST5", "Wed, 01 Feb 2006 05:05:09 -0500"},
                          Case{"IST-5:30", "Wed, 01 Feb 2006 15:35:09 +0530"}}) {
        // Lives for one pass of the loop, so the former zone is back before the next is set. POSIX
        // zone strings count westward: EST5 is five hours behind UTC and prints -0500, while
        // IST-5:30 is ahead and prints +0530.
        const TimeZone zone(c.zone);
        EXPECT_EQ(mailDate(when), c.date) << c.zone;
    }
}

// Both ids are made from the same time and sender, so something besides the clock must tell them
// apart. A sender without a domain, such as "root", gets localhost.
TEST(MessageId, IsUniqueAndNamesTheSendersDomain) {
    const auto now = std::chrono::system_clock::now();
    const std::string first = newMessageId("t@mail.example.org", now);
    EXPECT_THAT(first, MatchesRegex("<[0-9a-f]+\\.[0-9a-f]+\\.treewarden@mail\\.example\\.org>"));
    EXPECT_NE(first, newMessageId("t@mail.example.org", now));
    EXPECT_THAT(newMessageId("root", now), HasSubstr("@localhost>"));
}

}  // namespace
}  // namespace tw
