#pragma once
// The dialogs and the status bar of the windows: the colour chooser, the save and open
// dialogs, and the translation of the windows' "|" filters into Qt's name filters. Each
// dialog can be answered by tests in the user's place.

#include "types.h"

#include <QStatusBar>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QMessageBox;
class QResizeEvent;
class QWidget;

// Widens a message box so that a title bar shows its whole title. The box sizes itself by its
// text alone, and compositors that draw the title bar by the window's width (weston, mutter)
// cut the title of a box with a short text. The room is the title in bold, which title bars
// use, with the title bar's three buttons on either side, since it is centred.
void FitTitle(QMessageBox& box);

// The status bar with one simple panel: the whole bar shows one text. A text wider than the
// bar (a long path, an error) is shortened in the middle and never widens the window; the
// panel's tool tip then holds all of it.
class TStatusBar : public QStatusBar {
 public:
  explicit TStatusBar(QWidget* parent);
  QString SimpleText() const;
  void SetSimpleText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* FText;
  QString FSimpleText;
  void ShowSimpleText();
};

// The colour chooser of "Background colour". Execute shows Qt's colour dialog unless
// OnExecute answers in its place (tests do).
class TColorDialog {
 public:
  TColor Color = clWhite;
  std::function<bool(TColorDialog&)> OnExecute;
  // True when the user confirmed; Color is then the chosen colour.
  bool Execute(QWidget* parent);
};

// The save dialog of "Save As...". It keeps its file name and selected filter between
// uses. Execute shows Qt's file dialog unless OnExecute answers in its place; Qt's dialog
// asks before the name chosen replaces a file.
class TSavePictureDialog {
 public:
  // Pairs of description and pattern list, separated by "|".
  QString Filter;
  QString InitialDir;
  QString DefaultExt = QStringLiteral("jpg");
  QString FileName;
  int FilterIndex = 1;  // 1-based
  std::function<bool(TSavePictureDialog&)> OnExecute;

  // Where the dialog opens: the folder of the last name when it has one, else InitialDir.
  QString StartFolder() const;
  // True when the user confirmed a name; FileName is then that name, with DefaultExt
  // added when it was typed without an extension.
  bool Execute(QWidget* parent);
};

// The name that a file dialog's answer stands for. Qt's dialogs list names through a
// decoding that turns each byte that is not UTF-8 into U+FFFD, and such a byte cannot be
// typed: an answer with \xHH in it (as the program shows such a byte) is taken as that
// byte, and an answer with U+FFFD that names no file as the one name in its folder that
// looks like it. Any other answer is taken as it is.
QString NameMeantInDialog(const QString& answer);

// The "Description|*.a;*.b|..." filters of both windows' file dialogs as Qt's name
// filters "Description (*.a *.b)".
QStringList QtNameFilters(const QString& filter);

// Qt's open dialog for one file, in folder, offering the "|" filter with its
// first entry chosen: the chosen file, or empty when cancelled.
QString ExecuteOpenPictureDialog(QWidget* parent, const QString& folder, const QString& filter);

// What the main window's open dialog chooses: files, or one folder. Qt's dialogs have no
// mode for either.
enum class TOpenChoice { Files, Folder };

// Qt's open dialog for one or more existing files (offering the "|" filter) or for one
// folder, in folder: the chosen names, or none when cancelled.
QStringList ExecuteOpenDialog(QWidget* parent, TOpenChoice choice, const QString& folder,
                              const QString& filter);

// Where a window's open dialog starts: the user's pictures folder, as the desktop names it
// (the home folder when there is none), until something is chosen there, then the folder
// that the last choice lay in.
class TOpenStartFolder {
 public:
  QString Folder();
  void Chose(const QString& chosen);

 private:
  QString FFolder;
};
