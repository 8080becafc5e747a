#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The host as it goes into a URL, or an empty string when `host` cannot name one: a name in
// lower case, an international one in its ASCII form (UTS #46, as browsers and libcurl take
// it: "Bücher.de" is xn--bcher-kva.de), an IPv4 address in dotted decimal, an IPv6 address
// as inet_ntop writes it, without brackets. Blanks around it do not count.
std::string normalisedMailHost(std::string_view host);

// A normalised host as a person reads it: international names in Unicode again.
std::string shownMailHost(const std::string& host);

// Whether a normalised host is an IPv6 address, which a URL writes in brackets.
bool isIpv6Host(std::string_view host);

// A mail server's URL taken apart: scheme://[user@]host[:port][/path][?query][#fragment].
struct MailServerUrl {
    std::string scheme;        // in lower case
    std::string host;          // as written, an IPv6 address without its brackets
    std::optional<int> port;   // none written
    bool hasUserInfo = false;  // a "user@" before the host
    bool hasMore = false;      // a path, a query or a fragment after it
};

// Nothing when `text` (blanks around it aside) is no URL of that shape: no "://", a scheme
// that is none, blanks, control or other characters no URL holds, a bracket left open, or a
// port that is not a number from 0 to 65535.
std::optional<MailServerUrl> parseMailServerUrl(std::string_view text);

}  // namespace tw
