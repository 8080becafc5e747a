/*
 * Turns a single PreciseChange into the forms in which it is reported: a notification line, a
 * tab-joined report row, and the record handed to a ChangeObserver. The path helpers cut folder,
 * name and extension out of a path as views, and both the row and the record are built from those
 * parts. Paths stay raw until text is joined: the line and the row each escape them once, while
 * the observer gets the raw path beside the finished line. The functions share no state, so the
 * only order that matters is the one sortChanges gives a list.
 */
#include "monitor/precise/precise_change.h"

#include <algorithm>
#include <cstdio>

#include "monitor/by_name/entry_list.h"

namespace tw {
namespace {

// A path as lines and rows show it: a line break would end the line, or the row, early, so
// CR and LF are written \r and \n, and a backslash \\, so that each escape reads one way only.
void appendShown(std::string& out, std::string_view path) {
    // One pass over the source bytes, so the backslash put in for a line break is not doubled in
    // its turn. A path holding a real LF between a and b comes out as a\nb, while one holding a
    // backslash and the letter n comes out as a\\nb.
    for (const char c : path) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
}

// A tab would split the row, so inside a field it becomes a blank; parts of paths are shown
// as the lines show them.
void appendRowField(std::string& row, std::string_view text, bool ofPath) {
    // The row already holds the tabs that separate earlier fields; replacing from here on leaves
    // those alone.
    const std::size_t start = row.size();
    if (ofPath) {
        appendShown(row, text);
    } else {
        row.append(text);
    }
    std::replace(row.begin() + static_cast<std::ptrdiff_t>(start), row.end(), '\t', ' ');
}

std::string shownFolder(std::string_view folder) {
    return folder.empty() ? std::string(".") : std::string(folder);
}

}  // namespace

std::string permissionBitsText(std::uint32_t bits) {
    char text[16];
    // At least three digits, padded with zeros: 4 gives "004", and octal 4755 keeps all four. A
    // 32-bit value needs at most 11 octal digits, so the buffer cannot overflow.
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(bits));
    return text;
}

std::string_view actionWord(PreciseAction action) {
    switch (action) {
        case PreciseAction::Added:
            return "Added";
        case PreciseAction::Deleted:
            return "Deleted";
        case PreciseAction::Moved:
            return "Moved";
        case PreciseAction::Copied:
            return "Copied";
        case PreciseAction::Modified:
            return "Modified";
        case PreciseAction::Permissions:
            return "Permissions";
        case PreciseAction::Owner:
            return "Owner";
    }
    // Reached only by a value that is none of the enumerators. With no default label above, a
    // compiler can warn when a new action is left out.
    return "Changed";
}

// The result is a view into `path`, so it is valid only while the caller's bytes are.
std::string_view folderOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view nameOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view PreciseChange::folder() const {
    return folderOfPath(path);
}

std::string_view PreciseChange::name() const {
    return nameOfPath(path);
}

std::string_view PreciseChange::extension() const {
    const std::string_view whole = name();
    const auto dot = whole.rfind('.');
    // Only the last dot counts: "a.tar.gz" gives "gz", ".profile" gives "profile", and a name
    // ending in a dot gives an empty extension.
    return dot == std::string_view::npos ? std::string_view() : whole.substr(dot + 1);
}

std::string notificationLine(const PreciseChange& change) {
    std::string line(actionWord(change.action));
    line.append(": ");
    switch (change.action) {
        case PreciseAction::Moved:
        case PreciseAction::Copied:
            appendShown(line, change.fromPath);
            line.append(" To ");
            appendShown(line, change.path);
            break;
        case PreciseAction::Permissions:
            appendShown(line, change.path);
            line.append(" ")
                .append(permissionBitsText(change.oldMode))
                .append(" To ")
                .append(permissionBitsText(change.newMode));
            break;
        case PreciseAction::Owner:
            appendShown(line, change.path);
            line.append(" ").append(change.oldOwner).append(" To ").append(change.newOwner);
            break;
        case PreciseAction::Added:
        case PreciseAction::Deleted:
        case PreciseAction::Modified:
            appendShown(line, change.path);
            break;
    }
    return line;
}

PreciseRowFields rowFields(const PreciseChange& change) {
    PreciseRowFields fields;
    const std::string_view name = change.name();
    const auto dot = name.rfind('.');
    // Without a dot, `dot` is npos and substr takes the whole name. "a.tar.gz" leaves "a.tar", and
    // ".profile" leaves an empty file name with "profile" as its extension.
    fields.fileName = name.substr(0, dot);
    fields.fileExtn = change.extension();
    switch (change.action) {
        case PreciseAction::Added:
            fields.dirTo = shownFolder(change.folder());
            break;
        case PreciseAction::Deleted:
            fields.dirFrom = shownFolder(change.folder());
            break;
        case PreciseAction::Moved:
        case PreciseAction::Copied:
            // Photos/sea.jpg moved to Docs/sea.jpg gives Docs and Photos; moved to Docs/lake.jpg
            // it gives Docs and Photos/sea.jpg, since File Name then shows only "lake".
            fields.dirTo = shownFolder(change.folder());
            // A row has one name: where the name changed as well, the old path says it.
            fields.dirFrom = nameOfPath(change.fromPath) == name
                                 ? shownFolder(folderOfPath(change.fromPath))
                                 : change.fromPath;
            break;
        case PreciseAction::Modified:
            fields.dirTo = shownFolder(change.folder());
            fields.dirFrom = fields.dirTo;
            break;
        case PreciseAction::Permissions:
            // The file is where it was: what it was is its permission bits, as the line says.
            fields.dirTo = shownFolder(change.folder());
            fields.dirFrom =
                permissionBitsText(change.oldMode) + " To " + permissionBitsText(change.newMode);
            break;
        case PreciseAction::Owner:
            // The same for an owner: what it was is its owner and group.
            fields.dirTo = shownFolder(change.folder());
            fields.dirFrom = change.oldOwner + " To " + change.newOwner;
            break;
    }
    return fields;
}

std::string reportRow(const PreciseChange& change, std::string_view periodFrom,
                      std::string_view periodTo, std::string_view parentPath) {
    // Kept in a local because the views in the loop below point into its strings.
    const PreciseRowFields fields = rowFields(change);
    std::string row(actionWord(change.action));
    // The order of this list is the order of the columns. An empty field still gets its tab, so a
    // Deleted row keeps its blank Dir To and later columns do not shift.
    for (const std::string_view field :
         {std::string_view(fields.dirTo), std::string_view(fields.dirFrom),
          std::string_view(fields.fileName), std::string_view(fields.fileExtn)}) {
        row.push_back('\t');
        appendRowField(row, field, true);
    }
    for (const std::string_view field : {periodFrom, periodTo, parentPath}) {
        row.push_back('\t');
        appendRowField(row, field, false);
    }
    return row;
}

void sortChanges(std::vector<PreciseChange>& changes) {
    std::sort(changes.begin(), changes.end(), [](const PreciseChange& a, const PreciseChange& b) {
        // The action outranks the path: an Added z.txt comes before a Deleted a.txt.
        if (a.action != b.action) {
            return a.action < b.action;  // in the order the enumeration lists them
        }
        if (a.path != b.path) {
            return entryLess(a.path, b.path);
        }
        return entryLess(a.fromPath, b.fromPath);
    });
}

void observePreciseChange(ChangeObserver& observer, const PreciseChange& change,
                          std::string_view directory, std::string_view periodFrom,
                          std::string_view periodTo) {
    const std::string line = notificationLine(change);
    const bool permissions = change.action == PreciseAction::Permissions;
    // The modes are 0 for other actions and would read as "000", so those hand over empty text
    // instead.
    const std::string oldMode = permissions ? permissionBitsText(change.oldMode) : std::string();
    const std::string newMode = permissions ? permissionBitsText(change.newMode) : std::string();
    // `line`, `oldMode` and `newMode` end with this function, and the folder, name and extension
    // are views into `change`; an observer that keeps any of them past the call needs its own
    // copy.
    observer.changed({actionWord(change.action), change.path, change.fromPath, change.folder(),
                      change.name(), change.extension(), directory, periodFrom, periodTo, line,
                      oldMode, newMode, change.oldOwner, change.newOwner});
}

}  // namespace tw
