#pragma once
// What the window asks of the desktop: message boxes, opening a file with its program, the error
// wrapper.

#include "file_path.h"

#include <QString>

#include <functional>

// What to do with a file that another program changed since the window showed it.
enum class ChangedFileChoice {
  kReload,     // show the file as it is now; the text typed is dropped
  kOverwrite,  // save the text typed into the file as it is now
  kCancel,
};

// What to do with an edit of the comment that no save wrote, before the window drops it.
enum class UnsavedEditChoice {
  kSave,     // save it first
  kDiscard,  // drop it
  kCancel,   // keep the window as it is
};

// What the program asks of the desktop: message boxes and opening a file with its default
// program. Tests replace the handlers so that no modal box ever waits for a person.
struct DesktopHandlers {
  std::function<void(const QString&)> showMessage;
  std::function<void(const QString&)> showError;
  std::function<bool(const FilePath&)> openFile;
  std::function<ChangedFileChoice(const QString&)> askAboutChangedFile;
  std::function<UnsavedEditChoice(const QString&)> askAboutUnsavedEdit;
};

// Installs handlers and returns the ones they replace; an empty handler keeps the default.
DesktopHandlers SetDesktopHandlers(DesktopHandlers handlers);

// The title of the program's windows and boxes.
QString ApplicationTitle();

void ShowMessage(const QString& text);
void ShowError(const QString& text);
// Opens the file with the program the desktop associates with it (through xdg-open); false when
// that cannot start. What keeps the file from opening is shown in an error box.
bool OpenWithDefaultProgram(const FilePath& path);
// Asks what to do with the file shownName, which another program has changed.
ChangedFileChoice AskAboutChangedFile(const QString& shownName);
// Asks what to do with the edit of the comment of shownName that no save wrote.
UnsavedEditChoice AskAboutUnsavedEdit(const QString& shownName);

// The one place where a command's failure is caught: its text goes to ShowError and the program
// carries on. Returns whether the command ran to its end.
bool RunCommand(const std::function<void()>& command);
