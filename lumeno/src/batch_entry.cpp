/*
 * Hands the arguments unchanged to RunCommandLine and returns its result.
 */
#include "batch_entry.h"

#include "command_line.h"

int LumenoRunBatch(int argc, char** argv) { return RunCommandLine(argc, argv); }
