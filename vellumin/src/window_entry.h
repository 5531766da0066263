#pragma once
// The window's part of the program entry. It lives in a module of its own (with the Qt libraries
// it needs), which the entry loads only when a window is wanted, so that a command-line run loads
// no Qt library.

#include "command_line.h"

// Runs the window as the command line asks (program: the program's name as it was started) and
// returns the program's exit code.
extern "C" int VelluminRunWindow(const char* program, const Invocation& invocation);

inline constexpr char kRunWindowSymbol[] = "VelluminRunWindow";
