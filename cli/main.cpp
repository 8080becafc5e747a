/*
 * Names the program, then returns runApplication's result as exit status.
 */
#include "cli/application.h"
#include "platform/diagnostics.h"

int main(int argc, char* argv[]) {
    tw::nameProgram("treewarden-cli");
    return tw::cli::runApplication(argc, argv);
}
