/*
 * Reads the status file word by word and returns the number after the VmRSS: key, or 0 without
 * one.
 */
#include "support/resident_memory.h"

#include <fstream>
#include <string>

namespace tw::test {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kilobytes = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> kilobytes;
        }
    }
    return kilobytes;
}

}  // namespace tw::test
