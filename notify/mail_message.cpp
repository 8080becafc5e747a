/*
 * Builds the text of a notification mail and checks the addresses and header values that go into
 * it. formatMessage is where the parts meet: it brings the body to CR LF line ends, chooses the
 * transfer encoding from the longest line, then writes the headers, a blank line and the body. The
 * checks return a reason in plain words, or nothing when the value may be used. Formatting doesn't
 * run them itself, so a caller has to check first. Date and message id take the time as a
 * parameter, so one mail can carry the same moment in both.
 */
#include "notify/mail_message.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

#include "notify/mail_config.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

// SMTP allows 998 characters in a line before its CR LF.
constexpr std::size_t kLongestSmtpLine = 998;
// Shared by the quoted-printable body, whose standard allows no longer line, and by the folding of
// address headers.
constexpr std::size_t kFoldWidth = 76;

std::string quoted(std::string_view value) {
    return "\"" + printableName(value) + "\"";
}

bool isControl(char c) {
    // Through unsigned char, because the bytes of UTF-8 text from 0x80 up would be negative where
    // char is signed and so pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Every line ended by CR LF, whatever ended it before.
std::string normalisedLines(std::string_view text) {
    std::string lines;
    lines.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines += "\r\n";
            // A CR LF pair is one line end, so its LF is skipped; a lone CR or a lone LF each
            // count as one.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            lines += c;
        }
    }
    // The last line gets its end too, while an empty text stays empty.
    if (!lines.empty() && !lines.ends_with("\r\n")) {
        lines += "\r\n";
    }
    return lines;
}

// Looks for CR LF only, so the text must have been through normalisedLines. Lengths are in bytes,
// without the line end: 998 passes, 999 does not.
bool hasLongLine(std::string_view lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        auto end = lines.find("\r\n", start);
        if (end == std::string_view::npos) {
            end = lines.size();
        }
        if (end - start > kLongestSmtpLine) {
            return true;
        }
        start = end + 2;
    }
    return false;
}

// Encodes line by line, keeping the real line ends and adding soft ones that a reader's mail
// program removes again. Expects the output of normalisedLines, as a stray CR or LF would be
// encoded as data.
std::string quotedPrintable(std::string_view lines) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    std::size_t start = 0;
    while (start < lines.size()) {
        auto end = lines.find("\r\n", start);
        if (end == std::string_view::npos) {
            end = lines.size();
        }
        std::size_t column = 0;
        for (std::size_t i = start; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(lines[i]);
            const bool atLineEnd = i + 1 == end;
            // A blank at the end of a line could be stripped on the way, so it is written as =20
            // or =09; "=" itself becomes =3D.
            const bool literal = (byte >= 33 && byte <= 126 && byte != '=') ||
                                 ((byte == ' ' || byte == '\t') && !atLineEnd);
            const std::size_t width = literal ? 1 : 3;
            // One column stays free for the "=" of a soft break. At column 73 an escape of three
            // would reach 76, over the 75 allowed, so it moves whole to the next line and is never
            // split.
            if (column + width > kFoldWidth - 1) {
                encoded += "=\r\n";  // soft line break
                column = 0;
            }
            if (literal) {
                encoded += static_cast<char>(byte);
            } else {
                encoded += '=';
                encoded += kHex[byte >> 4];
                encoded += kHex[byte & 0x0F];
            }
            column += width;
        }
        encoded += "\r\n";
        start = end + 2;
    }
    return encoded;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                    (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                    std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        encoded += kAlphabet[(group >> 18) & 63];
        encoded += kAlphabet[(group >> 12) & 63];
        encoded += kAlphabet[(group >> 6) & 63];
        encoded += kAlphabet[group & 63];
    }
    // One or two bytes are left over: "H" gives "SA==" and "Hi" gives "SGk=".
    if (i < bytes.size()) {
        std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
        if (i + 1 < bytes.size()) {
            group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
        }
        encoded += kAlphabet[(group >> 18) & 63];
        encoded += kAlphabet[(group >> 12) & 63];
        encoded += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

// A header text as it may stand in a header: plain ASCII as it is, anything else as UTF-8
// encoded words of at most 45 bytes each, never splitting a character.
std::string headerText(std::string_view text) {
    bool plain = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        plain = plain && byte >= 0x20 && byte < 0x7F;
    }
    if (plain) {
        return std::string(text);
    }
    std::string words;
    while (!text.empty()) {
        std::size_t take = std::min<std::size_t>(text.size(), 45);
        // Steps back while the next word would begin with a UTF-8 continuation byte. With a
        // two-byte character at bytes 44 and 45, take falls from 45 to 44 and the character opens
        // the next word. Stopping at 1 keeps the outer loop moving even on malformed text.
        while (take < text.size() && take > 1 &&
               (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) {
            --take;
        }
        if (!words.empty()) {
            words += "\r\n ";
        }
        // 45 bytes become 60 base64 characters, 72 with the markers, which stays below the limit
        // of 75 for an encoded word.
        words += "=?UTF-8?B?" + base64(text.substr(0, take)) + "?=";
        text.remove_prefix(take);
    }
    return words;
}

// "To: a, b, ..." folded before it grows too long.
std::string addressHeader(std::string_view name, const std::vector<std::string>& addresses) {
    std::string header(name);
    header += ":";
    std::size_t column = header.size();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string address = envelopeAddress(addresses[i]);
        const std::size_t width = address.size() + (i + 1 < addresses.size() ? 1 : 0);
        // The first address always stays beside the header name. With column at 60, an address of
        // 15 plus its comma needs 77 columns and goes to a new line; the blank written before it
        // marks that line as a continuation.
        if (i > 0 && column + 1 + width > kFoldWidth) {
            header += "\r\n";
            column = 0;
        }
        header += " " + address;
        if (i + 1 < addresses.size()) {
            header += ",";
        }
        column += 1 + width;
    }
    return header + "\r\n";
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, since a name that is cut short need not be
    // terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

}  // namespace

std::string defaultMailFrom() {
    return "treewarden@" + hostName();
}

std::vector<std::string> splitRecipients(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> recipients;
    const auto keep = [&](std::string_view piece) {
        piece = trimBlanks(piece);
        if (!piece.empty()) {
            recipients.emplace_back(piece);
        }
    };
    // An empty delimiter is found at every position without moving start, so the loop below would
    // never end; the whole text is taken as one recipient instead.
    if (delimiter.empty()) {
        keep(text);
        return recipients;
    }
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(delimiter, start);
        // Empty pieces are dropped by keep, so "a; b;;" split at ";" gives "a" and "b".
        keep(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return recipients;
        }
        start = end + delimiter.size();
    }
}

std::string envelopeAddress(std::string_view address) {
    if (address.size() >= 2 && address.front() == '<' && address.back() == '>') {
        address = address.substr(1, address.size() - 2);
    }
    return std::string(address);
}

// Tests the bare address but quotes it as it was given. The line break test comes before the one
// for control characters, which would match CR and LF too and give a vaguer reason; a tab is left
// for the blank test, whose advice fits it.
std::optional<std::string> addressProblem(std::string_view address, std::string_view role) {
    const std::string bare = envelopeAddress(address);
    const std::string named = std::string(role) + " " + quoted(address);
    if (bare.empty()) {
        return "the " + std::string(role) + " address is empty";
    }
    for (const char c : bare) {
        if (c == '\r' || c == '\n') {
            return "the " + named + " holds a line break";
        }
    }
    for (const char c : bare) {
        if (isControl(c) && c != '\t') {
            return "the " + named + " holds a control character";
        }
    }
    if (bare.find_first_of("<>") != std::string::npos) {
        return "the " + named + " is not a plain address (name@example.org)";
    }
    for (const char c : bare) {
        if (c == ' ' || c == '\t') {
            return "the " + named + " holds a blank; separate addresses with \";\"";
        }
        if (c == ',') {
            return "the " + named + " holds a comma; separate addresses with \";\"";
        }
    }
    return std::nullopt;
}

// Looser than addressProblem: blanks, tabs, commas and an empty value are all accepted.
std::optional<std::string> headerValueProblem(std::string_view value, std::string_view role) {
    for (const char c : value) {
        if (c == '\r' || c == '\n') {
            return "the " + std::string(role) + " holds a line break";
        }
        if (isControl(c) && c != '\t') {
            return "the " + std::string(role) + " holds a control character";
        }
    }
    return std::nullopt;
}

// The names are spelled out here because a mail date is in English whatever the locale.
std::string mailDate(std::chrono::system_clock::time_point when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Seconds east of UTC, brought to minutes. The sign is printed apart from the digits, as -30
    // minutes divided by 60 is 0 and would lose it: -12600 seconds give -210 minutes and "-0330".
    const long offset = local.tm_gmtoff / 60;
    const long offsetMinutes = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::string newMessageId(std::string_view from, std::chrono::system_clock::time_point when) {
    std::string domain;
    const auto at = from.rfind('@');
    if (at != std::string_view::npos) {
        for (const char c : from.substr(at + 1)) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '.' || c == '-';
            if (allowed) {
                domain += c;
            }
        }
    }
    if (domain.empty()) {
        domain = "localhost";
    }
    // Seeded once and then carried on from call to call, so two mails with the same time still get
    // different ids.
    static std::mt19937_64 random{std::random_device{}()};
    char unique[64];
    std::snprintf(unique, sizeof unique, "%llx.%016llx",
                  static_cast<unsigned long long>(when.time_since_epoch().count()),
                  static_cast<unsigned long long>(random()));
    return "<" + std::string(unique) + ".treewarden@" + domain + ">";
}

std::string formatMessage(const MailMessage& message, std::chrono::system_clock::time_point when,
                          std::string_view messageId) {
    std::string body = normalisedLines(message.body);
    // Decided on the normalised body, before encoding. The same flag picks the header below, which
    // must name the encoding really used or the reader sees the escapes as text.
    const bool quote = hasLongLine(body);
    if (quote) {
        body = quotedPrintable(body);
    }
    std::string text;
    text.reserve(body.size() + 512);
    // Addresses lose only their brackets here; a line break inside one would start a new header
    // line, which is why addressProblem refuses it.
    text += "From: " + envelopeAddress(message.from) + "\r\n";
    text += addressHeader("To", message.recipients);
    text += "Subject: " + headerText(message.subject) + "\r\n";
    text += "Date: " + mailDate(when) + "\r\n";
    text += "Message-ID: " + std::string(messageId) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += quote ? "Content-Transfer-Encoding: quoted-printable\r\n"
                  : "Content-Transfer-Encoding: 8bit\r\n";
    // The empty line ends the headers; whatever follows is body.
    text += "\r\n";
    text += body;
    return text;
}

}  // namespace tw
