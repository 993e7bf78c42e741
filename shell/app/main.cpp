/*
 * Hands the command line to RunProgram, whose result becomes the process's exit code.
 */
#include "shell/app/run_program.h"

int main(int argc, char** argv) { return shell::RunProgram(argc, argv); }
