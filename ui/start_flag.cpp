/*
 * Sorts a file into four states by its first line and any read error, and writes it anew through
 * an atomic writer.
 */
#include "ui/start_flag.h"

#include <cerrno>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/line_reader.h"
#include "platform/text.h"

namespace tw {

StartFlag readStartFlag(const std::string& path) {
    LineReader reader(path);
    std::string_view line;
    const bool hasLine = reader.next(line);
    if (hasLine && trimBlanks(line) == "1") {
        return {StartFlag::State::Allows, IoResult()};
    }
    // A missing file is no failure here: ENOENT goes on to Lost.
    if (!reader.error().ok() && reader.error()->errorNumber != ENOENT) {
        return {StartFlag::State::Unreadable, reader.error()};
    }
    // "0" or "10" holds back; a blank first line counts as Lost.
    if (hasLine && !trimBlanks(line).empty()) {
        return {StartFlag::State::HoldsBack, IoResult()};
    }
    return {StartFlag::State::Lost, IoResult()};
}

IoResult writeStartFlag(const std::string& path) {
    AtomicFileWriter writer(path);
    writer.writeLine("1");
    return writer.commit();
}

}  // namespace tw
