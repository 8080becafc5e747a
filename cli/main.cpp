/*
 * Hands the command line to runApplication and returns its result.
 */
#include "cli/application.h"

int main(int argc, char* argv[]) {
    return tw::cli::runApplication(argc, argv);
}
