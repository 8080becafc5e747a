#pragma once

#include <QIcon>

namespace tw {

// What the tray icon shows beside the program's own icon.
struct IconMarks {
    bool busy = false;     // a check runs: a clock in the lower right corner
    bool warning = false;  // the last check had trouble: a warning sign in the lower left
    friend bool operator==(const IconMarks&, const IconMarks&) = default;
};

// `icon` at each of its sizes with the marks drawn over it; `icon` itself without marks.
QIcon markedIcon(const QIcon& icon, IconMarks marks);

}  // namespace tw
