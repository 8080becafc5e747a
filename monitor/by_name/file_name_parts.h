#pragma once

#include <string_view>

namespace tw {

// A file name in the two parts the report keeps of it, as views into the name.
struct FileNameParts {
    std::string_view BaseName;   // up to the first "."
    std::string_view Extension;  // after the last "."

    bool operator==(const FileNameParts&) const = default;
};

// "archive.tar.gz" gives "archive" and "gz", ".profile" gives "" and "profile"; a name
// without a "." gives two empty parts. What stands between the first and the last "." is
// dropped. The parts last as long as `FullName`.
FileNameParts SplitFileName(std::string_view FullName);

}  // namespace tw
