#pragma once

#include <string>
#include <string_view>

namespace tw {

// A tracked file as one line of text: the file name, "; ", the own name of the folder that
// directly holds it, ";", and its attribute number in decimal ("notes.txt; Docs;420").
// Two files of one name in two folders of one name give the same entry; both are kept.
std::string makeFileEntry(std::string_view fileName, std::string_view folderName,
                          unsigned attributeNumber);

// Whether a line read back holds the fields of an entry: at least the two ";" that part the
// name, the folder and the attribute number.
bool hasEntryFields(std::string_view line);

// The attribute number of an entry: the permission bits of the file's own inode, so that a
// chmod changes the entry.
constexpr unsigned attributeNumberOf(unsigned mode) {
    return mode & 07777U;
}

}  // namespace tw
