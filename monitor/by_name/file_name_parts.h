#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tw {

// A file name in the two parts the report keeps of it.
struct FileNameParts {
    std::string BaseName;   // up to the first "."
    std::string Extension;  // after the last "."

    bool operator==(const FileNameParts&) const = default;
};

// "archive.tar.gz" gives "archive" and "gz", ".profile" gives "" and "profile"; a name
// without a "." gives two empty parts. What stands between the first and the last "." is
// dropped. The program's own procedure, kept under its name; only tests call it, the rows
// are built from fileNamePieces.
FileNameParts SplitFileName(std::string_view FullName);

// The same two parts as views into `fullName`, for callers that only append them.
std::pair<std::string_view, std::string_view> fileNamePieces(std::string_view fullName);

}  // namespace tw
