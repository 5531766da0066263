#pragma once
// The mark window: a frameless, always-on-top, see-through tool window that shows the
// mark, with its context menu and keys, and the default mark file ("default.png", or
// "default.svg" for a logo). Where windows cannot be placed (native Wayland), the same form
// is a layer inside the main window's view instead.

#include "dialogs.h"
#include "dog_image.h"
#include "layered_window.h"
#include "mark_preset.h"
#include "mark_settings.h"
#include "screen_composition.h"
#include "text_mark.h"

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class TTextMarkDialog;

class TDOG_Form : public TLayeredForm {
 public:
  // mainForm is the main window: the window is centred over it the first time it is
  // shown and "Switch" gives it the focus. It is not the parent: the mark window belongs
  // to no other window. Loads the default mark from ProgramFolder() when it exists, then
  // restores what the last run left in MarkSettingsPath(), which it writes when it goes.
  explicit TDOG_Form(QWidget* mainForm);
  ~TDOG_Form() override;

  Tdog_image* dog_image1;
  QMenu* TntPopupMenu1;
  QAction* Reducedepth1;
  QAction* ransparent1;
  QAction* SAve1;
  QAction* ZoomOut1;
  QAction* ZoomIN1;
  QAction* BlendOut1;
  QAction* BlendIn1;
  QAction* Close1;
  QAction* Resetdefault1;
  QAction* N1;
  QAction* Alphablend1;
  QAction* Loadimage1;
  QAction* Switch1;
  QAction* Pasteimage1;
  QAction* Text1;
  QAction* Turn1;
  QAction* Tile1;  // "Tile": A and Shift+A repeat the mark over the whole picture

  // What the main window uses: visibility, bounds (at the position that Frame() tells, not
  // Qt's copy of it) and focus.
  bool Visible() const { return isVisible(); }
  void SetVisible(bool visible) { setVisible(visible); }
  TRect BoundsRect() const;
  void SetFocus();
  // Whether the mark takes the keys: a shown layer with the focus, or the active window.
  // Then its own keys act on it and every other key acts in the main window.
  bool HasKeyboard() const;
  // The window as the screen composes it over a widget: its shown mark at its client
  // area's screen position as seen from that widget, with its alpha and colour key; nothing
  // when the window is hidden or empty.
  std::optional<TScreenLayer> ScreenLayer(const QWidget& seenOver) const;

  // The gap between tiles while "Tile" is on, a fraction of the mark's size; none while off.
  std::optional<double> TileSpacing() const;
  double Angle() const { return FAngle; }
  // The picture or SVG file the mark was loaded from; empty when it was pasted or drawn.
  const QString& MarkFile() const { return FMarkFile; }

  // The mark's source, blend, key, turn and tiles as a preset keeps them; its layout and a
  // text's font size, which follow the scale it is seen at, are the main window's to tell.
  // Throws EInvalidOperation for a mark that no file or text made (pasted, or the built-in).
  TMarkPreset PresetSource() const;
  // Whether the mark is a text that "Text..." drew, its style and font size in the mark's pixels.
  bool ShowsText() const { return FShowsText; }
  const TTextMarkStyle& TextStyle() const { return FTextStyle; }
  int TextPixelSize() const { return FTextSize; }
  // The mark that the preset describes, blended, keyed, turned and tiled by it; a text at the
  // font size it gives on a picture whose shorter side is that long.
  void UsePreset(const TMarkPreset& preset, int shorterSide);
  // The mark's long side as shown.
  int ShownLongSide() const;
  void SetShownLongSide(int longSide);
  // The mark as loaded, before a turn: its size, and its long side over the turned mark's
  // (1 when not turned).
  QSize UnturnedMarkSize() const;
  double UnturnedShare() const;

  // The path of the default mark file: the SVG one when there is one.
  static QString DefaultMarkPath();

  void FormCreate();
  void TntPopupMenu1Popup();
  void LoadMark(const QString& fileName);
  void BlendStep(int direction);
  void ZoomStep(int direction);

  void Reducedepth1Click();
  void ransparent1Click();
  void Alphablend1Click();
  void Loadimage1Click();
  void Pasteimage1Click();
  // "Text...": the mark becomes a line of text, shown as the dialog changes; Cancel brings
  // the mark back as it was.
  void Text1Click();
  // "Turn...": the mark turned by an angle, clockwise, from the mark as it was loaded (turns
  // do not add up their resampling).
  void Turn1Click();
  // The mark as loaded, turned by angle degrees clockwise.
  void TurnTo(double angle);
  void SAve1Click();
  void Resetdefault1Click();
  void Close1Click();
  void ZoomOut1Click();
  void ZoomIN1Click();
  void BlendOut1Click();
  void BlendIn1Click();
  void Switch1Click();

  // The filter of "Load image".
  static const QString PictureFilter;
  // The open dialog of "Load image" (starting folder, filter) -> chosen file or empty
  // for cancel; tests answer it.
  static std::function<QString(QWidget* parent, const QString& folder, const QString& filter)>
      OpenPictureDialog;
  // Runs the dialog of "Text..." -> accepted; tests answer it.
  static std::function<bool(TTextMarkDialog& dialog)> ExecuteTextDialog;
  // Asks the angle of "Turn..." (degrees, the present one first) -> nothing for cancel;
  // tests answer it.
  static std::function<std::optional<double>(QWidget* parent, double angle)> AskTurn;

  // As a layer the form shares the main window's shortcuts, so its own keys act only while
  // it has the focus (a click or Backspace gives it); the main window's other keys still do.
  void EmbedIn(QWidget& host) override;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void setVisible(bool visible) override;

 private:
  // An action that runs handler through the error report; added to the window, so its
  // shortcut works while the window has the focus, and to the menu when inMenu.
  QAction* AddCommand(const QString& caption, void (TDOG_Form::*handler)(), bool inMenu,
                      const QKeySequence& shortcut = {});
  // Steps 2 to 7 of loading a mark, for a file's or the clipboard's bitmap.
  void UseMark(std::unique_ptr<TBitmap> bitmap);
  // How a new mark is shown: fitted into what is shown now, so that a loaded picture keeps
  // the mark's size on screen, or at its own size, as a text drawn at the size asked for.
  enum class TShownSize { KeepShown, Own };
  // The steps of UseMark that show the mark, without raising the window (a preview).
  void ShowMark(std::unique_ptr<TBitmap> bitmap, TShownSize size = TShownSize::KeepShown);
  // The text drawn at that font size, as the mark shows it.
  std::unique_ptr<TBitmap> TextBitmap(const TTextMarkStyle& style, int pixelSize) const;
  void CentreOverMainForm();
  // The last run's mark file, size, blend and key; its place waits for the first showing.
  void RestoreSettings(const TMarkSettings& settings);
  TMarkSettings CurrentSettings() const;
  // The action of the mark's own whose shortcut the key is; nothing for a key it does not use.
  QAction* OwnCommandFor(const QKeyEvent& key) const;
  // Shows on the screen and on the main window's status line whether the mark has the
  // keyboard, when that changed.
  void KeyboardChanged();

  QPointer<QWidget> FMainForm;  // not owned; may go first when the program ends
  // The mark before "Turn..." turned it, and by how much; null while it is not turned.
  std::unique_ptr<TBitmap> FUnturned;
  double FAngle = 0;
  // What "Text..." last drew, to start from the next time, and whether the mark is that text.
  TTextMarkStyle FTextStyle;
  int FTextSize = 48;
  bool FShowsText = false;
  bool FShownBefore = false;
  // The picture file the mark was last loaded from; empty when it was pasted or drawn.
  QString FMarkFile;
  // The place relative to the main window that the first showing takes; none for centred.
  std::optional<QPoint> FSavedPlace;
  bool FHadKeyboard = false;
  // Where "Load image" opens.
  TOpenStartFolder FLoadFolder;
};

// The one mark window of the program.
extern TDOG_Form* DOG_Form;
