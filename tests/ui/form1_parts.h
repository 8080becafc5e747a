#pragma once

#include <QApplication>
#include <QWidget>

#include "session/program_session.h"
#include "ui/changes_window.h"
#include "ui/form1.h"
#include "ui/module1.h"
#include "ui/monitor_runner.h"

namespace tw::test {

// The parts of the settings window that tests look into, found as a person's tools find
// them: among the window's objects, by type or by name.

inline MonitorRunner& runnerOf(Form1& window) {
    return *window.findChild<MonitorRunner*>();
}

inline ProgramSession& sessionOf(Form1& window) {
    return runnerOf(window).session();
}

inline Module1& trayOf(Form1& window) {
    return *window.findChild<Module1*>();
}

// A control that the window does not name publicly, by its object name.
template <typename Control = QWidget>
Control* controlOf(Form1& window, const char* name) {
    return window.findChild<Control*>(QString::fromLatin1(name));
}

// The Changes window, once the program has made one.
inline ChangesWindow* changesWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* changes = qobject_cast<ChangesWindow*>(window)) {
            return changes;
        }
    }
    return nullptr;
}

}  // namespace tw::test
