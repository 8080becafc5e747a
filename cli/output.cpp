#include "cli/output.h"

#include <unistd.h>

namespace tw::cli {
namespace {

void escape(std::string& shown, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 0x0F];
}

}  // namespace

void tell(std::string_view message) {
    std::string text = "treewarden-cli: ";
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
            continue;
        }
        text += message[i];
    }
    text += '\n';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string terminalSafe(std::string_view line) {
    std::string shown;
    shown.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const unsigned char next =
            i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : '\0';
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            escape(shown, byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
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
        written = written && std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
        piece.clear();
    };
    const IoResult unread = lines.forEach([&](std::string_view line) {
        piece.append(terminal ? terminalSafe(line) : line).push_back('\n');
        if (piece.size() >= kPiece) {
            send();
        }
    });
    send();
    if (!unread.ok()) {
        tell("cannot read back all the changes: " + unread->describe());
    }
    return written && unread.ok() && std::fflush(out) == 0;
}

}  // namespace tw::cli
