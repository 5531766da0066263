/*
 * Turns the program's arguments into a checked TRequest and words the usage and its errors.
 * CommandRequest finds the command by the first argument, TakeArguments lets the matching row of
 * kOptions store each option in the request, and TakeParameters then judges what is left over,
 * which depends on options such as --text and --files-from and so has to come second. UsageText is
 * built from the same two tables, so a new row is parsed and documented at once. A wrong argument
 * ends in UsageError, and the caller gets no request, even if some fields were already set.
 */
#include "command_options.h"

#include "colour_name.h"
#include "file_name.h"
#include "mark_jpeg_writer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The first argument of a command-line run, with the parameters that follow it in the usage.
struct TCommand {
  const char* Name;
  TRunKind Kind;
  // Empty for a command without parameters, never nullptr: UsageText reads its first character.
  const char* Parameters;
};

// An option: its name, the name of its value in the usage (nullptr for a switch; in
// brackets for a value that may be left out, which Take then gets empty), the runs that
// take it, and what it sets from its value (false: a wrong value).
struct TOption {
  const char* Name;
  const char* Value;
  // A mask of TRunKind bits. A name may have several rows when their masks share no bit, as
  // --overwrite does, to describe itself differently for each kind of run.
  unsigned Kinds;
  // With nullptr here DescriptionOf makes the text when the usage is printed.
  const char* Description;
  // For a bracketed Value this is also tried on an argument that may not be the value, so it must
  // leave the request unchanged when it returns false. Other rows may store a wrong value first,
  // since the request is then given up. Each row assigns, so an option given twice keeps its last
  // value.
  bool (*Take)(TRequest& request, const QString& value);
};

bool TakeOverwrite(TRequest& request, const QString&) {
  request.Batch.Overwrite = true;
  return true;
}

const TOption kOptions[] = {
    {"--alpha", "N", kMarkRun, "the mark's alpha, 0..255 (180)",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.Alpha = value.toInt(&ok);
       return ok && request.Alpha >= 0 && request.Alpha <= 255;
     }},
    {"--no-key", nullptr, kMarkRun, "keep the colour of the mark's pixel (1, 1)",
     [](TRequest& request, const QString&) {
       request.Keyed = false;
       return true;
     }},
    {"--size", "S", kMarkRun,
     "the mark's long side: a fraction of the picture's shorter side (0.2) or pixels (400px)",
     [](TRequest& request, const QString& value) {
       const std::optional<TLength> length = LengthNamed(value);
       if (length) request.Layout.Size = *length;
       // Zero is refused for a size, while --margin accepts it: a mark may touch the edge but not
       // vanish.
       return length && length->Value != 0;
     }},
    {"--place", "ANCHOR", kMarkRun, "one of nw n ne w c e sw s se (se)",
     [](TRequest& request, const QString& value) {
       const std::optional<TAnchor> anchor = AnchorNamed(value);
       if (anchor) request.Layout.Anchor = *anchor;
       return anchor.has_value();
     }},
    {"--margin", "M", kMarkRun, "the mark's distance from the edges, as --size (0.03)",
     [](TRequest& request, const QString& value) {
       const std::optional<TLength> length = LengthNamed(value);
       if (length) request.Layout.Margin = *length;
       return length.has_value();
     }},
    {"--out", "FOLDER", kMarkRun | kPresetRun, "write each picture under its own name into FOLDER",
     [](TRequest& request, const QString& value) {
       request.Batch.OutFolder = value;
       return true;
     }},
    {"--overwrite", nullptr, kMarkRun | kPresetRun, "with --out, replace a file of that name",
     TakeOverwrite},
    {"--overwrite", nullptr, kPictureRun, "replace an existing OUT (never IN itself)",
     TakeOverwrite},
    {"--skip-existing", nullptr, kMarkRun | kPresetRun,
     "with --out, leave out a picture whose name is taken there, so that a stopped run resumes",
     [](TRequest& request, const QString&) {
       request.Batch.SkipExisting = true;
       return true;
     }},
    {"--files-from", "FILE", kMarkRun | kPresetRun,
     "mark also the PATHs listed in FILE (- for standard input), one a line or NUL-separated",
     [](TRequest& request, const QString& value) {
       request.FilesFrom = value;
       // An empty name is refused because an empty FilesFrom means that no list was given, which
       // TakeParameters relies on when it counts the paths.
       return !value.isEmpty();
     }},
    {"--json", nullptr, kMarkRun | kPresetRun,
     "report each picture as a line of JSON: input, output, route and time, or error",
     [](TRequest& request, const QString&) {
       request.Json = true;
       return true;
     }},
    {"--text", "TEXT", kMarkRun,
     "a line of text as the mark, instead of MARK, or beside MARK when MARK comes right after "
     "--mark; {name} {date} {year} {artist} {copyright} {camera} {width} {height} are filled "
     "for each picture",
     [](TRequest& request, const QString& value) {
       request.Text.Text = value;
       // An empty Text stands for a run without a text mark, so an empty value cannot be let
       // through as a text.
       return !value.isEmpty();
     }},
    {"--font", "FAMILY", kMarkRun, "the text's font (the system's default)",
     [](TRequest& request, const QString& value) {
       request.Text.Family = value;
       return !value.isEmpty();
     }},
    {"--text-size", "S", kMarkRun, "the text's font size, as --size (0.05)",
     [](TRequest& request, const QString& value) {
       const std::optional<TLength> length = LengthNamed(value);
       if (length) request.TextSize = *length;
       return length && length->Value != 0;
     }},
    {"--colour", "#RRGGBB", kMarkRun, "the text's colour (#ffffff)",
     [](TRequest& request, const QString& value) {
       const std::optional<QRgb> colour = ColourNamed(value);
       if (colour) request.Text.Colour = *colour;
       return colour.has_value();
     }},
    {"--outline", "PX", kMarkRun, "a black outline this many pixels wide around the text",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       const double pixels = value.toDouble(&ok);
       request.OutlinePixels = pixels;
       return ok && pixels >= 0 && pixels <= 1000;
     }},
    {"--weight", "N", kMarkRun, "the text's weight, 100 (thin) to 900 (black) (700)",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.Text.Weight = value.toInt(&ok);
       return ok && request.Text.Weight >= kLightestTextWeight &&
              request.Text.Weight <= kHeaviestTextWeight;
     }},
    {"--shadow", nullptr, kMarkRun, "a drop shadow in black, down and right of the text",
     [](TRequest& request, const QString&) {
       request.Text.Shadow = true;
       return true;
     }},
    {"--tile", "[SPACING]", kMarkRun,
     "repeat the mark over the whole picture, SPACING (0.5) times its size apart",
     [](TRequest& request, const QString& value) {
       // An empty value means that --tile stood alone and gets the default spacing; anything else
       // has to parse as a number.
       bool ok = value.isEmpty();
       const double spacing = ok ? kDefaultTileSpacing : value.toDouble(&ok);
       // Written as a negated range so that NaN is refused too. It returns before the assignment,
       // so trying a file name here leaves the pattern as it was.
       if (!ok || !(spacing >= 0 && spacing <= 100)) return false;
       request.Pattern.TileSpacing = spacing;
       return true;
     }},
    // Only the first argument names a command, so --rotate here is the mark's own.
    {"--rotate", "DEG", kMarkRun, "turn the mark by DEG degrees, clockwise",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.Pattern.Angle = value.toDouble(&ok);
       // The range is open, as -45 and 720 are both angles, but "inf" and "nan" parse as doubles
       // and have to be kept out.
       return ok && std::isfinite(request.Pattern.Angle);
     }},
    {"--max-size", "PX", kPictureRun | kMarkRun | kPresetRun,
     "shrink a picture larger than PX pixels on its longest side, by area",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       request.Copy.MaxSize = value.toInt(&ok);
       return ok && request.Copy.MaxSize > 0;
     }},
    {"--quality", "Q", kPictureRun | kMarkRun | kPresetRun,
     "the quality, 1..100, of JPEG and WebP pictures encoded anew (90)",
     [](TRequest& request, const QString& value) {
       bool ok = false;
       const int quality = value.toInt(&ok);
       request.Copy.Encoding.Quality = quality;
       return ok && quality >= 1 && quality <= 100;
     }},
    // Whether a format is written under EXT is the run's to tell: the options are read
    // without the pictures' classes.
    {"--format", "EXT", kMarkRun | kPresetRun,
     "write every copy in the format written under EXT (jpg, png, webp, tif, ...), named .EXT",
     [](TRequest& request, const QString& value) {
       // Lower case, so that JPG and jpg are one format to the run and in the names of the copies.
       request.Batch.Format = value.toLower();
       return !value.isEmpty();
     }},
    {"--reencode", nullptr, kMarkRun | kPresetRun, nullptr,
     [](TRequest& request, const QString&) {
       request.Reencode = true;
       return true;
     }},
};

// --reencode's line names the encoder's quality, which lives with the JPEG writer.
QString DescriptionOf(const TOption& option) {
  if (option.Description) return QString::fromUtf8(option.Description);
  return QStringLiteral("every JPEG by %1, not only the mark's blocks").arg(FullReencodeName());
}

const TOption* OptionNamed(const QString& name, TRunKind kind) {
  // The kind is part of the match: --overwrite finds the picture row for --convert and the other
  // row for --mark.
  for (const TOption& option : kOptions)
    if ((option.Kinds & kind) && name == QLatin1String(option.Name)) return &option;
  return nullptr;
}

// Looks at the names whatever the run, so that TakeArguments can tell an option of another command
// from a misspelt one.
bool IsAnyOption(const QString& name) {
  return std::any_of(std::begin(kOptions), std::end(kOptions),
                     [&](const TOption& option) { return name == QLatin1String(option.Name); });
}

// Sets the request's options from the arguments and leaves the others as its parameters:
// "--" and what follows it are no options. The problem, in words, with an option the run
// (runName) does not take, a missing value or a wrong one.
std::optional<QString> TakeArguments(const QStringList& arguments, TRunKind kind,
                                     const QString& runName, TRequest& request) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) {
      // Everything after "--" is kept as it stands, so a file named -a.png can be given.
      request.Parameters << arguments.mid(i + 1);
      return std::nullopt;
    }
    // Parameters keep their order on the command line, also with options between them; the mark's
    // position at the front and IN OUT at the end rest on that.
    if (!argument.startsWith(QLatin1Char('-'))) {
      request.Parameters << argument;
      continue;
    }
    // A lone "-" also gets here and is an unknown option; it has a meaning just as the value of
    // --files-from, which is taken below without this test.
    const TOption* option = OptionNamed(argument, kind);
    if (!option) {
      if (IsAnyOption(argument))
        return QStringLiteral("%1 does not go with %2").arg(argument, runName);
      return QStringLiteral("unknown option %1").arg(argument);
    }
    QString value;
    // In "--tile 0.7 a.png" the 0.7 is accepted and skipped. In "--tile a.png" the name is
    // refused, the row is taken again below with an empty value, and a.png becomes a parameter on
    // the next turn. A picture named plainly "2" would be read as the spacing.
    if (option->Value && option->Value[0] == '[') {
      // The next argument is the value when it is one.
      if (i + 1 < arguments.size() && option->Take(request, arguments[i + 1])) {
        ++i;
        continue;
      }
    } else if (option->Value) {
      if (i + 1 >= arguments.size()) return QStringLiteral("%1 needs a value").arg(argument);
      // The value is not checked for a leading dash, which lets "--rotate -45" and "--files-from
      // -" work. It also means that an option whose value was forgotten takes the next option as
      // its value.
      value = arguments[++i];
    }
    // A switch arrives here with an empty value, which its row ignores.
    if (!option->Take(request, value))
      return QStringLiteral("wrong value for %1: %2").arg(argument, value);
  }
  return std::nullopt;
}

const TCommand kCommands[] = {
    {"--convert", kPictureRun, "IN OUT"},
    {"--rotate", kPictureRun, "left|right IN OUT"},
    {"--resize", kPictureRun, "WIDTHxHEIGHT IN OUT"},
    {"--mark", kMarkRun, "MARK [PATH]..."},
    {"--preset", kPresetRun, "FILE [PATH]..."},
    {"--help", kHelpRun, ""},
};

// The change that a picture command's parameters before IN OUT name; nothing when they are
// wrong.
std::optional<TPictureChange> PictureChangeOf(const QString& command,
                                              const QStringList& parameters) {
  using TKind = TPictureChange::TKind;
  // Nothing may precede IN OUT here, so a third name falls through to the failure at the end. The
  // default change is Keep: the picture is only written in another format.
  if (command == QLatin1String("--convert") && parameters.isEmpty()) return TPictureChange{};
  if (command == QLatin1String("--rotate") && parameters.size() == 1) {
    if (parameters[0] == QLatin1String("left")) return TPictureChange{TKind::TurnLeft};
    if (parameters[0] == QLatin1String("right")) return TPictureChange{TKind::TurnRight};
    return std::nullopt;
  }
  if (command == QLatin1String("--resize") && parameters.size() == 1) {
    // Nine digits at most keep both numbers within an int: 999999999 is below 2147483647, so toInt
    // cannot overflow.
    static const QRegularExpression size(QStringLiteral("^([0-9]{1,9})x([0-9]{1,9})$"));
    const QRegularExpressionMatch match = size.match(parameters[0]);
    if (!match.hasMatch()) return std::nullopt;
    const int width = match.captured(1).toInt(), height = match.captured(2).toInt();
    // The pattern admits zeros, as in 0x600, which are no size for a picture.
    if (width <= 0 || height <= 0) return std::nullopt;
    return TPictureChange{TKind::Resize, width, height};
  }
  return std::nullopt;
}

// Checks the parameters that the options left against the command's: a picture command's
// change and IN OUT, whose change it takes; a mark's MARK (none with --text, unless it comes
// first) or a preset's FILE, and a PATH at least (none with --files-from); nothing for --help.
bool TakeParameters(TRequest& request) {
  const QStringList& parameters = request.Parameters;
  switch (request.Kind) {
    case kPictureRun: {
      // Needed before the subtraction below: with fewer than two parameters there is no IN OUT to
      // set aside.
      if (parameters.size() < 2) return false;
      // For "--resize 800x600 a.png b.png" three parameters are left, and the first 3 - 2 = 1 of
      // them, 800x600, names the change.
      const std::optional<TPictureChange> change =
          PictureChangeOf(request.Command, parameters.mid(0, parameters.size() - 2));
      if (change) request.Change = *change;
      return change.has_value();
    }
    case kMarkRun:
    case kPresetRun: {
      const bool markOrPreset =
          request.Kind == kPresetRun || request.Text.Text.isEmpty() || request.MarkFirst;
      // "--mark logo.png a.jpg" needs 1 + 1 = 2 parameters. "--mark --text Hi a.jpg" needs 0 + 1,
      // and with --files-from as well 0 + 0, so that the list alone can supply the pictures.
      return parameters.size() >= (markOrPreset ? 1 : 0) + (request.FilesFrom.isEmpty() ? 1 : 0);
    }
    case kHelpRun:
      return parameters.isEmpty();
    // No row of kCommands has this kind; the window's names are taken by WindowRunNames, which
    // does not come through here.
    case kWindowRun:
      break;
  }
  return true;
}

const TCommand* CommandNamed(const char* name) {
  for (const TCommand& command : kCommands)
    if (std::strcmp(name, command.Name) == 0) return &command;
  return nullptr;
}

// Keeps "[OPTION]..." out of the usage line of --help, which no option row names.
bool TakesOptions(TRunKind kind) {
  return std::any_of(std::begin(kOptions), std::end(kOptions),
                     [kind](const TOption& option) { return (option.Kinds & kind) != 0; });
}

// The usage, from the tables: a line a command, then each command's options, their
// descriptions in a column.
QString UsageText() {
  // The width of a usage line and the column where descriptions begin, both in characters.
  constexpr qsizetype kLineWidth = 80, kColumn = 18;
  QString text = QStringLiteral(
      "usage: lumeno [--] [FILE|FOLDER]...   the window, with these "
      "pictures listed\n");
  for (const TCommand& command : kCommands) {
    text += QStringLiteral("       lumeno ") + QLatin1String(command.Name);
    if (TakesOptions(command.Kind)) text += QStringLiteral(" [OPTION]...");
    if (*command.Parameters) text += QLatin1Char(' ') + QLatin1String(command.Parameters);
    text += QLatin1Char('\n');
  }
  // Options are listed once for each kind, under all the commands that share it. A new kind of run
  // that takes options has to be added here to have them shown.
  for (const TRunKind kind : {kPictureRun, kMarkRun, kPresetRun}) {
    QStringList commands;
    for (const TCommand& command : kCommands)
      if (command.Kind == kind) commands << QLatin1String(command.Name);
    text += QStringLiteral("options of %1:\n").arg(commands.join(QStringLiteral(", ")));
    for (const TOption& option : kOptions) {
      if (!(option.Kinds & kind)) continue;
      QString line = QStringLiteral("  ") + QLatin1String(option.Name);
      if (option.Value) line += QLatin1Char(' ') + QLatin1String(option.Value);
      // A name that fills its column has its description begin on the next line.
      if (line.size() > kColumn - 2) {
        text += line + QLatin1Char('\n');
        line.clear();
      }
      for (const QString& word : DescriptionOf(option).split(QLatin1Char(' '))) {
        // True for the first word alone: it pads the name, or the line just emptied, to the
        // column. From then on the line is at least 18 long and words are wrapped at 80.
        if (line.size() < kColumn) {
          line = line.leftJustified(kColumn) + word;
        } else if (line.size() + 1 + word.size() > kLineWidth) {
          text += line + QLatin1Char('\n');
          line = QString(kColumn, QLatin1Char(' ')) + word;
        } else {
          line += QLatin1Char(' ') + word;
        }
      }
      text += line + QLatin1Char('\n');
    }
  }
  return text;
}

}  // namespace

void PrintLine(std::FILE* stream, const QString& text) {
  const QByteArray bytes = PrintableBytes(text) + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

void PrintError(const QString& message) { PrintLine(stderr, QStringLiteral("lumeno: ") + message); }

int UsageError(const QString& problem) {
  PrintError(problem);
  // The problem comes first, then the same text as --help, but on standard error so that it does
  // not mix with a run's output.
  std::fputs(UsageText().toUtf8().constData(), stderr);
  return kExitUsage;
}

// The count is tested first because argv[1] is a null pointer when there are no arguments, and
// CommandNamed compares it as a string.
bool IsCommandLineRun(int argc, char** argv) { return argc >= 2 && CommandNamed(argv[1]); }

std::optional<TRequest> CommandRequest(int argc, char** argv) {
  const TCommand* command = argc >= 2 ? CommandNamed(argv[1]) : nullptr;
  if (!command) {
    UsageError(QStringLiteral("no command"));
    return std::nullopt;
  }
  TRequest request;
  request.Command = QLatin1String(command->Name);
  request.Kind = command->Kind;
  // Leaves out the program's name and the command itself, so a later --rotate is looked up as an
  // option.
  const QStringList arguments = ArgumentNames(argc, argv).mid(2);
  // Taken from the arguments before the options are removed: afterwards "--mark a.png --text Hi"
  // and "--mark --text Hi a.png" leave the same parameters, though a.png is the mark in the first
  // and a picture in the second.
  request.MarkFirst = !arguments.isEmpty() && !arguments[0].startsWith(QLatin1Char('-'));
  if (const std::optional<QString> problem =
          TakeArguments(arguments, command->Kind, request.Command, request)) {
    UsageError(*problem);
    return std::nullopt;
  }
  // Reads the Kind, Command and MarkFirst set above as well as the options, so it comes after all
  // of them.
  if (!TakeParameters(request)) {
    UsageError(QStringLiteral("wrong arguments for %1").arg(request.Command));
    return std::nullopt;
  }
  return request;
}

std::optional<QStringList> WindowRunNames(const QStringList& arguments) {
  TRequest request;
  // No option row has the window's bit, so any argument that begins with a dash is a problem here,
  // unless it follows "--".
  const std::optional<QString> problem =
      TakeArguments(arguments, kWindowRun, QStringLiteral("the window"), request);
  if (!problem) return request.Parameters;
  UsageError(*problem);
  return std::nullopt;
}

int RunHelp() {
  std::fputs(UsageText().toUtf8().constData(), stdout);
  return 0;
}
