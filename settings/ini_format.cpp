#include "settings/ini_format.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace tw {
namespace {

constexpr auto npos = std::string_view::npos;

bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

// What the format skips between lines and before a value.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || isBreak(c);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// UTF-8 text built from bytes as they stand and from the UTF-16 code units that escapes
// name; two escapes may make one character (\xd83d\xde00), and half a pair becomes U+FFFD,
// as it does when Qt turns such a string into UTF-8.
class TextBuilder {
  public:
    void appendBytes(std::string_view bytes) {
        flush();
        text_.append(bytes);
    }
    void appendUnit(char16_t unit) {
        if (high_ != 0) {
            const char16_t high = std::exchange(high_, 0);
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                appendCodePoint(0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            appendCodePoint(0xFFFD);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
        } else {
            appendCodePoint(unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : char32_t{unit});
        }
    }
    // Removes blanks and tabs from the end, but not before `limit`.
    void chopBlanks(std::size_t limit) {
        flush();
        while (text_.size() > limit && (text_.back() == ' ' || text_.back() == '\t')) {
            text_.pop_back();
        }
    }
    void clear() {
        high_ = 0;
        text_.clear();
    }
    std::size_t size() const { return text_.size(); }
    std::string take() {
        flush();
        return std::move(text_);
    }

  private:
    void flush() {
        if (high_ != 0) {
            high_ = 0;
            appendCodePoint(0xFFFD);
        }
    }
    void appendCodePoint(char32_t c) {
        if (c < 0x80) {
            text_ += static_cast<char>(c);
        } else if (c < 0x800) {
            text_ += static_cast<char>(0xC0 | (c >> 6));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text_ += static_cast<char>(0xE0 | (c >> 12));
            text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text_ += static_cast<char>(0xF0 | (c >> 18));
            text_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text_ += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::string text_;
    char16_t high_ = 0;  // the first half of a pair, waiting for the second
};

// One line as the format reads it, with where it stands in the file.
struct IniLine {
    std::size_t begin = 0;  // where the physical line of its first character begins
    std::size_t start = 0;  // its first character
    std::size_t end = 0;    // after its last: at a line break, an unquoted ";" or the end
    std::size_t equals = npos;
    std::size_t breakAt = 0;  // where the line break after it (and after its comment) is
    std::size_t stop = 0;     // after that line break
    bool comment = false;     // a comment begins at `end`

    bool isGroup(std::string_view ini) const { return ini[start] == '['; }
    bool isEntry(std::string_view ini) const { return !isGroup(ini) && equals != npos; }
};

// After the line break at `at` (CR LF is one), or `at` when none is there.
std::size_t pastBreak(std::string_view ini, std::size_t at) {
    if (at + 1 < ini.size() && ini[at] == '\r' && ini[at + 1] == '\n') {
        return at + 2;
    }
    return at < ini.size() && isBreak(ini[at]) ? at + 1 : at;
}

// Where the line break at or after `at` is, or the end.
std::size_t breakFrom(std::string_view ini, std::size_t at) {
    while (at < ini.size() && !isBreak(ini[at])) {
        ++at;
    }
    return at;
}

// From `at`, past blanks, blank lines and comment lines to the first character of the next
// line, or to the end; `lineBegin` becomes where the physical line of that character begins.
std::size_t skipToLine(std::string_view ini, std::size_t at, std::size_t& lineBegin) {
    for (;;) {
        while (at < ini.size() && isSpace(ini[at])) {
            if (isBreak(ini[at])) {
                lineBegin = at + 1;
            }
            ++at;
        }
        if (at == ini.size() || ini[at] != ';') {
            return at;
        }
        at = breakFrom(ini, at);
    }
}

// From the line's first character to where it ends: at a line break or ";" outside quotes,
// or at the end. A backslash takes the character after it (and a line break after it, CR LF
// and LF CR whole) into the line. Notes the line's first "=" outside quotes, and whether a
// comment follows.
std::size_t scanLine(std::string_view ini, IniLine& line) {
    std::size_t i = line.start;
    bool quoted = false;
    while (i < ini.size()) {
        const char c = ini[i];
        if (c == '\\') {
            i += 2;
            if (i < ini.size() && isBreak(ini[i - 1]) && isBreak(ini[i]) && ini[i] != ini[i - 1]) {
                ++i;
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (isBreak(c) || c == ';')) {
            line.comment = c == ';';
            break;
        } else if (c == '=' && !quoted && line.equals == npos) {
            line.equals = i;
        }
        ++i;
    }
    return std::min(i, ini.size());
}

// The next line from `pos`, which is at the beginning of a physical line; blank lines and
// comment lines before it are passed over. Quotes and a backslash before a line break make
// one line of several physical ones.
bool nextLine(std::string_view ini, std::size_t& pos, IniLine& line) {
    line = IniLine{};
    line.begin = pos;
    line.start = skipToLine(ini, pos, line.begin);
    if (line.start == ini.size()) {
        pos = line.start;
        return false;
    }
    line.end = scanLine(ini, line);
    line.breakAt = breakFrom(ini, line.end);
    line.stop = pastBreak(ini, line.breakAt);
    pos = line.stop;
    return true;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::size_t firstLine(std::string_view ini) {
    return ini.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// A group or key name without its escapes: "\" is "/", "%XX" and "%UXXXX" name a code unit.
std::string unescapedName(std::string_view name) {
    // Qt decodes the name first, which drops a byte order mark at its start.
    if (name.starts_with(kByteOrderMark)) {
        name.remove_prefix(kByteOrderMark.size());
    }
    TextBuilder out;
    std::size_t i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (c == '\\') {
            out.appendBytes("/");
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < name.size()) {
            const std::size_t first = name[i + 1] == 'U' ? i + 2 : i + 1;
            const std::size_t digits = name[i + 1] == 'U' ? 4 : 2;
            unsigned unit = 0;
            bool ok = first + digits <= name.size();
            for (std::size_t d = 0; ok && d < digits; ++d) {
                const int h = hexValue(name[first + d]);
                ok = h >= 0;
                unit = unit * 16 + static_cast<unsigned>(h);
            }
            if (ok) {
                out.appendUnit(static_cast<char16_t>(unit));
                i = first + digits;
                continue;
            }
        }
        out.appendBytes(name.substr(i, 1));
        ++i;
    }
    return out.take();
}

// What a group's line makes the keys under it begin with: "Name/", or nothing for
// [General].
std::string groupPrefix(std::string_view ini, const IniLine& line) {
    std::string_view name = ini.substr(line.start + 1, line.end - line.start - 1);
    name = trimWhiteSpace(name.substr(0, name.find(']')));
    if (equalsIgnoringCase(name, "general")) {
        return {};
    }
    if (equalsIgnoringCase(name, "%general")) {
        return std::string(name.substr(1)) + '/';
    }
    return unescapedName(name) + '/';
}

bool keyIs(std::string_view ini, const IniLine& line, std::string_view prefix,
           std::string_view key) {
    if (!key.starts_with(prefix)) {
        return false;
    }
    // A byte order mark is passed over to find the groups, but the first key keeps it, and
    // the blanks after it, until the name is decoded.
    const bool afterMark = line.begin == kByteOrderMark.size() && ini.starts_with(kByteOrderMark);
    const std::size_t from = afterMark ? 0 : line.start;
    const std::string_view name = trimWhiteSpace(ini.substr(from, line.equals - from));
    const std::string_view wanted = key.substr(prefix.size());
    if (name.find_first_of("%\\") == npos && !name.starts_with(kByteOrderMark)) {
        return name == wanted;
    }
    return unescapedName(name) == wanted;
}

// The group whose lines hold `key`, as QSettings looks a key up: of the groups whose names
// (with their "/") do not come after the key in order, the last, when the key begins with
// it; a key without "/" is one of [General]. So "UserSettings/StartDir=..." above every
// group is no key of UserSettings, and [G%2Fa] hides G/k from [G]. Nothing: no group holds it.
std::optional<std::string> groupHolding(std::string_view ini, std::string_view key) {
    if (key.find('/') == npos) {
        return std::string();
    }
    std::string last;
    std::size_t pos = firstLine(ini);
    IniLine line;
    while (nextLine(ini, pos, line)) {
        if (line.isGroup(ini)) {
            std::string prefix = groupPrefix(ini, line);
            if (prefix <= key && prefix > last) {
                last = std::move(prefix);
            }
        }
    }
    if (last.empty() || !key.starts_with(last)) {
        return std::nullopt;
    }
    return last;
}

// The lines of `key`, and where a new line of it would go.
struct KeyLines {
    std::vector<IniLine> lines;
    std::string group;            // the group a new line goes into: "Name/", or "" for [General]
    std::size_t insertAt = npos;  // after the last line of that group; npos: no such group
};

KeyLines linesOf(std::string_view ini, std::string_view key) {
    const std::optional<std::string> holder = groupHolding(ini, key);
    KeyLines found;
    found.group = holder ? *holder : std::string(key.substr(0, key.find('/') + 1));
    std::string prefix;  // before any group's line, keys are those of [General]
    std::size_t pos = firstLine(ini);
    IniLine line;
    while (nextLine(ini, pos, line)) {
        if (line.isGroup(ini)) {
            prefix = groupPrefix(ini, line);
            if (prefix == found.group) {
                found.insertAt = line.stop;
            }
        } else if (line.isEntry(ini)) {
            if (prefix == found.group) {
                found.insertAt = line.stop;
            }
            if (holder && prefix == *holder && keyIs(ini, line, prefix, key)) {
                found.lines.push_back(line);
            }
        }
    }
    return found;
}

// "\x" + the code in lower-case hexadecimal, as the format writes control characters.
void appendHexEscape(std::string& out, unsigned char c) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    out += "\\x";
    if (c >= 16) {
        out += kDigits[c / 16];
    }
    out += kDigits[c % 16];
}

constexpr std::array<std::pair<char, char>, 11> kEscapes{{{'a', '\a'},
                                                          {'b', '\b'},
                                                          {'f', '\f'},
                                                          {'n', '\n'},
                                                          {'r', '\r'},
                                                          {'t', '\t'},
                                                          {'v', '\v'},
                                                          {'"', '"'},
                                                          {'?', '?'},
                                                          {'\'', '\''},
                                                          {'\\', '\\'}}};

// The character a named escape ("\n", "\t" ...) stands for, by the letter after the
// backslash.
std::optional<char> namedEscape(char letter) {
    for (const auto& [name, meaning] : kEscapes) {
        if (letter == name) {
            return meaning;
        }
    }
    return std::nullopt;
}

// The value after "=" as the format reads it: the string, or that it is a list.
struct ReadValue {
    bool list = false;
    std::string text;
};

class ValueReader {
  public:
    explicit ValueReader(std::string_view value) : value_(value) {}

    ReadValue read() {
        skipBlanks();
        while (i_ < value_.size()) {
            const char c = value_[i_];
            if (c == '\\') {
                if (!readEscape()) {
                    return result();  // the value ends inside the escape: nothing is trimmed
                }
            } else if (c == '"') {
                readQuote();
            } else if (c == ',' && !inQuotes_) {
                startNextString();
            } else {
                readText();
            }
        }
        if (!quoted_) {
            out_.chopBlanks(kept_);
        }
        return result();
    }

  private:
    ReadValue result() { return ReadValue{list_, out_.take()}; }

    void skipBlanks() {
        while (i_ < value_.size() && (value_[i_] == ' ' || value_[i_] == '\t')) {
            ++i_;
        }
    }

    // At a backslash. False when the value ends within the escape.
    bool readEscape() {
        if (++i_ == value_.size()) {
            return false;
        }
        const char escape = value_[i_++];
        if (isNumbered(escape)) {
            out_.appendUnit(readNumber(escape));
            if (i_ == value_.size()) {
                return false;
            }
        } else if (escape == 'x' && i_ == value_.size()) {
            return false;
        } else if (const std::optional<char> meaning = namedEscape(escape)) {
            out_.appendBytes(std::string_view(&*meaning, 1));
        } else if (isBreak(escape) && i_ < value_.size() && isBreak(value_[i_]) &&
                   value_[i_] != escape) {
            ++i_;  // a line continued after CR LF (or LF CR)
        }
        kept_ = out_.size();
        return true;
    }

    // "\x" with a hexadecimal digit after it, or an octal digit: a code unit by number.
    bool isNumbered(char escape) const {
        return (escape == 'x' && i_ < value_.size() && hexValue(value_[i_]) >= 0) ||
               isOctal(escape);
    }

    // The code unit of a numbered escape: every digit of its base that follows counts.
    char16_t readNumber(char escape) {
        const unsigned base = escape == 'x' ? 16 : 8;
        char16_t unit = escape == 'x' ? 0 : static_cast<char16_t>(escape - '0');
        while (i_ < value_.size() &&
               (base == 16 ? hexValue(value_[i_]) >= 0 : isOctal(value_[i_]))) {
            unit = static_cast<char16_t>(unit * base + static_cast<unsigned>(hexValue(value_[i_])));
            ++i_;
        }
        return unit;
    }

    void readQuote() {
        ++i_;
        quoted_ = true;
        inQuotes_ = !inQuotes_;
        if (!inQuotes_) {
            skipBlanks();
            kept_ = out_.size();
        }
    }

    // An unquoted ",": the value is a list, and the next of its strings begins.
    void startNextString() {
        list_ = true;
        out_.clear();
        quoted_ = false;
        ++i_;
        skipBlanks();
        kept_ = 0;
    }

    // Text that stands as it is, up to the next backslash, quote or comma.
    void readText() {
        const std::size_t run = value_.find_first_of("\\\",", i_ + 1);
        const std::size_t stop = run == npos ? value_.size() : run;
        std::string_view text = value_.substr(i_, stop - i_);
        // Qt decodes the value's text as one stream, which drops a byte order mark at its
        // start (escapes are not part of that stream).
        if (!decoded_ && text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
        }
        decoded_ = true;
        out_.appendBytes(text);
        i_ = stop;
    }

    std::string_view value_;
    std::size_t i_ = 0;
    TextBuilder out_;
    bool list_ = false;
    bool inQuotes_ = false;
    bool quoted_ = false;   // the current string had quotes: its trailing blanks stay
    bool decoded_ = false;  // text that stands as it is was met
    // What escapes and quotes made is never trimmed; blanks of the text after them are.
    std::size_t kept_ = 0;
};

// How many words stand between "(" at `open` and the ")" at the end: "@Rect(1 2 3 4)" 4.
std::size_t argumentCount(std::string_view text, std::size_t open) {
    std::size_t count = 0;
    for (const char c : text.substr(open + 1)) {
        count += c == ' ' || c == ')' ? 1 : 0;
    }
    return count;
}

// A string read from the file, as a QVariant would take it: "@@..." is a string beginning
// with "@", "@String(...)" one holding NUL, the other forms types of their own.
IniValue::Kind typeOf(std::string& text) {
    if (!text.starts_with('@')) {
        return IniValue::Kind::Text;
    }
    if (text.ends_with(')')) {
        for (const std::string_view other : {"@ByteArray(", "@Variant(", "@DateTime("}) {
            if (text.starts_with(other)) {
                return IniValue::Kind::NotText;
            }
        }
        if (text.starts_with("@String(")) {
            text = text.substr(8, text.size() - 9);
            return IniValue::Kind::Text;
        }
        const bool shape = (text.starts_with("@Rect(") && argumentCount(text, 5) == 4) ||
                           (text.starts_with("@Size(") && argumentCount(text, 5) == 2) ||
                           (text.starts_with("@Point(") && argumentCount(text, 6) == 2);
        if (shape || text == "@Invalid()") {
            return IniValue::Kind::NotText;
        }
    }
    if (text.starts_with("@@")) {
        text.erase(0, 1);
    }
    return IniValue::Kind::Text;
}

// One code point of UTF-8 at the front of `text`, and how many bytes it takes; a byte that
// begins no well-formed sequence stands for itself.
std::pair<char32_t, std::size_t> frontCodePoint(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || length > text.size()) {
        return {lead, 1};
    }
    char32_t c = char32_t{lead} & (length == 1 ? 0x7Fu : 0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {lead, 1};
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return {c, length};
}

// A group or key name with its escapes, as the format writes names.
std::string escapedName(std::string_view name) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string out;
    while (!name.empty()) {
        const auto [c, length] = frontCodePoint(name);
        name.remove_prefix(length);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (c == '/') {
            out += '\\';
        } else if (plain) {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kDigits[c / 16];
            out += kDigits[c % 16];
        } else {
            const auto appendUnit = [&](char32_t unit) {
                out += "%U";
                for (int shift = 12; shift >= 0; shift -= 4) {
                    out += kDigits[(unit >> shift) & 0xF];
                }
            };
            if (c >= 0x10000) {
                appendUnit(0xD800 + ((c - 0x10000) >> 10));
                appendUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                appendUnit(c);
            }
        }
    }
    return out;
}

std::string groupLine(std::string_view group) {
    if (group.empty()) {
        return "[General]";
    }
    if (equalsIgnoringCase(group, "general")) {
        return "[%General]";
    }
    return '[' + escapedName(group) + ']';
}

// The line break the file uses: CR LF when its first line ends so.
std::string_view lineBreakOf(std::string_view ini) {
    const std::size_t lf = ini.find('\n');
    return lf != npos && lf > 0 && ini[lf - 1] == '\r' ? "\r\n" : "\n";
}

// The letter of the escape the format writes for `c` ("\n", "\t" ...): those it reads,
// less "\?" and "\'", which stand for themselves.
std::optional<char> escapeLetter(char c) {
    for (const auto& [letter, meaning] : kEscapes) {
        if (c == meaning && letter != '?' && letter != '\'') {
            return letter;
        }
    }
    return std::nullopt;
}

// A string as the format spells it before its escapes: "@String(...)" when it holds NUL,
// and with one more "@" when it begins with "@", so that it reads as no other type.
std::string typedText(std::string_view value) {
    if (value.find('\0') != npos) {
        return "@String(" + std::string(value) + ')';
    }
    if (value.starts_with('@')) {
        return '@' + std::string(value);
    }
    return std::string(value);
}

}  // namespace

std::optional<IniValue> findIniValue(std::string_view ini, std::string_view key) {
    const KeyLines found = linesOf(ini, key);
    if (found.lines.empty()) {
        return std::nullopt;
    }
    const IniLine& line = found.lines.back();
    const std::string_view after = ini.substr(line.equals + 1, line.end - line.equals - 1);
    ReadValue read = ValueReader(after).read();
    IniValue value;
    const std::size_t lineEnd = std::min(ini.find_first_of("\r\n", line.equals), ini.size());
    value.written = ini.substr(line.equals + 1, lineEnd - line.equals - 1);
    value.text = std::move(read.text);
    if (read.list) {
        value.kind = IniValue::Kind::List;
        value.text.clear();
    } else {
        value.kind = typeOf(value.text);
    }
    return value;
}

namespace {

// The string as it goes after "=": escaped, and quoted when it holds ";", "," or "=" or
// begins or ends with a blank.
std::string iniEscapedValue(std::string_view value) {
    const std::string text = typedText(value);
    std::string out;
    bool afterNumber = false;  // a hexadecimal digit now would extend the escape before it
    bool plain = false;        // a character went out as it is
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // The reader would take it for a byte order mark and drop it.
        if (!plain && std::string_view(text).substr(i).starts_with(kByteOrderMark)) {
            out += "\\xfeff";
            afterNumber = true;
            i += kByteOrderMark.size() - 1;
            continue;
        }
        if (afterNumber && hexValue(c) >= 0) {
            appendHexEscape(out, byte);
            continue;
        }
        afterNumber = false;
        if (c == '\0') {
            out += "\\0";
            afterNumber = true;
        } else if (const std::optional<char> letter = escapeLetter(c)) {
            out += '\\';
            out += *letter;
        } else if (byte <= 0x1F) {
            appendHexEscape(out, byte);
            afterNumber = true;
        } else {
            out += c;
            plain = true;
        }
    }
    const bool needsQuotes = text.find_first_of(";,=") != npos ||
                             (!out.empty() && (out.front() == ' ' || out.back() == ' '));
    return needsQuotes ? '"' + out + '"' : out;
}

}  // namespace

std::string withIniValue(std::string_view ini, std::string_view key, std::string_view value,
                         TrailingComment comment) {
    const KeyLines found = linesOf(ini, key);
    const std::string_view lineBreak = lineBreakOf(ini);
    std::string out;
    if (!found.lines.empty()) {
        std::size_t from = 0;
        for (const IniLine& line : found.lines) {
            out.append(ini.substr(from, line.begin - from));
            from = line.stop;
        }
        const IniLine& last = found.lines.back();
        // The key as it stands, and the blanks after "=" too.
        const std::size_t valueAt = ini.find_first_not_of(" \t", last.equals + 1);
        out.append(ini.substr(last.begin, std::min(valueAt, last.end) - last.begin))
            .append(iniEscapedValue(value));
        if (last.comment && comment == TrailingComment::Keep) {
            out.append(" ").append(ini.substr(last.end, last.breakAt - last.end));
        }
        out.append(ini.substr(last.breakAt));
        return out;
    }
    const std::string line = escapedName(key.substr(found.group.size())) + '=' +
                             iniEscapedValue(value) + std::string(lineBreak);
    const std::size_t at = found.insertAt == npos ? ini.size() : found.insertAt;
    out.append(ini.substr(0, at));
    if (!out.empty() && !isBreak(out.back())) {
        out.append(lineBreak);
    }
    if (found.insertAt == npos) {
        if (!trimWhiteSpace(out).empty()) {
            out.append(lineBreak);
        }
        const std::string_view group = found.group;
        out.append(groupLine(group.substr(0, group.empty() ? 0 : group.size() - 1)))
            .append(lineBreak);
    }
    out.append(line).append(ini.substr(at));
    return out;
}

std::string withoutIniKey(std::string_view ini, std::string_view key) {
    std::string out;
    std::size_t from = 0;
    for (const IniLine& line : linesOf(ini, key).lines) {
        out.append(ini.substr(from, line.begin - from));
        from = line.stop;
    }
    out.append(ini.substr(from));
    return out;
}

}  // namespace tw
