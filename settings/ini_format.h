#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The INI files the settings live in, as Qt's QSettings (IniFormat, Qt 6) has always read
// and written them, so that files of earlier versions read as they did and a version that
// still uses QSettings reads what this one writes. Only strings are kept.
//
// A key is "Group/Name" (a name alone lives in [General]). Lines are read as QSettings
// reads them: ";" starts a comment (at the start of a line, or after a value outside
// quotes); quotes keep ";", "," and "=" and blanks at either end; backslash escapes
// (\n, \t, \", \\, \x41, \101 ...) and a backslash at the end of a line, which continues
// it; "%" escapes in group and key names; an unquoted "," makes the value a list. A key is
// looked up in the group it names ("UserSettings/StartDir=" under [General] is not that
// key), and the last line of it there counts. Text is UTF-8; bytes that are not UTF-8 are
// kept as they stand (where QSettings would read U+FFFD), so a path in any bytes survives.
//
// Changing a value rewrites its line alone: comments, blank lines, line ends (CR LF or LF),
// the order of the lines and the keys and groups that are none of ours stay as they are.

struct IniValue {
    enum class Kind {
        Text,     // a string, in `text`
        List,     // "a, b": a list of strings, which QSettings reads as no text at all
        NotText,  // @ByteArray(...), @Variant(...), @Invalid() and the like: another type
    };
    Kind kind = Kind::Text;
    // Text: the string. NotText: the value as the file spells it after its escapes, to name it.
    std::string text;
    // What follows "=" up to the end of that line, as it stands in the file (a ";" and what
    // comes after it included).
    std::string written;
};

// The value of `key` in `ini`, or nothing when `ini` has no line for it.
std::optional<IniValue> findIniValue(std::string_view ini, std::string_view key);

// What happens to a comment after the value when a key's line is rewritten.
enum class TrailingComment {
    Keep,  // "TimeSetHrs=3 ; hours"
    Drop,  // it was part of what the line meant to say, now in the value
};

// `ini` with `key` set to the string `value`: its last line rewritten (earlier lines of the
// key removed), or a new line after the last one of its group, or a new group at the end.
std::string withIniValue(std::string_view ini, std::string_view key, std::string_view value,
                         TrailingComment comment = TrailingComment::Keep);

// `ini` without any line of `key`.
std::string withoutIniKey(std::string_view ini, std::string_view key);

}  // namespace tw
