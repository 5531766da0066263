#include "dog.h"

#include "bitmapstuff.h"
#include "clipboard_image.h"
#include "dialogs.h"
#include "error_box.h"
#include "file_io.h"
#include "file_name.h"
#include "format_registry.h"
#include "mark_pattern.h"
#include "program_folder.h"
#include "svg_mark.h"
#include "text_mark_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QStatusBar>

#include <algorithm>

TDOG_Form* DOG_Form = nullptr;

// The mark window's descriptions are indented by a space, as its design has them.
const QString TDOG_Form::PictureFilter =
    PictureDialogFilter(QStringLiteral(" ")) + QStringLiteral("| SVG logo (*.svg)|*.svg");

namespace {

// Format_RGB32 has no alpha channel, so any transparency stored in the resource is dropped here.
std::unique_ptr<TBitmap> BuiltinMark() {
  auto mark = std::make_unique<TBitmap>();
  mark->SetImage(
      QImage(QStringLiteral(":/builtin_mark.png")).convertToFormat(QImage::Format_RGB32));
  return mark;
}

const QString kKeyboardMessage =
    QStringLiteral("The mark has the keyboard: Alt+arrows size and blend it, Backspace returns");

// The key as the shortcut map compares it: the keypad's arrows are the arrows.
QKeySequence Pressed(const QKeyEvent& key) {
  return QKeySequence(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
}

// The action of window whose shortcut is the key, enabled or not.
QAction* ActionFor(const QWidget& window, const QKeyEvent& key) {
  const QKeySequence pressed = Pressed(key);
  for (QAction* action : window.actions())
    if (action->shortcuts().contains(pressed)) return action;
  return nullptr;
}

// A key acts in window as if window had the keyboard: its enabled shortcut if it has one,
// else its key handler. The window first sees the key as the shortcut map shows it to
// the one it matches in, so that it can bring its enabled states up to date.
void PassKey(QWidget& window, const QKeyEvent& key) {
  QKeyEvent matching(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text());
  matching.ignore();
  QApplication::sendEvent(&window, &matching);
  if (QAction* action = ActionFor(window, key)) {
    if (action->isEnabled()) action->trigger();
    return;
  }
  QKeyEvent press(QEvent::KeyPress, key.key(), key.modifiers(), key.text(), key.isAutoRepeat());
  QApplication::sendEvent(&window, &press);
}

}  // namespace

std::function<QString(QWidget*, const QString&, const QString&)> TDOG_Form::OpenPictureDialog =
    ExecuteOpenPictureDialog;
std::function<std::optional<double>(QWidget*, double)> TDOG_Form::AskTurn =
    [](QWidget* parent, double angle) -> std::optional<double> {
  bool ok = false;
  const double chosen =
      QInputDialog::getDouble(parent, QStringLiteral("Turn the mark"),
                              QStringLiteral("Degrees, clockwise:"), angle, -360, 360, 1, &ok);
  return ok ? std::optional(chosen) : std::nullopt;
};
std::function<bool(TTextMarkDialog&)> TDOG_Form::ExecuteTextDialog = [](TTextMarkDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
};

TDOG_Form::TDOG_Form(QWidget* mainForm) : FMainForm(mainForm) {
  setWindowTitle(QStringLiteral("Tavrin"));
  move(895, 364);
  SetColor(clBlack);
  SetAlphaBlend(true);
  SetAlphaBlendValue(180);
  SetTransparentColor(true);

  dog_image1 = new Tdog_image(*this);
  TntPopupMenu1 = new QMenu(this);
  connect(TntPopupMenu1, &QMenu::aboutToShow, this, [this] { TntPopupMenu1Popup(); });

  Reducedepth1 =
      AddCommand(QStringLiteral("Reduced colour depth"), &TDOG_Form::Reducedepth1Click, true);
  ransparent1 = AddCommand(QStringLiteral("Transparency"), &TDOG_Form::ransparent1Click, true);
  Alphablend1 = AddCommand(QStringLiteral("AlphaBlend"), &TDOG_Form::Alphablend1Click, true);
  Loadimage1 = AddCommand(QStringLiteral("Load image"), &TDOG_Form::Loadimage1Click, true);
  Pasteimage1 = AddCommand(QStringLiteral("Paste image"), &TDOG_Form::Pasteimage1Click, true);
  Text1 = AddCommand(QStringLiteral("Text..."), &TDOG_Form::Text1Click, true);
  Turn1 = AddCommand(QStringLiteral("Turn..."), &TDOG_Form::Turn1Click, true);
  Tile1 = AddCommand(QStringLiteral("Tile"), nullptr, true);
  N1 = TntPopupMenu1->addSeparator();
  SAve1 = AddCommand(QStringLiteral("Save as default"), &TDOG_Form::SAve1Click, true);
  Resetdefault1 =
      AddCommand(QStringLiteral("Reload default"), &TDOG_Form::Resetdefault1Click, true);
  Close1 = AddCommand(QStringLiteral("Close"), &TDOG_Form::Close1Click, true, Qt::Key_Escape);
  ZoomOut1 = AddCommand(QStringLiteral("ZoomOut"), &TDOG_Form::ZoomOut1Click, false,
                        Qt::ALT | Qt::Key_Down);
  ZoomIN1 =
      AddCommand(QStringLiteral("ZoomIN"), &TDOG_Form::ZoomIN1Click, false, Qt::ALT | Qt::Key_Up);
  BlendOut1 = AddCommand(QStringLiteral("BlendOut"), &TDOG_Form::BlendOut1Click, false,
                         Qt::ALT | Qt::Key_Right);
  BlendIn1 = AddCommand(QStringLiteral("BlendIn"), &TDOG_Form::BlendIn1Click, false,
                        Qt::ALT | Qt::Key_Left);
  Switch1 =
      AddCommand(QStringLiteral("Switch"), &TDOG_Form::Switch1Click, false, Qt::Key_Backspace);
  for (QAction* toggle : {Reducedepth1, ransparent1, Alphablend1, Tile1})
    toggle->setCheckable(true);
  ransparent1->setChecked(true);
  Alphablend1->setChecked(true);

  // As built from the window's design: the built-in mark, then the key, then dragging.
  dog_image1->AssignPicture(BuiltinMark().get());
  dog_image1->SetTransparent(true);
  dog_image1->SetMoveable(true);

  RunCommand([this] {
    FormCreate();
    RestoreSettings(ReadMarkSettings());
  });
}

TDOG_Form::~TDOG_Form() {
  RunCommand([this] { WriteMarkSettings(CurrentSettings()); });
  if (DOG_Form == this) DOG_Form = nullptr;
}

void TDOG_Form::RestoreSettings(const TMarkSettings& settings) {
  FSavedPlace = settings.Place;
  // The blend and the key first: a logo is drawn by the blend, a picture keyed as it loads.
  if (settings.Alpha) SetAlphaBlendValue(*settings.Alpha);
  if (settings.Key) {
    ransparent1->setChecked(*settings.Key);
    dog_image1->SetTransparent(*settings.Key);
  }
  if (!settings.File.isEmpty() && IsFile(settings.File)) {
    LoadMark(settings.File);
    // A turn belongs to the mark it turned, not to the default that stands in for a lost one.
    if (settings.Angle && *settings.Angle != 0) TurnTo(*settings.Angle);
  }
  const int longSide = ShownLongSide();
  if (settings.LongSide && longSide > 0) dog_image1->RescaleBy(*settings.LongSide - longSide);
}

int TDOG_Form::ShownLongSide() const {
  return std::max(dog_image1->Picture().Width(), dog_image1->Picture().Height());
}

void TDOG_Form::SetShownLongSide(int longSide) {
  const int shown = ShownLongSide();
  if (shown > 0) dog_image1->RescaleBy(longSide - shown);
}

QSize TDOG_Form::UnturnedMarkSize() const {
  const TBitmap& unturned = FUnturned ? *FUnturned : dog_image1->Master();
  return {unturned.Width(), unturned.Height()};
}

double TDOG_Form::UnturnedShare() const {
  const TBitmap& turned = dog_image1->Master();
  const QSize unturned = UnturnedMarkSize();
  if (!FUnturned || turned.Empty()) return 1;
  return double(std::max(unturned.width(), unturned.height())) /
         std::max(turned.Width(), turned.Height());
}

std::optional<double> TDOG_Form::TileSpacing() const {
  return Tile1->isChecked() ? std::optional(kDefaultTileSpacing) : std::nullopt;
}

TMarkPreset TDOG_Form::PresetSource() const {
  TMarkPreset preset;
  if (FShowsText) {
    preset.Text = FTextStyle;
  } else if (!FMarkFile.isEmpty()) {
    preset.File = FMarkFile;
  } else {
    throw EInvalidOperation(QStringLiteral(
        "The mark was pasted or is the built-in one: load it from a file or make it a text "
        "first, so that the settings can name it"));
  }
  preset.Alpha = AlphaBlendValue();
  preset.Key = dog_image1->Transparent();
  preset.Pattern = TMarkPattern{FAngle, TileSpacing()};
  return preset;
}

void TDOG_Form::UsePreset(const TMarkPreset& preset, int shorterSide) {
  SetAlphaBlendValue(preset.Alpha);
  ransparent1->setChecked(preset.Key);
  dog_image1->SetTransparent(preset.Key);
  Tile1->setChecked(preset.Pattern.TileSpacing.has_value());
  if (preset.Text.Text.isEmpty()) {
    LoadMark(preset.File);
  } else {
    FTextStyle = preset.Text;
    FTextSize = std::max(1, TLength{preset.TextSize, false}.On(QSize(shorterSide, shorterSide)));
    UseMark(TextBitmap(FTextStyle, FTextSize));
    FMarkFile.clear();
    FShowsText = true;
  }
  if (preset.Pattern.Angle != 0) TurnTo(preset.Pattern.Angle);
}

TMarkSettings TDOG_Form::CurrentSettings() const {
  TMarkSettings settings;
  settings.File = FMarkFile;
  if (ShownLongSide() > 0) settings.LongSide = ShownLongSide();
  settings.Alpha = AlphaBlendValue();
  settings.Key = dog_image1->Transparent();
  settings.Angle = FAngle;
  // A mark never shown in this run stays where the last run left it.
  settings.Place = FSavedPlace;
  if (FShownBefore && FMainForm)
    settings.Place = Frame().topLeft() - FrameOnScreen(*FMainForm).topLeft();
  return settings;
}

QAction* TDOG_Form::AddCommand(const QString& caption, void (TDOG_Form::*handler)(), bool inMenu,
                               const QKeySequence& shortcut) {
  auto* action = new QAction(caption, this);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  // A toggle without a handler is read where it counts.
  if (handler)
    connect(action, &QAction::triggered, this,
            [this, handler] { RunCommand([&] { (this->*handler)(); }); });
  addAction(action);
  if (inMenu) TntPopupMenu1->addAction(action);
  return action;
}

TRect TDOG_Form::BoundsRect() const {
  const QRect frame = Frame();
  return Rect(frame.left(), frame.top(), frame.left() + frame.width(),
              frame.top() + frame.height());
}

void TDOG_Form::SetFocus() {
  raise();
  activateWindow();
  setFocus(Qt::OtherFocusReason);
}

std::optional<TScreenLayer> TDOG_Form::ScreenLayer(const QWidget& seenOver) const {
  if (!isVisible()) return std::nullopt;
  const auto* bitmap = dynamic_cast<const TBitmap*>(dog_image1->Picture().Graphic());
  if (!bitmap || bitmap->Empty()) return std::nullopt;
  return TScreenLayer{bitmap->Image(), OriginOf(*dog_image1, seenOver), LayerRule()};
}

namespace {
const QString kDefaultMarkName = QStringLiteral("default.png");
// An SVG logo is kept as its file, so that it stays sharp at every size.
const QString kDefaultSvgName = QStringLiteral("default.svg");
}  // namespace

QString TDOG_Form::DefaultMarkPath() {
  const QString svg = ProgramFolder() + kDefaultSvgName;
  return IsFile(svg) ? svg : ProgramFolder() + kDefaultMarkName;
}

void TDOG_Form::FormCreate() {
  // Without a saved default the current mark stays; the built-in one is not brought back.
  if (IsFile(DefaultMarkPath())) LoadMark(DefaultMarkPath());
}

void TDOG_Form::TntPopupMenu1Popup() {
  Resetdefault1->setEnabled(IsFile(DefaultMarkPath()));
  Alphablend1->setChecked(AlphaBlend());
  Pasteimage1->setEnabled(ClipboardOffersImage());
}

void TDOG_Form::LoadMark(const QString& fileName) {
  if (!IsSvgMarkName(fileName)) {
    UseMark(LoadBitmapFromFile(fileName));
  } else {
    // The window shows the logo drawn at its declared size, on the key of drawn marks.
    auto drawn = std::make_unique<TBitmap>();
    drawn->SetImage(ReadSvgMark(fileName, AlphaBlendValue(), true).Pixels);
    UseMark(std::move(drawn));
  }
  FMarkFile = QFileInfo(fileName).absoluteFilePath();
}

void TDOG_Form::UseMark(std::unique_ptr<TBitmap> bitmap) {
  FUnturned.reset();
  FAngle = 0;
  FShowsText = false;
  ShowMark(std::move(bitmap));
  raise();
  activateWindow();
}

void TDOG_Form::ShowMark(std::unique_ptr<TBitmap> bitmap, TShownSize size) {
  dog_image1->Master().Assign(*bitmap);
  const int shownWidth = dog_image1->Picture().Width();
  const int shownHeight = dog_image1->Picture().Height();
  // An empty mark gives no size to keep to.
  if (size == TShownSize::KeepShown && shownWidth > 0 && shownHeight > 0 &&
      (bitmap->Width() > shownWidth || bitmap->Height() > shownHeight)) {
    TRect target;
    ScaledRect(*bitmap, 2, std::max(shownWidth, shownHeight), target);
    // A very thin picture keeps a short side of one pixel rather than vanishing.
    target.Right = std::max(target.Right, 1);
    target.Bottom = std::max(target.Bottom, 1);
    ResizeGraphicToRect(bitmap.get(), target, HalftoneFilter);
  }
  dog_image1->AssignPicture(bitmap.get());
  dog_image1->update();
  dog_image1->RescaleBy(0);
}

// Steps by 10 within limits: upwards from 180 it ends at 250, downwards at 20. The check precedes
// the step, so odd starting values can reach 254 or 11, but stepping never gets to 255 or 0.
void TDOG_Form::BlendStep(int direction) {
  const int value = AlphaBlendValue();
  if (direction > 0) {
    if (value < 245) SetAlphaBlendValue(value + 10);
  } else if (value > 20) {
    SetAlphaBlendValue(value - 10);
  }
}

// Only the negative step has a limit, and it looks at the width before the step, not at the height
// or the result.
void TDOG_Form::ZoomStep(int direction) {
  if (direction > 0)
    dog_image1->RescaleBy(10);
  else if (dog_image1->width() > 64)
    dog_image1->RescaleBy(-10);
}

void TDOG_Form::Reducedepth1Click() {
  // Qt flips a checkable action before it emits triggered, so isChecked() is already the new
  // state.
  dog_image1->SetColor_Depth(Reducedepth1->isChecked() ? pf8bit : pfDevice);
  dog_image1->RescaleBy(0);
  dog_image1->update();
}

void TDOG_Form::ransparent1Click() { dog_image1->SetTransparent(ransparent1->isChecked()); }

void TDOG_Form::Alphablend1Click() { SetAlphaBlend(Alphablend1->isChecked()); }

void TDOG_Form::Loadimage1Click() {
  // Marks are the user's pictures, not the program's files.
  const QString fileName = OpenPictureDialog(this, FLoadFolder.Folder(), PictureFilter);
  if (fileName.isEmpty()) return;
  FLoadFolder.Chose(fileName);
  if (IsPictureFile(fileName) || IsSvgMarkName(fileName)) LoadMark(fileName);
}

void TDOG_Form::Text1Click() {
  auto before = std::make_unique<TBitmap>();
  before->Assign(dog_image1->Master());
  if (FTextStyle.Text.isEmpty()) FTextStyle.Text = QStringLiteral("\u00a9 {year} {artist}");
  TTextMarkDialog dialog(this, FTextStyle, FTextSize);
  dialog.OnChange = [&] {
    const TTextMarkStyle style = dialog.Style();
    // Fitted into the previous preview, each longer text would shrink the mark further.
    if (!style.Text.isEmpty()) ShowMark(TextBitmap(style, dialog.PixelSize()), TShownSize::Own);
  };
  dialog.OnChange();
  if (!ExecuteTextDialog(dialog)) {
    const bool showedText = FShowsText;
    UseMark(std::move(before));
    FShowsText = showedText;
    return;
  }
  FTextStyle = dialog.Style();
  FTextSize = dialog.PixelSize();
  FMarkFile.clear();
  FShowsText = true;
}

std::unique_ptr<TBitmap> TDOG_Form::TextBitmap(const TTextMarkStyle& style, int pixelSize) const {
  auto drawn = std::make_unique<TBitmap>();
  drawn->SetImage(TextMark(style, style.Text, pixelSize, AlphaBlendValue()).Pixels);
  return drawn;
}

void TDOG_Form::Turn1Click() {
  if (const std::optional<double> angle = AskTurn(this, FAngle)) TurnTo(*angle);
}

void TDOG_Form::TurnTo(double angle) {
  if (!FUnturned) {
    FUnturned = std::make_unique<TBitmap>();
    FUnturned->Assign(dog_image1->Master());
  }
  FAngle = angle;
  // Keyed by the colour "Load image" keys by, so the corners the turn adds are left out.
  const QImage pixels = FUnturned->Image().convertToFormat(QImage::Format_RGB32);
  TLayerRule rule;
  rule.ColorKey = pixels.width() >= 2 && pixels.height() >= 2;
  if (rule.ColorKey) rule.Key = RgbToColor(pixels.pixel(1, 1));
  auto turned = std::make_unique<TBitmap>();
  turned->SetImage(
      PatternLayer(pixels, rule, pixels.rect(), pixels.size(), TMarkPattern{FAngle, {}}).Pixels);
  ShowMark(std::move(turned));
}

void TDOG_Form::Pasteimage1Click() {
  const QImage image = ClipboardImage();
  // Taking data that does not decode would empty the mark.
  if (image.isNull()) return;
  std::unique_ptr<TBitmap> bitmap = NewBitmap32(clNone);
  bitmap->SetImage(image);
  UseMark(std::move(bitmap));
  FMarkFile.clear();
}

void TDOG_Form::SAve1Click() {
  const QString folder = ProgramFolderForWriting();
  // A turned logo is kept as the pixels shown: its file holds no turn.
  const bool svg = IsSvgMarkName(FMarkFile) && !FUnturned;
  if (svg)
    SaveBytesToFile(folder + kDefaultSvgName, ReadFileBytes(FMarkFile));
  else
    SaveAsPNG(dog_image1->Picture().Graphic(), folder + kDefaultMarkName);
  // The other kind would be loaded in its place, or stand in when this one goes.
  QFile::remove(folder + (svg ? kDefaultMarkName : kDefaultSvgName));
}

void TDOG_Form::Resetdefault1Click() { FormCreate(); }

void TDOG_Form::Close1Click() { hide(); }

// The positive step belongs to ZoomOut and the negative one to ZoomIN; BlendOut likewise raises
// the alpha value and BlendIn lowers it.
void TDOG_Form::ZoomOut1Click() { ZoomStep(1); }
void TDOG_Form::ZoomIN1Click() { ZoomStep(-1); }
void TDOG_Form::BlendOut1Click() { BlendStep(1); }
void TDOG_Form::BlendIn1Click() { BlendStep(-1); }

void TDOG_Form::Switch1Click() {
  if (!FMainForm) return;
  FMainForm->activateWindow();
  FMainForm->setFocus(Qt::OtherFocusReason);
}

void TDOG_Form::EmbedIn(QWidget& host) {
  TLayeredForm::EmbedIn(host);
  setFocusPolicy(Qt::ClickFocus);
  // In a host, a window-wide shortcut would react wherever the focus is, so Escape pressed
  // elsewhere could hide the mark. Now the focus must be within the layer.
  for (QAction* action : actions()) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

bool TDOG_Form::HasKeyboard() const {
  return isVisible() && (Embedded() ? hasFocus() : isActiveWindow());
}

QAction* TDOG_Form::OwnCommandFor(const QKeyEvent& key) const { return ActionFor(*this, key); }

bool TDOG_Form::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // A layer shares the main window's shortcut map: it takes its own keys as plain key
      // presses, so the main window's Backspace does not match them; every other key goes
      // on to the main window's shortcuts.
      if (Embedded() && OwnCommandFor(static_cast<QKeyEvent&>(*event))) {
        event->accept();
        return true;
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    case QEvent::Show: {
      const bool result = TLayeredForm::event(event);
      KeyboardChanged();
      return result;
    }
    default:
      break;
  }
  return TLayeredForm::event(event);
}

void TDOG_Form::keyPressEvent(QKeyEvent* event) {
  if (Embedded()) {
    if (QAction* own = OwnCommandFor(*event)) {
      own->trigger();
      event->accept();
      return;
    }
    event->ignore();  // up to the view and the main window, as if they had the keyboard
    return;
  }
  // A window of its own: its shortcuts have taken its keys already, and the rest act in
  // the main window.
  if (FMainForm) PassKey(*FMainForm, *event);
  event->accept();
}

void TDOG_Form::KeyboardChanged() {
  const bool has = HasKeyboard();
  if (has == FHadKeyboard) return;
  FHadKeyboard = has;
  SetFocusCue(has);
  // The main window's status line tells where the keys go while the mark has them; its own
  // text stays beneath the message.
  QStatusBar* status = FMainForm ? FMainForm->findChild<QStatusBar*>() : nullptr;
  if (!status) return;
  if (has)
    status->showMessage(kKeyboardMessage);
  else if (status->currentMessage() == kKeyboardMessage)
    status->clearMessage();
}

void TDOG_Form::contextMenuEvent(QContextMenuEvent* event) {
  TntPopupMenu1->exec(event->globalPos());
}

void TDOG_Form::setVisible(bool visible) {
  if (visible && !FShownBefore) {
    FShownBefore = true;
    if (FSavedPlace && FMainForm)
      MoveTo(FrameOnScreen(*FMainForm).topLeft() + *FSavedPlace);
    else
      CentreOverMainForm();
  }
  TLayeredForm::setVisible(visible);
}

void TDOG_Form::CentreOverMainForm() {
  if (!FMainForm) return;
  const QRect main = FrameOnScreen(*FMainForm);
  // A layer larger than the main window would start left of or above it; the offset is cut at 0.
  // With the main window at 0, 300 wide, and a layer of 500, -100 becomes 0.
  MoveTo(QPoint(std::max(0, main.left() + (main.width() - width()) / 2),
                std::max(0, main.top() + (main.height() - height()) / 2)));
}
