/*
 * Sends message boxes, the opening of files and the question about a changed file through one set
 * of handlers shared by the process. The free functions at the end just forward to that set, so
 * replacing it redirects their callers too. RunCommand builds on this: an exception from a command
 * becomes a call to ShowError.
 */
#include "desktop.h"

#include "errors.h"
#include "qt_edge.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// The window a box belongs to: the active one, else the first one shown (at start-up, the
// window system may not have activated it yet); none before any is shown.
QWidget* BoxOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->isWindow()) return widget;
  }
  return nullptr;
}

// A box made with BoxOwner() stands above that window, also above one that stays on top of all
// others.
void StayAboveOwner(QMessageBox& box) {
  const QWidget* owner = box.parentWidget();
  if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    // Done before exec() shows the box, as changing a window flag hides a widget that is already
    // visible.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  }
}

void ShowBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, BoxOwner());
  StayAboveOwner(box);
  box.exec();
}

DesktopHandlers DefaultHandlers() {
  return {
      [](const QString& text) { ShowBox(QMessageBox::Information, text); },
      [](const QString& text) { ShowBox(QMessageBox::Critical, text); },
      [](const FilePath& path) {
        // An empty path counts as a failure without the desktop being asked.
        return !path.isEmpty() && QDesktopServices::openUrl(FileUrl(path));
      },
      [](const QString& shownName) {
        QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                        QStringLiteral("\"%1\" was changed by another program since it was shown "
                                       "here.\n\nReload it (the text typed here is dropped), "
                                       "overwrite its comment with the text typed here, or "
                                       "cancel?")
                            .arg(QDir::toNativeSeparators(shownName)),
                        QMessageBox::NoButton, BoxOwner());
        StayAboveOwner(box);
        QPushButton* reload = box.addButton(QStringLiteral("Reload"), QMessageBox::AcceptRole);
        QPushButton* overwrite =
            box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
        // Enter picks Cancel, so a stray key press neither drops the typed text nor overwrites the
        // comment.
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        // The clicked button is compared, since exec() returns no standard button value for
        // buttons added with their own text.
        if (box.clickedButton() == reload) return ChangedFileChoice::kReload;
        if (box.clickedButton() == overwrite) return ChangedFileChoice::kOverwrite;
        return ChangedFileChoice::kCancel;
      },
  };
}

DesktopHandlers& Handlers() {
  // Built at the first call, so it is ready even for a caller that runs during static
  // initialisation.
  static DesktopHandlers handlers = DefaultHandlers();
  return handlers;
}

}  // namespace

// Empty members are filled in before the exchange, so the forwarding functions can call a handler
// without testing it first. Passing {} therefore brings back the defaults, and passing the
// returned set to a second call undoes the first.
DesktopHandlers SetDesktopHandlers(DesktopHandlers handlers) {
  const DesktopHandlers defaults = DefaultHandlers();
  if (!handlers.showMessage) handlers.showMessage = defaults.showMessage;
  if (!handlers.showError) handlers.showError = defaults.showError;
  if (!handlers.openFile) handlers.openFile = defaults.openFile;
  if (!handlers.askAboutChangedFile) handlers.askAboutChangedFile = defaults.askAboutChangedFile;
  return std::exchange(Handlers(), std::move(handlers));
}

QString ApplicationTitle() { return QStringLiteral("Annotra"); }

void ShowMessage(const QString& text) { Handlers().showMessage(text); }
void ShowError(const QString& text) { Handlers().showError(text); }
bool OpenWithDefaultProgram(const FilePath& path) { return Handlers().openFile(path); }
ChangedFileChoice AskAboutChangedFile(const QString& shownName) {
  return Handlers().askAboutChangedFile(shownName);
}

// Exception is caught ahead of its base std::exception because its text is UTF-8, while what() of
// any other is read in the locale's encoding. Something thrown that does not derive from
// std::exception passes on to the caller.
bool RunCommand(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const Exception& error) {
    ShowError(ToQString(error.text()));
  } catch (const std::exception& error) {
    ShowError(QString::fromLocal8Bit(error.what()));
  }
  return false;
}
