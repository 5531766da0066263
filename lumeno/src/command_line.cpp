#include "command_line.h"

#include "bitmapstuff.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: lumeno --convert IN OUT\n"
    "       lumeno --rotate left|right IN OUT\n"
    "       lumeno --resize WIDTHxHEIGHT IN OUT\n";

using Operation = std::function<void(TBitmap&)>;

// The operation an option names, or nothing when its parameters are wrong.
std::optional<Operation> ParseOperation(const QString& option, const QStringList& parameters) {
  if (option == QLatin1String("--convert") && parameters.isEmpty())
    return Operation([](TBitmap&) {});
  if (option == QLatin1String("--rotate") && parameters.size() == 1) {
    if (parameters[0] == QLatin1String("left")) return Operation(RotateBitmapLeft);
    if (parameters[0] == QLatin1String("right")) return Operation(RotateBitmapRight);
    return std::nullopt;
  }
  if (option == QLatin1String("--resize") && parameters.size() == 1) {
    static const QRegularExpression size(QStringLiteral("^([0-9]{1,9})x([0-9]{1,9})$"));
    const QRegularExpressionMatch match = size.match(parameters[0]);
    if (!match.hasMatch()) return std::nullopt;
    const int width = match.captured(1).toInt(), height = match.captured(2).toInt();
    if (width <= 0 || height <= 0) return std::nullopt;
    return Operation([width, height](TBitmap& bitmap) {
      ResizeGraphic(&bitmap, width, height, HalftoneFilter);
    });
  }
  return std::nullopt;
}

int Run(const QStringList& arguments) {
  const QString option = arguments.value(0);
  // Every option ends with IN OUT; what lies between is the option's own.
  if (arguments.size() < 3) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  const QString input = arguments[arguments.size() - 2], output = arguments.last();
  const std::optional<Operation> operation =
      ParseOperation(option, arguments.mid(1, arguments.size() - 3));
  if (!operation) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  try {
    std::unique_ptr<TBitmap> bitmap = LoadBitmapFromFile(input);
    (*operation)(*bitmap);
    QString savedName;
    SavePictureByExtension(bitmap.get(), output, QStringLiteral(".bmp"), savedName);
    std::printf("%s\n", savedName.toLocal8Bit().constData());
    return ExitSuccess;
  } catch (const Exception& error) {
    std::fprintf(stderr, "lumeno: %s\n", error.Message().toLocal8Bit().constData());
  } catch (const std::bad_alloc&) {
    std::fputs("lumeno: not enough memory\n", stderr);
  }
  return ExitFailed;
}

// Without a desktop session Qt warns, while it starts, that it has no runtime folder and
// makes one of its own; a batch run never uses that folder, so the warning is noise.
QtMessageHandler PreviousMessageHandler = nullptr;

void DropMissingRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context,
                                     const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
    return;
  PreviousMessageHandler(type, context, message);
}

}  // namespace

bool IsCommandLineRun(int argc, char** argv) {
  if (argc < 2) return false;
  for (const char* option : {"--convert", "--rotate", "--resize"})
    if (std::strcmp(argv[1], option) == 0) return true;
  return false;
}

int RunCommandLine(int argc, char** argv) {
  // Drawing pictures needs a GUI application but no display; one that already runs
  // (a test's) is used as it is.
  std::optional<QGuiApplication> application;
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PreviousMessageHandler = qInstallMessageHandler(DropMissingRuntimeFolderWarning);
    application.emplace(argc, argv);
    qInstallMessageHandler(PreviousMessageHandler);
  }
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return Run(arguments);
}
