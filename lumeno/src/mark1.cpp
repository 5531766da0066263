#include "mark1.h"

#include "apply_mark.h"
#include "bitmapstuff.h"
#include "clipboard_image.h"
#include "codec_gif.h"
#include "dog.h"
#include "drawn_mark.h"
#include "error_box.h"
#include "file_io.h"
#include "file_name.h"
#include "format_registry.h"
#include "jpeg_lossless_mark.h"
#include "layered_window.h"
#include "mark_burn_in.h"
#include "mark_jpeg_writer.h"
#include "mark_preset.h"
#include "numbered_name.h"
#include "picture_file.h"
#include "save_by_extension.h"
#include "svg_mark.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

TForm1* Form1 = nullptr;
std::function<void(const QString&)> TForm1::ShowMessage;
std::function<bool(const QString&)> TForm1::Confirm;
std::function<TForm1::TKeepAnswer(const QString&)> TForm1::AskToKeep;
std::function<QStringList(QWidget*, TOpenChoice, const QString&, const QString&)>
    TForm1::OpenDialog = ExecuteOpenDialog;
std::function<std::optional<TBatchTarget>(QWidget*, const TBatchTarget&)> TForm1::AskBatchTarget;

namespace {

const QString kUndoName = QStringLiteral("UnNamed");
const QString kClipboardName = QStringLiteral("Clipboard image");
const QString kStartupPicture = QStringLiteral(":/startup.gif");
const QString kSaveFilter = PictureDialogFilter(QString());
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
constexpr int kStatusBarHeight = 25;
constexpr int kFontPixels = 15;
constexpr int kMarkPlacement = 50;

// A file that exists and is not a folder. Only full paths count: CurrentFile may also be
// the clipboard's name, which must never match a file of the working folder.
bool IsExistingFile(const QString& path) {
  return path.startsWith(QLatin1Char('/')) && IsFile(path);
}

// Right and Bottom are exclusive, so rectangles that only touch do not overlap and give TRect{}.
// (0, 0, 800, 600) with (-200, 100, 500, 900) gives (0, 100, 500, 600).
TRect IntersectRect(const TRect& a, const TRect& b) {
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  return r.Left < r.Right && r.Top < r.Bottom ? r : TRect{};
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// The turn of the wheel that an event reports, if it is one. X11 reports a turn made with
// Alt held as a sideways one; a real sideways tilt is no turn, and neither are the empty
// events that open and close a touchpad's scroll.
std::optional<int> WheelTurn(const QWheelEvent& event) {
  if (event.phase() == Qt::ScrollBegin || event.phase() == Qt::ScrollEnd) return std::nullopt;
  const QPoint delta = event.angleDelta();
  if (delta.y() != 0 || delta.x() == 0) return delta.y();
  if (event.modifiers() & Qt::AltModifier) return delta.x();
  return std::nullopt;
}

// What the status line says of a file that cannot be shown: its name and the reason.
QString LoadFailure(const QString& fileName, const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  QString reason = own ? own->Message()
                   : dynamic_cast<const std::bad_alloc*>(&error)
                       ? QStringLiteral("Out of memory")
                       : QString::fromLocal8Bit(error.what());
  // The readers' own messages name the file already.
  if (reason.contains(fileName)) return reason;
  // Both values go into one arg call: chained calls would search the inserted file name too, and a
  // name holding "%2" would be filled in with the reason.
  return QStringLiteral("Cannot load file: %1: %2").arg(fileName, reason);
}

// The local files that a drop carries; a link from a browser carries none. The path is
// taken from the URL's percent-encoded form: toLocalFile would decode bytes that are not
// UTF-8 into U+FFFD and name another file.
QStringList DroppedFiles(const QMimeData& data) {
  QStringList names;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile())
      names << FileNameFromBytes(
          QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
  return names;
}

// Drops of files are taken as copies or links, never as moves: a source told that its
// files moved may delete them. A drop without a local file is refused, so it changes
// nothing.
bool AcceptDrop(QDropEvent& event) {
  // The proposed action is kept when it is a copy or a link; otherwise copy is preferred to link.
  // A source that proposes a move but also allows a copy gets the copy.
  const Qt::DropActions possible = event.possibleActions();
  Qt::DropAction action = Qt::IgnoreAction;
  if (event.proposedAction() == Qt::CopyAction || event.proposedAction() == Qt::LinkAction)
    action = event.proposedAction();
  else if (possible & Qt::CopyAction)
    action = Qt::CopyAction;
  else if (possible & Qt::LinkAction)
    action = Qt::LinkAction;
  if (DroppedFiles(*event.mimeData()).isEmpty() || action == Qt::IgnoreAction) {
    event.ignore();
    return false;
  }
  // Set before accept(), which keeps the action chosen here; acceptProposedAction() would put the
  // proposed one back, possibly a move.
  event.setDropAction(action);
  event.accept();
  return true;
}

// One row of the command table: the item, its caption and shortcut, whether the menu
// shows it, and its handler.
struct TCommand {
  QAction* TForm1::*Item;
  const char* Caption;
  QKeyCombination Shortcut;
  bool InMenu;
  void (TForm1::*Handler)();
};

const TCommand kCommands[] = {
    {&TForm1::Inflate1, "Inflate", Qt::Key_Down, false, &TForm1::Inflate1Click},
    {&TForm1::Deflate1, "Deflate", Qt::Key_Up, false, &TForm1::Deflate1Click},
    {&TForm1::Rotateright1, "Rotateright", Qt::Key_Right, false, &TForm1::Rotateright1Click},
    {&TForm1::RotateLeft1, "RotateLeft", Qt::Key_Left, false, &TForm1::RotateLeft1Click},
    {&TForm1::Switch1, "Switch", Qt::Key_Backspace, false, &TForm1::Switch1Click},
    {&TForm1::Resize1, "Resize image", Qt::Key_R, true, &TForm1::Resize1Click},
    {&TForm1::Capture1, "Apply mark to image", Qt::Key_A, true, &TForm1::Capture1Click},
    {&TForm1::ApplyToAll1, "Apply mark to all pictures", Qt::SHIFT | Qt::Key_A, true,
     &TForm1::ApplyToAll1Click},
    {&TForm1::Dog1, "Show/hide mark", Qt::Key_M, true, &TForm1::Dog1Click},
    {&TForm1::SaveMarkSettings1, "Save mark settings...", QKeyCombination(), true,
     &TForm1::SaveMarkSettings1Click},
    {&TForm1::LoadMarkSettings1, "Load mark settings...", QKeyCombination(), true,
     &TForm1::LoadMarkSettings1Click},
    {&TForm1::CC1, "Capture window", Qt::Key_W, true, &TForm1::CC1Click},
    {&TForm1::Proportional1, "Proportional view", Qt::Key_P, true, &TForm1::Proportional1Click},
    {&TForm1::Copy1, "Copy image", Qt::CTRL | Qt::Key_C, true, &TForm1::Copy1Click},
    {&TForm1::Open1, "Open files...", Qt::CTRL | Qt::Key_O, true, &TForm1::Open1Click},
    {&TForm1::OpenFolder1, "Open folder...", Qt::CTRL | Qt::SHIFT | Qt::Key_O, true,
     &TForm1::OpenFolder1Click},
    {&TForm1::Pasteimage1, "Paste new image", Qt::CTRL | Qt::Key_V, true,
     &TForm1::Pasteimage1Click},
    {&TForm1::Replaceimage1, "Replace image", QKeyCombination(), true, &TForm1::Replaceimage1Click},
    {&TForm1::Clear1, "Clear images", Qt::Key_X, true, &TForm1::Clear1Click},
    {&TForm1::Background1, "Background colour", Qt::Key_B, true, &TForm1::Background1Click},
    {&TForm1::UNDO1, "UNDO", Qt::CTRL | Qt::Key_Z, true, &TForm1::UNDO1Click},
    {&TForm1::Save2, "Save", Qt::CTRL | Qt::Key_S, true, &TForm1::Save2Click},
    {&TForm1::Save1, "Save As...", Qt::Key_S, true, &TForm1::Save1Click},
};

}  // namespace

// ---- The window ----

TForm1::TForm1() {
  if (!Form1) Form1 = this;
  setWindowTitle(QStringLiteral("Form1"));
  SetColor(RgbToColor(QApplication::palette().color(QPalette::Light).rgb()));
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(kFontPixels);
  setFont(tahoma);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);

  BackImage = new TTNTZoomer(this);
  BackImage->SetAlign(alClient);
  BackImage->SetAutoSize(true);
  BackImage->SetCenter(true);
  BackImage->setFocusPolicy(Qt::NoFocus);
  SB1 = new TStatusBar(this);
  SB1->setFixedHeight(kStatusBarHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BackImage, 1);
  layout->addWidget(SB1);

  BList = new TBitMapList(this);
  BList->SetMaxImages(4);
  // JPEGs as the command line marks them: only the blocks under the mark coded anew, and
  // the summary says which were written by the full re-encode, as the command line does.
  BatchOptions.Writer = LosslessJpegWriter([this](const QString& note) { FBatchNotes.Add(note); });
  CreateCommands();
  WireView();

  resize(kViewWidth, kViewHeight + kStatusBarHeight);
  layout->activate();
  RunCommand([this] { TntFormCreate(); });
}

TForm1::~TForm1() {
  TntFormDestroy();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateCommands() {
  TntPopupMenu1 = new QMenu(this);
  TntPopupMenu1->setToolTipsVisible(true);  // "Apply mark to all pictures" tells what it will do
  for (const TCommand& command : kCommands) {
    QAction* item = new QAction(QString::fromLatin1(command.Caption), this);
    if (command.Shortcut.key() != Qt::Key(0)) item->setShortcut(QKeySequence(command.Shortcut));
    item->setShortcutContext(Qt::WindowShortcut);
    const auto handler = command.Handler;
    connect(item, &QAction::triggered, this, [this, handler] {
      // The states are refreshed after the handler, since a command may add the undo step or
      // picture that another item depends on, and a disabled item ignores its shortcut.
      RunCommand([&] { (this->*handler)(); });
      UpdateCommandStates();
    });
    // A window shortcut works only for an action that belongs to a widget of that window, which
    // matters for the items kept out of the menu.
    addAction(item);
    if (command.InMenu) TntPopupMenu1->addAction(item);
    this->*command.Item = item;
  }
  connect(TntPopupMenu1, &QMenu::aboutToShow, this,
          [this] { RunCommand([this] { TntPopupMenu1Popup(); }); });
  // Another program's copy changes what the paste items may do.
  FClipboardOffersImage = ClipboardOffersImage();
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    FClipboardOffersImage = ClipboardOffersImage();
    UpdateCommandStates();
  });
}

void TForm1::WireView() {
  BackImage->OnDblClick = [this](TZoomer*) { RunCommand([this] { BackImageDblClick(); }); };
  BackImage->OnMouseDown = [this](TZoomer*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                  int y) { BackImageMouseDown(button, x, y); };
  BackImage->OnMouseMove = [this](TZoomer*, Qt::KeyboardModifiers, int x, int y) {
    RunCommand([&] { BackImageMouseMove(x, y); });
  };
  BackImage->OnMouseUp = [this](TZoomer*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    BackImageMouseUp();
  };
}

TColor TForm1::Color() const { return RgbToColor(palette().color(QPalette::Window).rgb()); }

void TForm1::SetColor(TColor color) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(ColorToRgb(color)));
  setPalette(colours);
  setAutoFillBackground(true);
}

TBitmap& TForm1::PictureBitmap() { return BackImage->Bitmap(); }

bool TForm1::HasBitmapPicture() const {
  const auto* bitmap = dynamic_cast<const TBitmap*>(BackImage->Picture().Graphic());
  return bitmap && !bitmap->Empty();
}

void TForm1::PictureEdited() { BackImage->PictureChanged(); }

std::pair<const TGraphic*, qint64> TForm1::PictureState() const {
  const TGraphic* graphic = BackImage->Picture().Graphic();
  const auto* bitmap = dynamic_cast<const TBitmap*>(graphic);
  // A change of the pixels, in place or by a new image, gives them a new key; an undo
  // back to the saved pixels gives their key back.
  return {graphic, bitmap ? bitmap->Image().cacheKey() : 0};
}

void TForm1::MarkPictureSaved() { FSavedPicture = PictureState(); }

bool TForm1::HasUnsavedChanges() const { return PictureState() != FSavedPicture; }

bool TForm1::MayDropPicture() {
  if (!HasUnsavedChanges()) return true;
  const TKeepAnswer answer =
      AskToKeep ? AskToKeep(QStringLiteral("The picture shown has changes that no save wrote. "
                                           "Save them first?"))
                : TKeepAnswer::Discard;
  if (answer == TKeepAnswer::Cancel) return false;
  if (answer == TKeepAnswer::Save) Save2Click();
  // A save that was cancelled keeps the picture.
  return answer == TKeepAnswer::Discard || !HasUnsavedChanges();
}

// The index is shown as given, so a loaded file needs FileIndex + 1. Filling the three places in
// one arg call keeps a "%1" inside a file name from being replaced.
void TForm1::SetStatus(int index) {
  SB1->SetSimpleText(
      QStringLiteral("[%1/%2] Loaded file: %3")
          .arg(QString::number(index), QString::number(FileList.size()), CurrentFile));
}

// ---- Start, end, caption ----

void TForm1::TntFormCreate() {
  LoadDefaultImage();
  FileList.clear();
  SetStatus(FileIndex);
}

void TForm1::TntFormDestroy() { Pictures.Clear(); }

void TForm1::TntFormResize() {
  setWindowTitle(QStringLiteral("%1x%2 [%3x%4] %5")
                     .arg(QString::number(BackImage->DrawWidth()),
                          QString::number(BackImage->DrawHeight()),
                          QString::number(BackImage->width()), QString::number(BackImage->height()),
                          BackImage->Proportional() ? QStringLiteral("P") : QString()));
}

void TForm1::LoadDefaultImage() {
  QFile resource(kStartupPicture);
  if (!resource.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open resource \"%1\".").arg(kStartupPicture));
  TGIFImage gif;
  gif.LoadFromStream(resource);
  BackImage->AssignGraphic(&gif);
  MarkPictureSaved();
}

// ---- Browsing ----

void TForm1::DFTDrop(const QStringList& names) {
  // A folder without pictures has nothing to show instead: all stays, and the status line
  // says why.
  if (!names.isEmpty() && IsFolder(names.constFirst()) && PicturesNamedBy(names).isEmpty()) {
    SB1->SetSimpleText(QStringLiteral("No pictures in folder \"%1\"").arg(names.constFirst()));
    return;
  }
  if (!MayDropPicture()) return;
  Pictures.Take(names);
  BList->Clear();
  if (FileList.isEmpty()) return;
  LoadImageFile(FileList.constFirst());
}

void TForm1::LoadImageFile(const QString& fileName) {
  CurrentFile.clear();
  SetStatus(FileIndex);
  // Read and converted apart from the view, which then takes the picture once.
  std::unique_ptr<TBitmap> shown;
  QString contentNote;
  try {
    // In its own colours, which a save keeps where the format carries a profile; the view
    // shows them in sRGB.
    TTNTPicture file;
    LoadPictureFromFile(file, fileName, TColours::Own);
    shown = GraphicToBitmap(file.Graphic(), true);
    contentNote = ContentNote(*file.Graphic(), fileName);
  } catch (const std::exception& error) {
    // Shown on the status line, not in a box, so that paging goes on past it.
    BackImage->SetGraphic(nullptr);
    SB1->SetSimpleText(QStringLiteral("[%1/%2] %3")
                           .arg(QString::number(FileIndex + 1), QString::number(FileList.size()),
                                LoadFailure(fileName, error)));
    TntFormResize();
    return;
  }
  CurrentFile = fileName;
  FPastedOverFile = false;
  SetStatus(FileIndex + 1);
  SB1->SetSimpleText(SB1->SimpleText() + contentNote);
  BackImage->SetGraphicAtStart(std::move(shown));
  MarkPictureSaved();
  TntFormResize();
}

void TForm1::TntFormKeyDown(int key, Qt::KeyboardModifiers shift) {
  if (shift & Qt::ControlModifier) return;
  static const std::pair<int, TBrowseStep> steps[] = {
      {Qt::Key_PageDown, TBrowseStep::Next},
      {Qt::Key_PageUp, TBrowseStep::Previous},
      {Qt::Key_Home, TBrowseStep::First},
      {Qt::Key_End, TBrowseStep::Last},
  };
  for (const auto& [stepKey, step] : steps) {
    if (stepKey != key) continue;
    // No value means that the step leads nowhere, and the picture and status line stay as they
    // are. Otherwise FileIndex has to be set first, because LoadImageFile numbers the status line
    // from it.
    const std::optional<int> index = Pictures.IndexAfter(step);
    if (!index) return;
    FileIndex = *index;
    LoadImageFile(FileList[FileIndex]);
    return;
  }
}

void TForm1::Open1Click() { OpenChosen(TOpenChoice::Files); }

void TForm1::OpenFolder1Click() { OpenChosen(TOpenChoice::Folder); }

void TForm1::OpenChosen(TOpenChoice choice) {
  const QStringList names = OpenDialog(this, choice, FOpenStart.Folder(), PictureOpenFilter());
  if (names.isEmpty()) return;
  FOpenStart.Chose(names.constFirst());
  DFTDrop(names);
}

void TForm1::Pasteimage1Click() {
  TBitmap pasted;
  pasted.SetImage(ClipboardImage());
  if (pasted.Empty() || !MayDropPicture()) return;
  Pictures.Clear();
  BList->Clear();
  CurrentFile = kClipboardName;
  BackImage->AssignGraphic(&pasted);
  MarkPictureSaved();
  SetStatus(0);
  TntFormResize();
}

void TForm1::Replaceimage1Click() {
  TBitmap pasted;
  pasted.SetImage(ClipboardImage());
  if (pasted.Empty()) return;
  BackImage->AssignGraphic(&pasted);
  FPastedOverFile = true;
  TntFormResize();
}

void TForm1::Clear1Click() {
  if (!MayDropPicture()) return;
  Pictures.Clear();
  BList->Clear();
  CurrentFile.clear();
  SetStatus(0);
  BackImage->AssignGraphic(nullptr);
  LoadDefaultImage();
  TntFormResize();
}

// ---- Picture commands ----

void TForm1::TntPopupMenu1Popup() { EnableCommands(!PictureBitmap().Empty()); }

void TForm1::UpdateCommandStates() {
  RunCommand([this] { EnableCommands(HasBitmapPicture()); });
}

void TForm1::EnableCommands(bool hasPicture) {
  UNDO1->setEnabled(BList->Count() > 0);
  Resize1->setEnabled(hasPicture);
  Save1->setEnabled(hasPicture);
  Save2->setEnabled(hasPicture);
  const bool markOverPicture = hasPicture && DOG_Form && DOG_Form->Visible();
  Capture1->setEnabled(markOverPicture);
  ApplyToAll1->setEnabled(!FileList.isEmpty() && DOG_Form && DOG_Form->Visible());
  SaveMarkSettings1->setEnabled(markOverPicture);
  LoadMarkSettings1->setEnabled(DOG_Form != nullptr);
  Copy1->setEnabled(hasPicture);
  Pasteimage1->setEnabled(FClipboardOffersImage);
  Replaceimage1->setEnabled(FClipboardOffersImage && !CurrentFile.isEmpty());
}

void TForm1::Resize1Click() {
  BList->Add(PictureBitmap(), kUndoName, 0);
  // The pixels take the size now seen: a 1600x1200 picture drawn at 800x600 becomes 800x600. The
  // zoom is then reset, or it would apply a second time to the new size.
  ResizeGraphicToRect(&PictureBitmap(), BackImage->DrawRect(), HalftoneFilter);
  BackImage->ResetZoom();
  TntFormResize();
}

void TForm1::Rotateright1Click() { RotatePicture(RotateBitmapRight); }

void TForm1::RotateLeft1Click() { RotatePicture(RotateBitmapLeft); }

// No undo step is stored; the opposite turn reverses this one. The rotation changes the bitmap in
// place, so PictureEdited has to tell the view.
void TForm1::RotatePicture(void (*rotate)(TBitmap&)) {
  TBitmap& bitmap = PictureBitmap();
  if (bitmap.Empty()) return;
  rotate(bitmap);
  PictureEdited();
}

void TForm1::Proportional1Click() {
  if (PictureBitmap().Empty()) return;
  // Leaving the fitted view resets the zoom and entering it resets the scroll offsets, so neither
  // view starts from settings left by the other.
  if (BackImage->Proportional()) {
    BackImage->SetProportional(false);
    BackImage->ResetZoom();
  } else {
    BackImage->SetProportional(true);
    BackImage->ResetOffsets();
  }
  TntFormResize();
}

void TForm1::BackImageDblClick() { Proportional1Click(); }

void TForm1::Inflate1Click() {
  if (!BackImage->Proportional()) BackImage->ZoomBy(+1);
  TntFormResize();
}

void TForm1::Deflate1Click() {
  if (!BackImage->Proportional()) BackImage->ZoomBy(-1);
  TntFormResize();
}

void TForm1::TntFormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta) {
  // Without Ctrl the wheel does nothing. With it the QAction is triggered instead of calling the
  // handler, so the turn goes through RunCommand and the state refresh as a key does; a positive
  // turn runs Deflate1.
  if (!(shift & Qt::ControlModifier)) return;
  (wheelDelta > 0 ? Deflate1 : Inflate1)->trigger();
}

void TForm1::Background1Click() {
  CD1.Color = Color();
  if (CD1.Execute(this)) SetColor(CD1.Color);
}

void TForm1::UNDO1Click() {
  QString name;
  BList->Undo(PictureBitmap(), true, name);
  BackImage->ResetZoom();
  TntFormResize();
}

void TForm1::Copy1Click() {
  const TBitmap& bitmap = PictureBitmap();
  // Other programs take the clipboard's pixels as sRGB.
  if (!bitmap.Empty()) QGuiApplication::clipboard()->setImage(InSrgb(bitmap).Image());
}

// ---- Saving ----

void TForm1::Save2Click() {
  if (PictureBitmap().Empty()) return;
  if (!IsExistingFile(CurrentFile)) {
    Save1->trigger();
    return;
  }
  QString savedName;
  SaveNewPictureByExtension(
      &PictureBitmap(), [&] { return NumberedCopyName(CurrentFile); }, kUnwrittenFormatExt,
      savedName, MetadataSource());
  MarkPictureSaved();
}

void TForm1::Save1Click() {
  if (PictureBitmap().Empty()) return;
  SPD.Filter = kSaveFilter;
  SPD.InitialDir = FolderOfPath(CurrentFile);
  // The picture's own name is proposed, in the folder the dialog opens in; a pasted one has
  // none.
  if (IsExistingFile(CurrentFile))
    SPD.FileName = PathInFolder(SPD.StartFolder(), FileNameOfPath(CurrentFile));
  if (!SPD.Execute(this)) return;
  // A name whose format is not written is swapped for a bitmap's only when the user says
  // so, seeing the name, and a file of that name is replaced only when the user says so.
  QString written = SaveNameByExtension(SPD.FileName, kUnwrittenFormatExt);
  const bool replaces = written != SPD.FileName && IsFile(written);
  if (written != SPD.FileName) {
    QString question = QStringLiteral(
                           "lumeno does not write %1 pictures. Write the picture "
                           "as the bitmap \"%2\" instead?")
                           .arg(ExtractFileExt(SPD.FileName), written);
    if (replaces)
      question += QStringLiteral("\n\n\"%1\" exists and would be replaced.").arg(written);
    if (!Confirm || !Confirm(question)) return;
  }
  QString savedName;
  if (written == SPD.FileName || replaces)
    SavePictureByExtension(&PictureBitmap(), written, kUnwrittenFormatExt, savedName,
                           MetadataSource());
  else
    SaveNewPictureByExtension(
        &PictureBitmap(), [&] { return written; }, kUnwrittenFormatExt, savedName,
        MetadataSource());
  MarkPictureSaved();
}

QString TForm1::MetadataSource() const {
  // A pasted picture's name is no file, or not the picture's.
  return IsExistingFile(CurrentFile) && !FPastedOverFile ? CurrentFile : QString();
}

// ---- The mark and capturing ----

void TForm1::CopyScreenRect(const TRect& screenRect, TBitmap& bitmap) const {
  bitmap.SetImage(ComposeScreenRect(ToQRect(screenRect), *BackImage, DOG_Form, TColours::Own));
}

void TForm1::Capture1Click() {
  BList->Add(PictureBitmap(), kUndoName, 0);
  const TRect drawRect = BackImage->DrawRect();
  const std::optional<TRecordedMark> seen = MarkSeenOnPicture(drawRect);
  // Burns the mark into the picture at the picture's own resolution, in its colours.
  const QByteArray profile = PictureBitmap().PixelProfile();
  const auto burnIn = [this](const std::function<void(QImage & pixels)>& compose) {
    QImage pixels = PictureBitmap().Image().convertToFormat(QImage::Format_RGB32);
    compose(pixels);
    PictureBitmap().SetImage(pixels);
    PictureEdited();
  };
  if (seen && (seen->Pattern.TileSpacing || seen->Text)) {
    // The screen shows one tile, and a text's variables as typed: the picture gets what
    // "Apply mark to all pictures" gives it.
    burnIn([&](QImage& pixels) {
      ComposeLayer(
          pixels, pixels.rect(),
          InPhotoColours(MarkLayer(JobOf(*seen), MetadataSource(), pixels.size()), profile));
    });
  } else if (QSize(drawRect.Width(), drawRect.Height()) != PictureBitmap().Image().size()) {
    // A scaled view: the mark goes where it is seen, as "Apply mark to all pictures" burns
    // it, and the picture keeps its size.
    if (seen)
      burnIn(
          [&](QImage& pixels) { BurnInMark(pixels, seen->Mark, seen->Placement.Mark, profile); });
  } else {
    // Pixel for pixel: what the view shows above the status bar, the mark over it.
    const TRect visibleArea{0, 0, width(), SB1->geometry().top()};
    TRect screenRect;
    ClientRectToScreen(this, IntersectRect(visibleArea, drawRect), screenRect);
    TBitmap capture;
    CopyScreenRect(screenRect, capture);
    BackImage->Canvas().Draw(-std::min(drawRect.Left, 0), -std::min(drawRect.Top, 0), capture);
    PictureEdited();
    BackImage->ResetZoom();
  }
  if (seen) RecordMarkForAll(*seen);
  TntFormResize();
}

std::optional<TRecordedMark> TForm1::MarkSeenOnPicture(const TRect& drawRect) const {
  const std::optional<TScreenLayer> mark =
      DOG_Form ? DOG_Form->ScreenLayer(*BackImage) : std::nullopt;
  if (!mark || drawRect.Width() <= 0 || drawRect.Height() <= 0) return std::nullopt;
  TRect picture;
  ClientRectToScreen(this, drawRect, picture);
  const QSize size = BackImage->Picture().Graphic()
                         ? QSize(BackImage->Picture().Width(), BackImage->Picture().Height())
                         : QSize();
  // A screen point's place on the picture, by the view's scale along each axis.
  const auto onPicture = [&](QPoint screen) {
    return QPoint(MulDiv(screen.x() - picture.Left, size.width(), drawRect.Width()),
                  MulDiv(screen.y() - picture.Top, size.height(), drawRect.Height()));
  };
  const QRect where(
      onPicture(mark->Origin),
      onPicture(mark->Origin + QPoint(mark->Pixels.width(), mark->Pixels.height())) - QPoint(1, 1));
  if (!where.isValid() || !where.intersects(QRect(QPoint(0, 0), size))) return std::nullopt;
  TMark seen{mark->Pixels.convertToFormat(QImage::Format_RGB32),
             DOG_Form->dog_image1->Master().Image().convertToFormat(QImage::Format_RGB32),
             mark->Rule};
  // A logo on the key of drawn marks is drawn anew at each size it gets, as the command line
  // draws it; turned, it is burnt as seen.
  const QString& logo = DOG_Form->MarkFile();
  if (IsSvgMarkName(logo) && IsFile(logo) && DOG_Form->Angle() == 0 &&
      (!seen.Rule.ColorKey || ColorToRgb(seen.Rule.Key) == kDrawnMarkKey))
    seen.Draw = ReadSvgMark(logo, kDefaultMarkAlpha, true).Draw;
  TRecordedMark recorded{std::move(seen), TMarkPlacement{size, where},
                         TMarkPattern{0, DOG_Form->TileSpacing()}};
  if (DOG_Form->ShowsText()) {
    // A text's font size, like its place, follows the shorter side, at the scale the mark is
    // seen at on the picture.
    const QImage& master = recorded.Mark.Master;
    recorded.TextSize =
        double(DOG_Form->TextPixelSize()) * std::max(where.width(), where.height()) /
        std::max(master.width(), master.height()) / std::min(size.width(), size.height());
    // Turned, it is burnt as seen.
    if (DOG_Form->Angle() == 0) recorded.Text = DOG_Form->TextStyle();
  }
  return recorded;
}

namespace {

const QString kMarkSettingsFilter = QStringLiteral("Mark settings (*.ini)");

int ShorterSide(QSize size) { return std::min(size.width(), size.height()); }

// The rectangle of the same centre, its size by share.
QRect ScaledAboutCentre(const QRect& rect, double share) {
  QRectF scaled(QPointF(), QSizeF(rect.size()) * share);
  scaled.moveCenter(QRectF(rect).center());
  return scaled.toRect();
}

}  // namespace

std::function<QString(QWidget*, bool)> TForm1::ChooseMarkSettingsFile = [](QWidget* parent,
                                                                           bool saving) {
  QFileDialog dialog(
      parent, saving ? QStringLiteral("Save mark settings") : QStringLiteral("Load mark settings"),
      QString(), kMarkSettingsFilter);
  dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an extension gets the one the filter shows.
  dialog.setDefaultSuffix(QStringLiteral("ini"));
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
};

void TForm1::SaveMarkSettings1Click() {
  const std::optional<TRecordedMark> seen = MarkSeenOnPicture(BackImage->DrawRect());
  if (!seen)
    throw EInvalidOperation(QStringLiteral(
        "Show the mark over the picture first: the settings keep where it is on the picture"));
  const TMarkPlacement& placed = seen->Placement;
  TMarkPreset preset = DOG_Form->PresetSource();
  preset.TextSize = seen->TextSize;
  // A turn is drawn about the centre of the unturned mark's place.
  preset.Layout =
      LayoutOf({placed.Picture, ScaledAboutCentre(placed.Mark, DOG_Form->UnturnedShare())});
  if (seen->Mark.Rule.ColorKey) preset.KeyColour = ColorToRgb(seen->Mark.Rule.Key);
  const QString file = ChooseMarkSettingsFile(this, true);
  if (!file.isEmpty()) WriteMarkPreset(preset, file);
}

void TForm1::LoadMarkSettings1Click() {
  const QString file = ChooseMarkSettingsFile(this, false);
  if (file.isEmpty()) return;
  QStringList notes;
  const TMarkPreset preset = ReadMarkPreset(file, notes);
  const TRect drawRect = BackImage->DrawRect();
  const QSize size = HasBitmapPicture() ? PictureBitmap().Image().size() : QSize();
  // Without a picture a text is drawn as for one that fills the view.
  DOG_Form->UsePreset(preset, ShorterSide(size.isEmpty() ? BackImage->size() : size));
  DOG_Form->SetVisible(true);
  if (!size.isEmpty() && drawRect.Width() > 0) {
    // Where --preset puts it on this picture, seen through the view's scale.
    const QRect unturned = PlaceMark(preset.Layout, DOG_Form->UnturnedMarkSize(), size);
    const QRect where = ScaledAboutCentre(unturned, 1 / DOG_Form->UnturnedShare());
    TRect picture;
    ClientRectToScreen(this, drawRect, picture);
    const auto onScreen = [&](QPoint point) {
      return QPoint(picture.Left + MulDiv(point.x(), drawRect.Width(), size.width()),
                    picture.Top + MulDiv(point.y(), drawRect.Height(), size.height()));
    };
    DOG_Form->SetShownLongSide(
        MulDiv(std::max(where.width(), where.height()), drawRect.Width(), size.width()));
    DOG_Form->MoveTo(onScreen(where.topLeft()));
  }
  if (!notes.isEmpty() && ShowMessage) ShowMessage(notes.join(QLatin1Char('\n')));
}

void TForm1::RecordMarkForAll(const TRecordedMark& seen) {
  MarkForAll = seen;
  const QString text = RecordedMarkText(*MarkForAll);
  SB1->setToolTip(text);
  ApplyToAll1->setToolTip(text);
}

void TForm1::ApplyToAll1Click() {
  // Placed where the mark is seen now; a mark hidden or off the picture keeps the last one.
  if (const std::optional<TRecordedMark> seen = MarkSeenOnPicture(BackImage->DrawRect()))
    RecordMarkForAll(*seen);
  if (!MarkForAll || FileList.isEmpty()) return;
  const TBatchTarget remembered = ReadBatchTarget();
  const std::optional<TBatchTarget> target =
      AskBatchTarget ? AskBatchTarget(this, remembered) : remembered;
  if (!target) return;
  TBatchOptions options = BatchOptions;
  options.OutFolder = target->OutFolder;
  options.Overwrite = target->Overwrite;
  TMarkBatch batch(FileList, JobOf(*MarkForAll), options);
  TBatchOutcome outcome = RunWithProgress(this, batch);
  outcome.Notes = FBatchNotes.Take();
  if (ShowMessage) ShowMessage(BatchSummary(outcome));
  // Last: a settings folder that cannot be written is told, but stops no run.
  WriteBatchTarget(*target);
}

void TForm1::CC1Click() {
  BList->Add(PictureBitmap(), kUndoName, 0);
  TBitmap capture;
  capture.SetImage(BackImage->RenderView(BackImage->rect()));
  BackImage->AssignGraphic(&capture);
  BackImage->ResetView();
  TntFormResize();
}

void TForm1::Dog1Click() {
  if (!DOG_Form) return;
  DOG_Form->SetVisible(!DOG_Form->Visible());
  // Read after the change of visibility, so a mark window that centres itself when first shown is
  // judged by its new place. With the seen area at (100, 100), a corner outside it moves to (150,
  // 150).
  const TRect bounds = DOG_Form->BoundsRect();
  // A layer is seen only inside the view that holds it; a window anywhere over this one.
  const QRect seen = DOG_Form->Embedded() ? QRect(ScreenOrigin(*BackImage), BackImage->size())
                                          : FrameOnScreen(*this);
  if (!seen.contains(QPoint(bounds.Left, bounds.Top))) {
    // One move: a second, reading the first back from the server, could find it not done yet.
    DOG_Form->MoveTo(seen.topLeft() + QPoint(kMarkPlacement, kMarkPlacement));
  }
}

void TForm1::Switch1Click() {
  if (DOG_Form && DOG_Form->Visible()) DOG_Form->SetFocus();
}

void TForm1::BackImageMouseDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton) return;
  DragStart = QPoint(x, y);
  Dragging = true;
}

void TForm1::BackImageMouseMove(int x, int y) {
  if (!Dragging) return;
  BackImage->ScrollHorz(x - DragStart.x());
  BackImage->ScrollVert(y - DragStart.y());
  // DragStart moves along with the pointer, so each call scrolls by the step since the last one: x
  // going 100, 110, 125 scrolls by 10 and then 15.
  DragStart = QPoint(x, y);
}

void TForm1::BackImageMouseUp() { Dragging = false; }

// ---- Events ----

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  TntFormResize();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  RunCommand([&] { TntFormKeyDown(event->key(), event->modifiers()); });
  QWidget::keyPressEvent(event);
}

void TForm1::wheelEvent(QWheelEvent* event) {
  if (const std::optional<int> turn = WheelTurn(*event))
    RunCommand([&] { TntFormMouseWheel(event->modifiers(), *turn); });
}

bool TForm1::event(QEvent* event) {
  // A key is about to be matched against the shortcuts. Their enabled states follow every
  // command and clipboard change already; this catches what changes beside them, such as
  // the mark window hiding itself.
  if (event->type() == QEvent::ShortcutOverride) UpdateCommandStates();
  return QWidget::event(event);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  TntPopupMenu1->popup(event->globalPos());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) { AcceptDrop(*event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { AcceptDrop(*event); }

void TForm1::dropEvent(QDropEvent* event) {
  // Checks the drop again and sets the final action, which the source is told once the drop is
  // over.
  if (!AcceptDrop(*event)) return;
  const QStringList names = DroppedFiles(*event->mimeData());
  RunCommand([&] { DFTDrop(names); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool mayClose = false;
  RunCommand([&] { mayClose = MayDropPicture(); });
  if (mayClose)
    QWidget::closeEvent(event);
  else
    event->ignore();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShownBefore) return;
  FShownBefore = true;
  // Subtracting the centre of rect() gives the top left corner: 800x625 on a free area of
  // 1920x1080 goes to (560, 227).
  if (const QScreen* display = screen())
    move(display->availableGeometry().center() - rect().center());
  setFocus();
}
