#pragma once

#include <span>
#include <string>

namespace tw {

// The name of every data file that the programs keep in the data folder, hidden records
// included: what an older version left beside its executable, and nothing else, moves into
// the data folder.
std::span<const std::string> dataFileNames();

}  // namespace tw
