#pragma once

#include <chrono>
#include <string>

namespace tw {

// The local date and time as "dd/MM/yyyy HH:mm" (24-hour clock). Only ever written and
// shown, never parsed back.
std::string timestampText(std::chrono::system_clock::time_point when);

}  // namespace tw
