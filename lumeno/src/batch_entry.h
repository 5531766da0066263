#pragma once
// The commands that read, draw or write pictures, in a module of their own that the program
// loads only to run one: --help and a wrong command line then load none of the pictures'
// libraries.

// The module's one exported symbol.
constexpr const char* kRunBatchSymbol = "LumenoRunBatch";

// Runs the command that the arguments name (RunCommandLine) and returns the exit code.
extern "C" int LumenoRunBatch(int argc, char** argv);
