#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/change_record.h"

namespace tw {

// What happened to one path, in the words of the precise report.
enum class PreciseAction { Added, Deleted, Moved, Copied, Modified, Permissions, Owner };

// "Added", "Deleted", ...: the word that opens the line and fills the Action column.
std::string_view actionWord(PreciseAction action);

// One change as the precise classification finds it, from which its notification line, its
// report row (and any other form of output) are made. Paths are relative to the monitored
// folder, "/" between folders, bytes as the file system gave them.
struct PreciseChange {
    PreciseAction action = PreciseAction::Added;
    std::string path;           // the file as it is now; for Deleted, the path that is gone
    std::string fromPath;       // Moved and Copied: where it came from; empty otherwise
    std::uint32_t oldMode = 0;  // Permissions: the permission bits before and after
    std::uint32_t newMode = 0;
    std::string oldOwner;  // Owner: owner and group before and after, "alice:staff"
    std::string newOwner;

    // The parts of `path`: its folder ("" for the monitored folder), its name, and the name's
    // extension (what follows its last ".", empty without one).
    std::string_view folder() const;
    std::string_view name() const;
    std::string_view extension() const;

    friend bool operator==(const PreciseChange&, const PreciseChange&) = default;
};

// Permission bits in octal, as the lines show them: "644".
std::string permissionBitsText(std::uint32_t bits);

// The folder part of a relative path ("" for a name alone) and the name part.
std::string_view folderOfPath(std::string_view path);
std::string_view nameOfPath(std::string_view path);

// "Added: Photos/2024/sea.jpg", "Moved: Photos/sea.jpg To Docs/sea.jpg",
// "Permissions: Docs/run.sh 644 To 755" (permission bits in octal),
// "Owner: Docs/run.sh alice:staff To root:root". In paths, CR, LF and a backslash are
// written \r, \n and \\, in the lines as in the rows.
std::string notificationLine(const PreciseChange& change);

// The fields of a report row that tell the change; the period and the parent path complete it.
struct PreciseRowFields {
    std::string dirTo;     // the folder it is in now ("." for the monitored folder); empty for
                           // Deleted
    std::string dirFrom;   // the folder it was in, or its old path when its name changed too;
                           // empty for Added; for Permissions the bits before and after,
                           // "644 To 755"
    std::string fileName;  // the name up to its last "."
    std::string fileExtn;  // the name after its last "."
};
PreciseRowFields rowFields(const PreciseChange& change);

// The eight tab-joined fields of a report row: Action, Dir To, Dir From, File Name, File Extn,
// Period From, Period To, Parent Path. A tab inside a field is written as a blank, so that a
// row always has eight fields.
std::string reportRow(const PreciseChange& change, std::string_view periodFrom,
                      std::string_view periodTo, std::string_view parentPath);

// The order of the report: Added, Deleted, Moved, Copied, Modified, Permissions, then
// Owner, each action in the order of the paths as the lists order entries (letters
// case-folded).
void sortChanges(std::vector<PreciseChange>& changes);

// Hands a change of the precise report to `observer`, with the period and the directory.
void observePreciseChange(ChangeObserver& observer, const PreciseChange& change,
                          std::string_view directory, std::string_view periodFrom,
                          std::string_view periodTo);

}  // namespace tw
