/*
 * Compares the descriptor's device and inode, written as decimal text, with the environment
 * variable; an unset variable or failed fstat gives false.
 */
#include "platform/journal_stream.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace tw {

bool isJournalStream(int descriptor) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    if (stream == nullptr || ::fstat(descriptor, &info) != 0) {
        return false;
    }
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) == stream;
}

}  // namespace tw
