#pragma once
// The main window of the mark program: the picture view above a one-line status bar, the
// list of dropped picture files and the browsing through it, and every command of the
// window's one context menu (picture commands, applying the mark, capturing, saving).

#include "BitMapList.h"
#include "TNTZoomer.h"
#include "picture_list.h"
#include "types.h"

#include <QPoint>
#include <QStatusBar>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;

// The status bar with one simple panel: the whole bar shows one text.
class TStatusBar : public QStatusBar {
 public:
  explicit TStatusBar(QWidget* parent);
  QString SimpleText() const;
  void SetSimpleText(const QString& text);

 private:
  QLabel* FText;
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
// uses. Execute shows Qt's file dialog unless OnExecute answers in its place.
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

// The folder part of a path, without its trailing "/" unless that is the root; empty for
// a name without a folder.
QString FolderOfPath(const QString& path);

class TForm1 : public QWidget {
 public:
  TForm1();
  ~TForm1() override;

  TTNTZoomer* BackImage;
  QMenu* TntPopupMenu1;
  QAction* Inflate1;
  QAction* Deflate1;
  QAction* Resize1;
  QAction* Capture1;
  TBitMapList* BList;
  QAction* UNDO1;
  QAction* CC1;
  QAction* Background1;
  TColorDialog CD1;
  QAction* Proportional1;
  QAction* Rotateright1;
  QAction* RotateLeft1;
  TStatusBar* SB1;
  QAction* Save1;
  TSavePictureDialog SPD;
  QAction* Copy1;
  QAction* Save2;
  QAction* Dog1;
  QAction* Switch1;
  QAction* Pasteimage1;
  QAction* Replaceimage1;
  QAction* Clear1;

  // The browsing state. One main window exists, so these are the program's single values.
  TPictureList Pictures;
  // The list's parts under the names the rest of the program knows them by.
  QStringList& FileList = Pictures.Files;
  int& FileIndex = Pictures.Index;
  QString& CurrentFile = Pictures.Current;
  bool Dragging = false;
  QPoint DragStart;

  // The pause before "Apply mark to image" copies the screen, so that the screen shows
  // what the user placed; tests set 0.
  int CaptureWaitMs = 500;

  TColor Color() const;
  void SetColor(TColor color);

  void TntFormCreate();
  void TntFormDestroy();
  void TntFormResize();
  void TntFormKeyDown(int key, Qt::KeyboardModifiers shift);
  void TntFormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta);
  void DFTDrop(const QStringList& names);
  void LoadDefaultImage();
  void LoadImageFile(QString fileName);

  void TntPopupMenu1Popup();
  void Inflate1Click();
  void Deflate1Click();
  void Rotateright1Click();
  void RotateLeft1Click();
  void Switch1Click();
  void Resize1Click();
  void Capture1Click();
  void Dog1Click();
  void CC1Click();
  void Proportional1Click();
  void Copy1Click();
  void Pasteimage1Click();
  void Replaceimage1Click();
  void Clear1Click();
  void Background1Click();
  void UNDO1Click();
  void Save2Click();
  void Save1Click();

  void BackImageDblClick();
  void BackImageMouseDown(Qt::MouseButton button, int x, int y);
  void BackImageMouseMove(int x, int y);
  void BackImageMouseUp();

  // Sizes bitmap to screenRect and fills it with what the screen shows there: the view's
  // rendering with the mark window composed over it, the window colour elsewhere.
  void CopyScreenRect(const TRect& screenRect, TBitmap& bitmap) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateCommands();
  void WireView();
  void SetStatus(int index);
  // The picture read as a bitmap: anything else turns into an empty bitmap first.
  TBitmap& PictureBitmap();
  // The picture changed in place: the view recomputes and repaints.
  void PictureEdited();
  // A quarter turn of a picture that is not empty, in place; no undo entry.
  void RotatePicture(void (*rotate)(TBitmap&));

  bool FShownBefore = false;
};

// The main window instance.
extern TForm1* Form1;
