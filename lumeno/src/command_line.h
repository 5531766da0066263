#pragma once
// The commands of the command line (command_options.h) run without a window: the pictures
// read, changed or marked, and written.

#include "command_options.h"

// Runs the command that the first argument names. Exit codes: 0 success, 1 a failed read or
// write (no output file is left), kExitUsage wrong usage. Errors go to standard error. Needs
// no display.
int RunCommandLine(int argc, char** argv);
