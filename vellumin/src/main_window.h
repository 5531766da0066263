#pragma once
// The window: the unit the original design calls `main` (its form TForm1), named here for what it
// holds.

#include "code_page.h"
#include "file_path.h"
#include "file_system.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

class PictureBox;
class PreviewLoader;
class SplitterBar;

// What the window needs to know at start-up.
struct StartUp {
  QList<FilePath> parameters;    // the command-line parameters, program name excluded
  bool toggleShellVerb = false;  // Ctrl held at start, or --toggle-shell-verb
  QString programPath;           // the program that the shell verb starts
  QString settingsPath;          // the settings file
};

// The comment editor's window: the comment of one JPEG file above a preview of the picture, and
// the check boxes that set how Save treats the file.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(StartUp startUp, QWidget* parent = nullptr);

  // The start-up only toggled the shell verb: the program ends without showing the window.
  bool terminated() const { return terminated_; }
  // The program's exit code after such a start-up: 0, or 1 when the toggle failed.
  int exitCode() const { return exitCode_; }
  // The full path of the file shown; empty when none is.
  const FilePath& fileName() const { return FileName; }
  // The memo's text, lines separated by LF.
  QString memoText() const;
  // The preview decodes in the background: true until its picture (or its error) has arrived.
  bool previewPending() const;

  bool ToggleShellVerb();
  void LoadComment(const FilePath& aFileName);
  void WMDropFiles(const QList<FilePath>& paths);
  void Button1Click();
  void Image1DblClick();
  void ShowBxClick();
  void LoadSettings();
  void SaveSettings();

  QPlainTextEdit* Memo1;
  SplitterBar* Splitter1;
  PictureBox* Image1;
  QWidget* Panel1;
  QCheckBox* ShowBx;
  QCheckBox* BackBx;
  QCheckBox* KeepDateBx;
  QCheckBox* Readonlybox;
  QPushButton* Button1;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls();
  void connectHandlers();
  void FormCreate();
  void FormClose();
  void openJpeg(const FilePath& path);
  // Whether the window may drop what the memo shows: true without an edit that no save wrote;
  // with one, as the user answers (Save saves first).
  bool mayDropEdit();
  void setMemoHeight(int height);
  void layoutControls();

  StartUp startUp_;
  PreviewLoader* previewLoader_;
  FilePath FileName;
  // The file as it was when shown: Save asks before it writes over another program's change.
  std::optional<FileIdentity> shownFile_;
  CodePage codePage_ = CodePage::Locale();
  // The memo's text as last loaded or saved, and the comment bytes it stands for: a save of that
  // text writes those bytes, so an unchanged save keeps what the memo cannot tell apart (U+2028
  // and U+2029 in a comment show as line breaks).
  QString shownText_;
  std::string shownComment_;
  bool terminated_ = false;
  int exitCode_ = 0;
  int memoHeight_ = 0;
  int dragStartHeight_ = 0;
};
