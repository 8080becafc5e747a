/*
 * Builds the JSON text of a change by appending to one string, member after member. Plain members
 * are escaped by jsonString on the way in, while the from/to pairs take values that are JSON
 * already, so that a time can also be null. Text is walked byte by byte, because a file name need
 * not be UTF-8.
 */
#include "cli/json_line.h"

#include "cli/machine_time.h"

namespace tw::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(code >> shift) & 0xF];
    }
}

// The length of the UTF-8 sequence that starts `text`, or 0 when it is not one: overlong
// forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
std::size_t utf8Length(std::string_view text) {
    // `text` must hold at least one byte, as the first is read before the size is tested.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size comes first, so a sequence cut off by the end of the text is not read past it.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void appendMember(std::string& out, std::string_view key, std::string_view value) {
    // Only "{" is there before the first member, so a size of 1 means no comma.
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    out += jsonString(value);
}

// Two JSON values (strings, or null) under "from" and "to".
void appendPair(std::string& out, std::string_view key, const std::string& from,
                const std::string& to) {
    // The comma is unconditional: a member must already stand before a pair.
    out += ",\"";
    out += key;
    out += R"(":{"from":)";
    out += from;
    out += ",\"to\":";
    out += to;
    out += '}';
}

std::string jsonTime(std::string_view timestampText) {
    const std::optional<std::string> time = machineTime(timestampText);
    return time ? jsonString(*time) : "null";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = utf8Length(text.substr(i)); length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            appendEscape(out, 0xDC00 + byte);
            ++i;
        }
    }
    out += '"';
    return out;
}

std::string jsonLine(const ChangeRecord& record) {
    std::string out = "{";
    appendMember(out, "action", record.action);
    appendMember(out, "path", record.path);
    if (!record.from.empty()) {
        appendMember(out, "from", record.from);
    }
    appendMember(out, "folder", record.folder);
    appendMember(out, "name", record.name);
    appendMember(out, "extension", record.extension);
    appendMember(out, "directory", record.directory);
    appendPair(out, "period", jsonTime(record.periodFrom), jsonTime(record.periodTo));
    if (!record.oldMode.empty() || !record.newMode.empty()) {
        appendPair(out, "mode", jsonString(record.oldMode), jsonString(record.newMode));
    }
    if (!record.oldOwner.empty() || !record.newOwner.empty()) {
        appendPair(out, "owner", jsonString(record.oldOwner), jsonString(record.newOwner));
    }
    out += '}';
    return out;
}

}  // namespace tw::cli
