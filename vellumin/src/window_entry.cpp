#include "window_entry.h"

#include "controls.h"
#include "ini_file.h"
#include "main_window.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// For start-up benchmarks: with VELLUMIN_QUIT_AFTER_FIRST_PAINT set, the program ends as soon as
// the window has been painted once ("preview": once the preview has painted its picture), at
// once, without waiting for a preview still decoding.
class QuitAfterPaint : public QObject {
 public:
  QuitAfterPaint(QWidget* watched, std::function<bool()> ready)
      : QObject(watched), ready_(std::move(ready)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && ready_()) {
      QTimer::singleShot(0, [] { std::_Exit(0); });
    }
    return false;
  }

 private:
  std::function<bool()> ready_;
};

// While it lives, the toolkit's failure to reach a display (which it reports as fatal) ends the
// program with exit status 1 and a line that says what needed the display, instead of an abort.
class DisplayRequired {
 public:
  explicit DisplayRequired(const char* what) {
    what_ = what;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~DisplayRequired() { qInstallMessageHandler(previous_); }
  DisplayRequired(const DisplayRequired&) = delete;
  DisplayRequired& operator=(const DisplayRequired&) = delete;

 private:
  static QByteArray Describe(const char* variable) {
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? QByteArray(variable) + " is not set"
                           : QByteArray(variable) + "=\"" + value + '"';
  }
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
      previous_(type, context, text);
      return;
    }
    std::fprintf(stderr,
                 "vellumin: %s needs a display, and none could be opened (%s, %s). --print, "
                 "--comment and --comment-file need none.\n",
                 what_, Describe("DISPLAY").constData(), Describe("WAYLAND_DISPLAY").constData());
    std::_Exit(1);
  }

  static inline const char* what_ = nullptr;
  static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace

extern "C" int VelluminRunWindow(const char* program, const Invocation& invocation) {
  // The toolkit sees its own options only, so that it takes no file name for one of them.
  std::vector<std::string> toolkitArgs = {program};
  toolkitArgs.insert(toolkitArgs.end(), invocation.toolkitArgs.begin(),
                     invocation.toolkitArgs.end());
  std::vector<char*> argv;
  argv.reserve(toolkitArgs.size() + 1);
  for (std::string& arg : toolkitArgs) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(toolkitArgs.size());
  std::optional<QApplication> app;
  {
    const DisplayRequired display(invocation.toggleShellVerb
                                      ? "--toggle-shell-verb (it shows its result in a message box)"
                                      : "the window");
    app.emplace(argc, argv.data());
  }
  QApplication::setApplicationName(QStringLiteral("vellumin"));
  // The Wayland app id names the installed desktop entry, which carries the AppStream id.
  QGuiApplication::setDesktopFileName(QStringLiteral(VELLUMIN_DESKTOP_ID));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vellumin")));

  StartUp startUp;
  if (!invocation.paths.empty()) startUp.parameters = {invocation.paths.front()};
  startUp.toggleShellVerb = invocation.toggleShellVerb ||
                            QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
  startUp.programPath = QCoreApplication::applicationFilePath();
  startUp.settingsPath = SettingsFilePath(startUp.programPath);

  TForm1 form(startUp);
  if (form.terminated()) return form.exitCode();
  if (qEnvironmentVariableIsSet("VELLUMIN_QUIT_AFTER_FIRST_PAINT")) {
    if (qEnvironmentVariable("VELLUMIN_QUIT_AFTER_FIRST_PAINT") == QLatin1String("preview")) {
      new QuitAfterPaint(form.Image1, [&form] { return form.Image1->hasPicture(); });
    } else {
      new QuitAfterPaint(&form, [] { return true; });
    }
  }
  form.show();
  return QApplication::exec();
}
