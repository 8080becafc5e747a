/*
 * Builds the form and runs the event loop; the zero timer holds startUp back until the loop is
 * running.
 */
#include <QApplication>
#include <QTimer>

#include "platform/program_folder.h"
#include "ui/form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tw::Form1 form(tw::programFolder());
    QTimer::singleShot(0, &form, &tw::Form1::startUp);
    return QApplication::exec();
}
