#pragma once

namespace tw {

// The program `treewarden`: --help and --version answered without a display or the data
// folder, otherwise the window system started, the data folder taken (a second start hands
// over to the running one) and Form1 loaded. Answers the exit status.
int runWindowProgram(int argc, char* argv[]);

}  // namespace tw
