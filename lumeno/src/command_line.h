#pragma once
// Batch use of the picture toolbox without a window (lumeno --help prints the usage, which
// is made from the one table of commands and options in command_line.cpp):
//   lumeno --convert IN OUT, --rotate left|right IN OUT, --resize WxH IN OUT
// write OUT in the format of its extension and print the name written;
//   lumeno --mark MARK [OPTION]... PATH...
// burns MARK into every picture of the paths (a folder: its pictures) and prints each name
// written; exit 1 when any failed. "--" ends the options, for names that begin with a dash.

#include <QStringList>

#include <optional>

// The exit code of wrong usage.
constexpr int kExitUsage = 2;

// Whether the first argument is one of the commands.
bool IsCommandLineRun(int argc, char** argv);
// Runs the command. Exit codes: 0 success, 1 a failed read or write (no output file is
// left), kExitUsage wrong usage. Errors go to standard error. Needs no display.
int RunCommandLine(int argc, char** argv);
// The files and folders that a window run was given: the arguments after the program's
// name, once Qt has taken its own options. Nothing, after printing the usage on standard
// error, when one is an option (the window takes none).
std::optional<QStringList> WindowRunNames(const QStringList& arguments);
