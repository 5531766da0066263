#pragma once
// The main window of the mark program: the picture view above a one-line status bar, the
// list of dropped picture files and the browsing through it, and every command of the
// window's one context menu (picture commands, applying the mark, capturing, saving).

#include "BitMapList.h"
#include "TNTZoomer.h"
#include "dialogs.h"
#include "mark_all.h"
#include "mark_settings.h"
#include "picture_list.h"
#include "types.h"

#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;

class TForm1 : public QWidget {
 public:
  TForm1();
  ~TForm1() override;

  // The design's names of the window's parts and commands.
  TTNTZoomer* BackImage;   // the picture view
  QMenu* TntPopupMenu1;    // the context menu
  QAction* Inflate1;       // zoom in by one percent (Down)
  QAction* Deflate1;       // zoom out by one percent (Up)
  QAction* Resize1;        // "Resize image" (R): to the size it is shown at
  QAction* Capture1;       // "Apply mark to image" (A)
  TBitMapList* BList;      // the undo history
  QAction* UNDO1;          // "UNDO" (Ctrl+Z)
  QAction* CC1;            // "Capture window" (W): the picture becomes what the view shows
  QAction* Background1;    // "Background colour" (B): the colour around the picture
  TColorDialog CD1;        // the colour dialog of Background1
  QAction* Proportional1;  // "Proportional view" (P)
  QAction* Rotateright1;   // a quarter turn right (Right)
  QAction* RotateLeft1;    // a quarter turn left (Left)
  TStatusBar* SB1;         // the status bar
  QAction* Save1;          // "Save As..." (S)
  TSavePictureDialog SPD;  // the save dialog of Save1
  QAction* Copy1;          // "Copy image" (Ctrl+C)
  QAction* Save2;          // "Save" (Ctrl+S): a numbered sibling of the loaded file
  QAction* Dog1;           // "Show/hide mark" (M)
  QAction* Switch1;        // the keyboard to the mark window (Backspace)
  QAction* Open1;          // "Open files..." (Ctrl+O): chosen files, taken as a drop of them
  QAction* OpenFolder1;    // "Open folder..." (Ctrl+Shift+O): a chosen folder, as a drop
  QAction* Pasteimage1;    // "Paste new image" (Ctrl+V)
  QAction* Replaceimage1;  // "Replace image": the clipboard's picture for the shown one
  QAction* Clear1;         // "Clear images" (X): the list emptied
  QAction* ApplyToAll1;    // "Apply mark to all pictures" (Shift+A)

  // The mark placed over the picture, kept in a file of its own (mark_preset.h).
  QAction* SaveMarkSettings1;  // "Save mark settings...": the mark as seen, as a preset file
  QAction* LoadMarkSettings1;  // "Load mark settings...": a preset's mark over the picture

  // The browsing state. One main window exists, so these are the program's single values.
  TPictureList Pictures;
  // The list's parts under the names the rest of the program knows them by.
  QStringList& FileList = Pictures.Files;
  int& FileIndex = Pictures.Index;
  QString& CurrentFile = Pictures.Current;
  bool Dragging = false;
  QPoint DragStart;

  // The mark as "Apply mark to image" burnt it in, or "Apply mark to all pictures" last saw
  // it over the picture, which the latter carries to every picture of the list.
  std::optional<TRecordedMark> MarkForAll;
  // How "Apply mark to all pictures" writes: JPEGs by the lossless route, as the command
  // line does; tests change it.
  TBatchOptions BatchOptions;
  // The dialog of Open1 and OpenFolder1 (what it chooses, starting folder, filter) -> the
  // chosen names, none for cancel; tests answer it.
  static std::function<QStringList(QWidget* parent, TOpenChoice choice, const QString& folder,
                                   const QString& filter)>
      OpenDialog;
  // Shows the summary of "Apply mark to all pictures"; silent until set.
  static std::function<void(const QString&)> ShowMessage;
  // Asks where "Apply mark to all pictures" writes, from the choice remembered; nothing
  // when the user cancels. Until set, the remembered choice is the answer.
  static std::function<std::optional<TBatchTarget>(QWidget* owner, const TBatchTarget&)>
      AskBatchTarget;
  // Asks the file of "Save mark settings..." (saving) or "Load mark settings..." -> the
  // name chosen, empty for cancel; tests answer it.
  static std::function<QString(QWidget* parent, bool saving)> ChooseMarkSettingsFile;
  // Asks the question, true for yes; until set, every question is answered no.
  static std::function<bool(const QString&)> Confirm;
  // What to do with a picture whose changes no save wrote, before it is thrown away.
  enum class TKeepAnswer { Save, Discard, Cancel };
  // Asks it; until set, every such question is answered Discard.
  static std::function<TKeepAnswer(const QString&)> AskToKeep;
  // Whether the picture shown holds changes (A, R, turns, halftone, a replaced picture)
  // that no save wrote.
  bool HasUnsavedChanges() const;

  TColor Color() const;
  void SetColor(TColor color);

  void TntFormCreate();
  void TntFormDestroy();
  void TntFormResize();
  void TntFormKeyDown(int key, Qt::KeyboardModifiers shift);
  void TntFormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta);
  void DFTDrop(const QStringList& names);
  void LoadDefaultImage();
  // fileName must not be CurrentFile, which the load clears first.
  void LoadImageFile(const QString& fileName);

  // The menu's opening: the enabled states by the rules of the items, the picture read as a
  // bitmap.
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
  void Open1Click();
  void OpenFolder1Click();
  void Pasteimage1Click();
  void Replaceimage1Click();
  void Clear1Click();
  void Background1Click();
  void UNDO1Click();
  void Save2Click();
  void Save1Click();
  void ApplyToAll1Click();
  void SaveMarkSettings1Click();
  void LoadMarkSettings1Click();

  void BackImageDblClick();
  void BackImageMouseDown(Qt::MouseButton button, int x, int y);
  void BackImageMouseMove(int x, int y);
  void BackImageMouseUp();

  // Sizes bitmap to screenRect and fills it with what the screen shows there: the view's
  // rendering with the mark window composed over it, the window colour elsewhere.
  void CopyScreenRect(const TRect& screenRect, TBitmap& bitmap) const;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateCommands();
  // Open1 and OpenFolder1: what the dialog chooses, taken as a drop of it.
  void OpenChosen(TOpenChoice choice);
  void WireView();
  void SetStatus(int index);
  // The picture read as a bitmap: anything else turns into an empty bitmap first.
  TBitmap& PictureBitmap();
  // Whether PictureBitmap() would give a picture, without turning anything into one: the
  // menu's rules run before every key.
  bool HasBitmapPicture() const;
  // The enabled states by the menu's rules, so that a key works whenever its item would be
  // enabled: run after every command, on clipboard changes and before every key.
  void UpdateCommandStates();
  void EnableCommands(bool hasPicture);
  // The picture changed in place: the view recomputes and repaints.
  void PictureEdited();
  // The mark as it is seen over the picture drawn at drawRect, in the picture's own
  // pixels (the screen mapped by the view's scale); nothing when it is hidden or misses
  // the picture.
  std::optional<TRecordedMark> MarkSeenOnPicture(const TRect& drawRect) const;
  // Keeps the mark that "Apply mark to image" burnt in for "Apply mark to all pictures".
  void RecordMarkForAll(const TRecordedMark& seen);
  // A quarter turn of a picture that is not empty, in place; no undo entry.
  void RotatePicture(void (*rotate)(TBitmap&));

  bool FShownBefore = false;
  // Whether the clipboard offers a picture, kept from its change signal: the rules run
  // before every key, and asking the clipboard is a round trip to its owner on X11.
  bool FClipboardOffersImage = false;
  // Whether the picture shown is a paste over the loaded file's: it takes that file's name
  // for its copies, not its metadata.
  bool FPastedOverFile = false;
  TOpenStartFolder FOpenStart;  // where both open dialogs start
  // The picture as it was last loaded or saved: its graphic and a bitmap's pixels.
  std::pair<const TGraphic*, qint64> FSavedPicture{};
  std::pair<const TGraphic*, qint64> PictureState() const;
  // The picture shown is as loaded or saved.
  void MarkPictureSaved();
  // True when the picture may be thrown away: it has no unsaved changes, or the user saved
  // or discarded them when asked.
  bool MayDropPicture();
  // The file whose metadata a copy of the picture shown keeps; empty for a pasted picture.
  QString MetadataSource() const;
  // What the writers of "Apply mark to all pictures" tell of the run, for its summary.
  TBatchNotes FBatchNotes;
};

// The main window instance.
extern TForm1* Form1;
