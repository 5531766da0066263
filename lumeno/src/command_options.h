#pragma once
// The command line's commands and options, one table of each (command_options.cpp), from
// which lumeno --help makes the usage:
//   lumeno --convert IN OUT, --rotate left|right IN OUT, --resize WxH IN OUT
// write OUT in the format of its extension and print the name written;
//   lumeno --mark MARK [OPTION]... [PATH]...
// burns MARK into every picture of the paths (a folder: its pictures) and prints each name
// written; exit 1 when any failed;
//   lumeno --preset FILE [OPTION]... PATH...
// does the same with the mark that a preset file describes (mark_preset.h). "--" ends the options,
// for names that begin with a dash. Reading them needs nothing that draws, so the program tells the
// usage and its errors before it loads the pictures' classes (command_line.h runs the commands).

#include "copy_settings.h"
#include "mark_batch.h"
#include "mark_burn_in.h"
#include "mark_pattern.h"
#include "mark_placement.h"
#include "text_mark.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

// The exit code of wrong usage.
constexpr int kExitUsage = 2;

// Which runs take an option.
enum TRunKind : unsigned {
  kWindowRun = 1,
  kPictureRun = 2,
  kMarkRun = 4,
  kHelpRun = 8,
  kPresetRun = 16
};

// What --convert, --rotate and --resize do to the picture between IN and OUT.
struct TPictureChange {
  enum class TKind { Keep, TurnLeft, TurnRight, Resize };
  TKind Kind = TKind::Keep;
  int Width = 0, Height = 0;  // Resize's
};

// What a command line asks for: the command, what its options set, and the arguments that
// are no options (the command's parameters and names; a picture command's IN and OUT are the
// last two).
struct TRequest {
  QString Command;
  TRunKind Kind = kWindowRun;
  QStringList Parameters;
  int Alpha = kDefaultMarkAlpha;
  bool Keyed = true;
  TMarkLayout Layout;
  TBatchOptions Batch;    // its Writer is the command's to choose
  bool Reencode = false;  // every JPEG by the full re-encode, not only the mark's blocks
  TTextMarkStyle Text;    // a text mark when its Text is not empty
  TLength TextSize{0.05, false};
  // The outline's width on every picture; none: the style's, which follows the font size.
  std::optional<double> OutlinePixels;
  // The key colour; none: the colour of the mark's pixel (1, 1).
  std::optional<QRgb> KeyColour;
  TMarkPattern Pattern;
  // Whether the first argument after the command is no option: then it is MARK, also with a
  // text, which goes beside it.
  bool MarkFirst = false;
  TCopySettings Copy;
  QString FilesFrom;      // a list of more paths; "-" for standard input
  bool Json = false;      // a report line of JSON a file
  TPictureChange Change;  // a picture command's
};

// Whether the first argument is one of the commands.
bool IsCommandLineRun(int argc, char** argv);
// The request of the command that the first argument names, its options and parameters
// checked; nothing for wrong usage, once the problem and the usage are on standard error.
std::optional<TRequest> CommandRequest(int argc, char** argv);
// The files and folders that a window run was given: the arguments after the program's
// name, once Qt has taken its own options. Nothing, after printing the usage on standard
// error, when one is an option (the window takes none).
std::optional<QStringList> WindowRunNames(const QStringList& arguments);

// --help: the usage on standard output; exit code 0.
int RunHelp();
// Prints the problem and the usage on standard error; returns kExitUsage.
int UsageError(const QString& problem);

// Prints a line of text, names as their bytes (PrintableBytes), so that what a shell gets
// back is the file and a name is always one line.
void PrintLine(std::FILE* stream, const QString& text);
// "lumeno: <message>" on standard error.
void PrintError(const QString& message);
