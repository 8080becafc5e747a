/*
 * Prints spooled lines in large pieces, escaping control characters only when the output is a
 * terminal. A failed write and a failed read of the spool both end up in the one result.
 */
#include "cli/output.h"

#include <unistd.h>

#include "platform/diagnostics.h"

namespace tw::cli {
namespace {

void escape(std::string& shown, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 0x0F];
}

}  // namespace

std::string terminalSafe(std::string_view line) {
    std::string shown;
    shown.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // At the last byte there is no next one; '\0' stands in and lies outside the C1 range.
        const unsigned char next =
            i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : '\0';
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            escape(shown, byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+009B, the bytes C2 9B, is shown as \xC2\x9B, and the extra step skips its second
            // byte.
            escape(shown, byte);
            escape(shown, next);
            ++i;
        } else {
            shown += line[i];
        }
    }
    return shown;
}

bool writeLines(std::FILE* out, const SpooledLines& lines) {
    const bool terminal = ::isatty(::fileno(out)) == 1;
    // Lines go out in large pieces: a cycle can print millions of them.
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::string piece;
    piece.reserve(kPiece);
    bool written = true;
    const auto send = [&] {
        // Once a write falls short, later pieces are dropped rather than printed after a gap.
        written = written && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        piece.clear();
    };
    const IoResult unread = lines.forEach([&](std::string_view line) {
        piece.append(terminal ? terminalSafe(line) : line).push_back('\n');
        if (piece.size() >= kPiece) {
            send();
        }
    });
    // Sends the remainder below 64 KiB, also when reading back stopped early.
    send();
    if (!unread.ok()) {
        tell(Severity::Error, "cannot read back all the changes: " + unread->describe());
    }
    return written && unread.ok() && std::fflush(out) == 0;
}

}  // namespace tw::cli
