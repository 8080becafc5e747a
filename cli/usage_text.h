#pragma once

#include <string>

namespace tw::cli {

// The text --help prints: the usage lines and the options from the table of options.
std::string usageText();

}  // namespace tw::cli
