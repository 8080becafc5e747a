#pragma once

namespace tw::cli {

// The whole program: reads the arguments and the saved settings, runs check or watch on a
// thread of its own while this thread runs the Qt event loop (the keyring answers there),
// and gives the exit status. SIGTERM and SIGINT stop the run cleanly, and so does SIGHUP but
// for watch, which reads its settings again.
int runApplication(int argc, char* argv[]);

}  // namespace tw::cli
