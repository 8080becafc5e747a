#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tw {

// The local date and time as "dd/MM/yyyy HH:mm" (24-hour clock). Only ever written and
// shown, never parsed back.
std::string timestampText(std::chrono::system_clock::time_point when);

// Whether `text` has the shape of a timestamp text: digits where the digits stand, "/", " "
// and ":" between them. Not a parse: only a test that a line is whole.
bool hasTimestampShape(std::string_view text);

}  // namespace tw
