#pragma once

#include <QString>

namespace tw {

// A message of the tray icon.
struct TrayMessage {
    QString title;
    QString text;
    bool warning = false;       // tells trouble, with the warning icon
    bool opensChanges = false;  // a click on it opens the Changes window
};

}  // namespace tw
