#pragma once
// Batch use of the picture toolbox without a window:
//   lumeno --convert IN OUT
//   lumeno --rotate left|right IN OUT
//   lumeno --resize WxH IN OUT
// OUT's extension chooses the format (".bmp" for any other); the name written is printed.
//   lumeno --mark MARK [--alpha N] [--no-key] [--size S] [--place ANCHOR] [--margin M]
//          [--out FOLDER] [--overwrite] PATH...
// burns MARK into every picture of the paths (a folder: its pictures) and prints each name
// written; exit 1 when any failed.
//   lumeno --help
// prints the usage on standard output.

// Whether the first argument is one of the options above.
bool IsCommandLineRun(int argc, char** argv);
// Runs the command. Exit codes: 0 success, 1 a failed read or write (no output file is
// left), 2 wrong usage. Errors go to standard error. Needs no display.
int RunCommandLine(int argc, char** argv);
