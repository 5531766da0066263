#pragma once
// The window's part of the program entry. It lives in a module of its own (with the GUI libraries
// it needs), which the entry loads only when a window is wanted, so that a command-line run loads
// Qt Core alone.

// Runs the window on the command line's arguments and returns the program's exit code.
// toggleShellVerb: --toggle-shell-verb was given.
extern "C" int VelluminRunWindow(int& argc, char** argv, bool toggleShellVerb);

inline constexpr char kRunWindowSymbol[] = "VelluminRunWindow";
