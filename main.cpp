/*
 * Names the program, then returns the window program's exit status.
 */
#include "platform/diagnostics.h"
#include "ui/window_program.h"

int main(int argc, char* argv[]) {
    tw::nameProgram("treewarden");
    return tw::runWindowProgram(argc, argv);
}
