#include "ui/window_program.h"

int main(int argc, char* argv[]) {
    return tw::runWindowProgram(argc, argv);
}
