#pragma once

#include <string>

namespace tw::bench {

// Runs a shell command; a command that fails ends the benchmark run.
void runCommand(const std::string& command);

// The peak resident memory of this process so far, in bytes.
long peakResidentBytes();

}  // namespace tw::bench
