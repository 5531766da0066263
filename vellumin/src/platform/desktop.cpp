#include "desktop.h"

#include "errors.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace {

DesktopHandlers DefaultHandlers() {
  return {
      [](const QString& text) {
        QMessageBox::information(QApplication::activeWindow(), ApplicationTitle(), text);
      },
      [](const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), ApplicationTitle(), text);
      },
      [](const QString& path) {
        return !path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
      },
  };
}

DesktopHandlers& Handlers() {
  static DesktopHandlers handlers = DefaultHandlers();
  return handlers;
}

}  // namespace

DesktopHandlers SetDesktopHandlers(DesktopHandlers handlers) {
  const DesktopHandlers defaults = DefaultHandlers();
  if (!handlers.showMessage) handlers.showMessage = defaults.showMessage;
  if (!handlers.showError) handlers.showError = defaults.showError;
  if (!handlers.openFile) handlers.openFile = defaults.openFile;
  return std::exchange(Handlers(), std::move(handlers));
}

QString ApplicationTitle() { return QStringLiteral("Annotra"); }

void ShowMessage(const QString& text) { Handlers().showMessage(text); }
void ShowError(const QString& text) { Handlers().showError(text); }
bool OpenWithDefaultProgram(const QString& path) { return Handlers().openFile(path); }

bool RunCommand(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const Exception& error) {
    ShowError(error.text());
  } catch (const std::exception& error) {
    ShowError(QString::fromLocal8Bit(error.what()));
  }
  return false;
}
