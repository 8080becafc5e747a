#include "settings/mail_server_address.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <charconv>

#include "platform/text.h"

namespace tw {
namespace {

constexpr auto npos = std::string_view::npos;

std::string ipv6Address(const std::string& text) {
    in6_addr address{};
    char shown[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET6, text.c_str(), &address) != 1 ||
        ::inet_ntop(AF_INET6, &address, shown, sizeof shown) == nullptr) {
        return {};
    }
    return shown;
}

// The forms inet_aton() reads ("127.1", "0x7f.0.0.1"), as URLs take them too; nothing when
// `text` is none of them, and so a name.
std::optional<std::string> ipv4Address(const std::string& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9' ||
        text.find_first_not_of("0123456789abcdefABCDEFxX.") != npos) {
        return std::nullopt;
    }
    in_addr address{};
    char shown[INET_ADDRSTRLEN];
    if (::inet_aton(text.c_str(), &address) == 0 ||
        ::inet_ntop(AF_INET, &address, shown, sizeof shown) == nullptr) {
        return std::nullopt;
    }
    return shown;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Labels of letters, digits, "-" and "_", none empty (a dot may end the name), none longer
// than 63 or beginning or ending with "-".
bool isHostName(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    for (const std::string_view label : splitAt(name, '.')) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (const char c : label) {
            if (!isNameCharacter(c)) {
                return false;
            }
        }
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// A name in its ASCII form. International names, and names with labels in that form already
// (which are checked), go through IDNA: without the mappings of IDNA 2003 first (ß stays ß),
// then with them for what that refuses (symbols, joiners), as libcurl does.
std::string hostName(const std::string& typed) {
    std::string name = typed;
    if (!isAscii(name) || lowerCase(name).find("xn--") != npos) {
        char* ascii = nullptr;
        int answer = idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_NONTRANSITIONAL);
        if (answer != IDN2_OK) {
            answer = idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_TRANSITIONAL);
        }
        if (answer != IDN2_OK) {
            return {};
        }
        name = ascii;
        idn2_free(ascii);
    }
    name = lowerCase(std::move(name));
    return isHostName(name) ? name : std::string();
}

bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Blanks, control characters and those that RFC 3986 leaves out of URLs altogether.
bool standsInUrls(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F && std::string_view("\"<>\\^`{|}").find(c) == npos;
}

std::optional<int> portNumber(std::string_view text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size() || port > 65535) {
        return std::nullopt;
    }
    return port;
}

}  // namespace

std::string normalisedMailHost(std::string_view host) {
    const std::string text(trimWhiteSpace(host));
    // Control characters, NUL among them, which would end the name early for the C calls.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return {};
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        return ipv6Address(text.substr(1, text.size() - 2));
    }
    if (text.find(':') != npos) {
        return ipv6Address(text);
    }
    if (std::optional<std::string> address = ipv4Address(text)) {
        return *address;
    }
    return hostName(text);
}

std::string shownMailHost(const std::string& host) {
    char* shown = nullptr;
    if (host.find("xn--") == npos || idn2_to_unicode_8z8z(host.c_str(), &shown, 0) != IDN2_OK) {
        return host;
    }
    std::string text = shown;
    idn2_free(shown);
    return text;
}

bool isIpv6Host(std::string_view host) {
    return host.find(':') != npos;
}

std::optional<MailServerUrl> parseMailServerUrl(std::string_view text) {
    text = trimWhiteSpace(text);
    const std::size_t separator = text.find("://");
    if (separator == npos || separator == 0 || text.front() < 'A' ||
        (text.front() > 'Z' && text.front() < 'a') || text.front() > 'z') {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!standsInUrls(c)) {
            return std::nullopt;
        }
    }
    MailServerUrl url;
    for (const char c : text.substr(0, separator)) {
        if (!isSchemeCharacter(c)) {
            return std::nullopt;
        }
        url.scheme += foldCase(c);
    }
    std::string_view authority = text.substr(separator + 3);
    const std::size_t more = authority.find_first_of("/?#");
    url.hasMore = more != npos;
    authority = authority.substr(0, more);
    if (const std::size_t at = authority.rfind('@'); at != npos) {
        url.hasUserInfo = true;
        authority.remove_prefix(at + 1);
    }
    std::size_t colon = authority.rfind(':');
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == npos || (close + 1 < authority.size() && authority[close + 1] != ':')) {
            return std::nullopt;
        }
        url.host = authority.substr(1, close - 1);
        colon = close + 1 < authority.size() ? close + 1 : npos;
    } else {
        url.host = authority.substr(0, colon);
        if (url.host.find(':') != npos) {
            return std::nullopt;  // an IPv6 address without its brackets
        }
    }
    if (colon != npos && colon + 1 < authority.size()) {
        url.port = portNumber(authority.substr(colon + 1));
        if (!url.port) {
            return std::nullopt;
        }
    }
    return url;
}

}  // namespace tw
