/*
 * Runs shell commands that have to succeed, and asks the kernel for the peak memory of this
 * process.
 */
#include "bench_support.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace tw::bench {

void runCommand(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

long peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in units of 1024 bytes.
    return usage.ru_maxrss * 1024L;
}

}  // namespace tw::bench
