#pragma once

#include <string>

#include "platform/file_descriptor.h"
#include "platform/io_error.h"

namespace tw {

// The program's data files (the snapshot, the report, the start flag and the hidden files
// beside them) are opened only through openDataFile: never through a symbolic link, and only
// when a regular file stands at the path. So whoever can put a link, a FIFO or a device in a
// data file's place can neither redirect what the program writes nor hang it.
enum class DataFileAccess {
    Read,    // for reading
    Append,  // for appending; created (0666 less the umask) when missing
};

struct OpenDataFile {
    FileDescriptor file;
    bool created = false;  // Append only: it was missing and has just been made
    IoResult error;        // why it is not open: the errno, and the reason in words for a
                           // file of the wrong kind

    bool opened() const { return file.valid(); }
};

OpenDataFile openDataFile(const std::string& path, DataFileAccess access);

// Reads a small data file whole into `content`, opened as openDataFile opens it.
IoResult readDataFile(const std::string& path, std::string& content);

}  // namespace tw
