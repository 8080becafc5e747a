#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooled_lines.h"

namespace tw::cli {

// Writes the notification lines to `out`, each ended by "\n", and flushes; false when the
// output failed (a closed pipe, a full disk). On a terminal, control characters in file
// names are shown as \xNN, so that a name cannot move the cursor or retitle the terminal;
// anything else gets the lines byte for byte.
bool writeLines(std::FILE* out, const SpooledLines& lines);

// A line as a terminal shows it safely: control characters (C0, DEL and the C1 range
// encoded in UTF-8) as \xNN; tabs and every other byte stay.
std::string terminalSafe(std::string_view line);

}  // namespace tw::cli
