#include "desktop.h"

#include "errors.h"
#include "qt_edge.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>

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
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  }
}

void ShowBox(QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok, BoxOwner());
  StayAboveOwner(box);
  box.exec();
}

// Opens the file through xdg-open, which hands it to the desktop's program for its type. What
// keeps it from opening (no xdg-open, or its failure) is said on screen, not only on stderr.
bool OpenWithXdgOpen(const FilePath& path) {
  if (path.isEmpty()) return false;
  const QString shown = QDir::toNativeSeparators(ToQString(path.text()));
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    ShowError(QStringLiteral("Nothing can open \"%1\": xdg-open, which asks the desktop for the "
                             "program of a file, is not installed (package xdg-utils).")
                  .arg(shown));
    return false;
  }
  auto* process = new QProcess(qApp);
  QObject::connect(process, &QProcess::finished, process,
                   [process, shown](int exitCode, QProcess::ExitStatus status) {
                     process->deleteLater();
                     // An opener still running when the program ends is stopped with it,
                     // which is no failure to tell, and no box can be shown by then.
                     if (QCoreApplication::closingDown()) return;
                     if (status == QProcess::NormalExit && exitCode == 0) return;
                     ShowError(QStringLiteral("Nothing could open \"%1\": xdg-open ended with "
                                              "status %2 (no program may be set for its type).")
                                   .arg(shown)
                                   .arg(exitCode));
                   });
  // The program ignores SIGXFSZ for its own saves (see main); what the desktop starts for the file
  // gets the default back, as an ignored signal outlives exec.
  process->setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_DFL); });
  process->start(opener, {FileUrl(path).toString(QUrl::FullyEncoded)});
  return true;
}

DesktopHandlers DefaultHandlers() {
  return {
      [](const QString& text) { ShowBox(QMessageBox::Information, text); },
      [](const QString& text) { ShowBox(QMessageBox::Critical, text); },
      OpenWithXdgOpen,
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
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() == reload) return ChangedFileChoice::kReload;
        if (box.clickedButton() == overwrite) return ChangedFileChoice::kOverwrite;
        return ChangedFileChoice::kCancel;
      },
      [](const QString& shownName) {
        QMessageBox box(QMessageBox::Warning, ApplicationTitle(),
                        QStringLiteral("The comment of \"%1\" was edited and not saved.\n\n"
                                       "Save it, discard the edit, or cancel?")
                            .arg(QDir::toNativeSeparators(shownName)),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, BoxOwner());
        StayAboveOwner(box);
        box.setDefaultButton(QMessageBox::Save);
        switch (box.exec()) {
          case QMessageBox::Save:
            return UnsavedEditChoice::kSave;
          case QMessageBox::Discard:
            return UnsavedEditChoice::kDiscard;
          default:
            return UnsavedEditChoice::kCancel;
        }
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
  if (!handlers.askAboutChangedFile) handlers.askAboutChangedFile = defaults.askAboutChangedFile;
  if (!handlers.askAboutUnsavedEdit) handlers.askAboutUnsavedEdit = defaults.askAboutUnsavedEdit;
  return std::exchange(Handlers(), std::move(handlers));
}

QString ApplicationTitle() { return QStringLiteral("Annotra"); }

void ShowMessage(const QString& text) { Handlers().showMessage(text); }
void ShowError(const QString& text) { Handlers().showError(text); }
bool OpenWithDefaultProgram(const FilePath& path) { return Handlers().openFile(path); }
ChangedFileChoice AskAboutChangedFile(const QString& shownName) {
  return Handlers().askAboutChangedFile(shownName);
}
UnsavedEditChoice AskAboutUnsavedEdit(const QString& shownName) {
  return Handlers().askAboutUnsavedEdit(shownName);
}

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
