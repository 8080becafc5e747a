#pragma once

namespace tw::cli {

// The whole program: reads the arguments and the saved settings, runs check or watch, and
// gives the exit status. SIGTERM and SIGINT stop the run cleanly, and so does SIGHUP but for
// watch, which reads its settings again.
int runApplication(int argc, char* argv[]);

}  // namespace tw::cli
