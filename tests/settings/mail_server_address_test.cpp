// Mail server hosts and URLs as the mail server dialog and treewarden-cli config take them.
// The hosts' answers are those Qt's QUrl (StrictMode) gave the versions before this one.
#include "settings/mail_server_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw {
namespace {

using namespace std::string_literals;

TEST(MailHost, IsNormalisedOrRefused) {
    struct Case {
        const char* typed;
        const char* normalised;  // empty: no host
    };
    const std::vector<Case> cases = {
        {"mail.example.org", "mail.example.org"},
        {"  MAIL.Example.ORG\t", "mail.example.org"},
        {"mx", "mx"},
        {"a_b.c", "a_b.c"},
        {"a--b", "a--b"},
        {"a.", "a."},
        {"b\xC3\xBC"
         "cher.example",
         "xn--bcher-kva.example"},  // bücher
        {"B\xC3\x9C"
         "CHER.de",
         "xn--bcher-kva.de"},  // BÜCHER
        {"stra\xC3\x9F"
         "e.de",
         "xn--strae-oqa.de"},                 // straße keeps its ß
        {"\xE2\x98\x83.net", "xn--n3h.net"},  // ☃
        {"\xEF\xBC\xAD\xEF\xBC\xA1\xEF\xBC\xA9\xEF\xBC\xAC.com", "mail.com"},  // fullwidth MAIL
        {"xn--bcher-kva.DE", "xn--bcher-kva.de"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"0x7f.1", "127.0.0.1"},
        {"256.1.1.1", "256.1.1.1"},  // no address, so a name
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"0:0::1", "::1"},
        {"FE80::1", "fe80::1"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"", ""},
        {"   ", ""},
        {"mail example.org", ""},
        {"ann@mail", ""},
        {"a/b", ""},
        {"a:25", ""},
        {"-a", ""},
        {"a-", ""},
        {"a..b", ""},
        {".a", ""},
        {"a%41", ""},
        {"a;b", ""},
        {"1::2::3", ""},
        {"[::1", ""},
        {"xn--", ""},
        {"\xC3\xBC.-a", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalisedMailHost(c.typed), c.normalised) << '"' << c.typed << '"';
    }
    EXPECT_EQ(normalisedMailHost(std::string(63, 'a') + ".com"), std::string(63, 'a') + ".com");
    EXPECT_EQ(normalisedMailHost(std::string(64, 'a') + ".com"), "") << "a label of 64";
    EXPECT_EQ(normalisedMailHost("b\xC3\xBC"
                                 "cher.de\0.evil"s),
              "")
        << "NUL in it";
    EXPECT_EQ(normalisedMailHost("::1\0x"s), "") << "NUL in it";
}

TEST(MailHost, IsShownInUnicode) {
    EXPECT_EQ(shownMailHost("xn--bcher-kva.example"),
              "b\xC3\xBC"
              "cher.example");
    EXPECT_EQ(shownMailHost("mail.example.org"), "mail.example.org");
    EXPECT_EQ(shownMailHost("xn--zz"), "xn--zz") << "not a name in that form: as it stands";
}

TEST(MailServerUrl, IsTakenApart) {
    struct Case {
        const char* text;
        bool url;
        const char* scheme;
        const char* host;
        int port;  // -1: none
        bool userInfo;
        bool more;
    };
    const std::vector<Case> cases = {
        {"smtp://mx:587", true, "smtp", "mx", 587, false, false},
        {" SMTPS://Mail.Example.org ", true, "smtps", "Mail.Example.org", -1, false, false},
        {"smtp://[::1]:26", true, "smtp", "::1", 26, false, false},
        {"smtp://[::1]", true, "smtp", "::1", -1, false, false},
        {"smtp://mx:", true, "smtp", "mx", -1, false, false},
        {"smtp://:25", true, "smtp", "", 25, false, false},
        {"smtp://ann@mx:25", true, "smtp", "mx", 25, true, false},
        {"smtp://mx/", true, "smtp", "mx", -1, false, true},
        {"smtp://mx?x=1", true, "smtp", "mx", -1, false, true},
        {"http://mail.example.org", true, "http", "mail.example.org", -1, false, false},
        {"smtp://b\xC3\xBC"
         "cher.de:25",
         true, "smtp",
         "b\xC3\xBC"
         "cher.de",
         25, false, false},
        {"mail.example.org", false, "", "", -1, false, false},
        {"smtp:mx", false, "", "", -1, false, false},
        {"://mx", false, "", "", -1, false, false},
        {"1smtp://mx", false, "", "", -1, false, false},
        {"smtp://mail example.org", false, "", "", -1, false, false},
        {"smtp://mx:99999", false, "", "", -1, false, false},
        {"smtp://mx:-1", false, "", "", -1, false, false},
        {"smtp://mx:2x", false, "", "", -1, false, false},
        {"smtp://[::1:25", false, "", "", -1, false, false},
        {"smtp://[::1]x", false, "", "", -1, false, false},
        {"smtp://::1:25", false, "", "", -1, false, false},
        {"smtp://m<x>", false, "", "", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<MailServerUrl> url = parseMailServerUrl(c.text);
        ASSERT_EQ(url.has_value(), c.url);
        if (!url) {
            continue;
        }
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port.value_or(-1), c.port);
        EXPECT_EQ(url->hasUserInfo, c.userInfo);
        EXPECT_EQ(url->hasMore, c.more);
    }
}

}  // namespace
}  // namespace tw
