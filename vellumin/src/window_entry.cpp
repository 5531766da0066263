#include "window_entry.h"

#include "controls.h"
#include "ini_file.h"
#include "main_window.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdlib>
#include <functional>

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

}  // namespace

extern "C" int VelluminRunWindow(int& argc, char** argv, bool toggleShellVerb) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vellumin"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vellumin"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vellumin")));

  StartUp startUp;
  startUp.parameters = QApplication::arguments().mid(1);
  startUp.parameters.removeAll(QStringLiteral("--toggle-shell-verb"));
  startUp.toggleShellVerb =
      toggleShellVerb || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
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
  return app.exec();
}
