#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw {

// The program `treewarden`: --help and --version answered without a display or the data
// folder, otherwise the window system started, the data folder taken (a second start hands
// over to the running one) and Form1 loaded. Answers the exit status.
int runWindowProgram(int argc, char* argv[]);

// What --help prints: a plain text that stays the same from run to run.
std::string windowHelpText();

// The answer to --help (or -h) and --version among `arguments` (those after the program
// name): the exit status once it has printed, or nothing when the window is to start.
std::optional<int> answerHelpOrVersion(const std::vector<std::string>& arguments);

}  // namespace tw
