#pragma once
// The two windows, in a module of their own that the program loads only when it shows them:
// a batch run then loads neither the widgets nor the window system's libraries.

// The module's one exported symbol.
constexpr const char* kRunWindowSymbol = "LumenoRunWindow";

// Runs the windows with the pictures that the arguments name and returns the exit code.
extern "C" int LumenoRunWindow(int argc, char** argv);
