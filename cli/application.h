#pragma once

namespace tw::cli {

// The whole program: reads the arguments and the saved settings, runs check or watch, and
// gives the exit status. SIGTERM, SIGINT and SIGHUP stop the run cleanly.
int runApplication(int argc, char* argv[]);

}  // namespace tw::cli
