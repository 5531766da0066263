// The window (the design's unit `main`, form TForm1).
#include "main_window.h"

#include "JPEG_Utils.h"
#include "controls.h"
#include "desktop.h"
#include "edited_comment.h"
#include "errors.h"
#include "file_system.h"
#include "ini_file.h"
#include "preview_loader.h"
#include "qt_edge.h"
#include "recovery_notice.h"
#include "save_comment.h"
#include "shell_verb.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Layout of the window, in pixels: the client area inside its 6-pixel border.
constexpr int kBorder = 6;
constexpr int kClientWidth = 364;
constexpr int kClientHeight = 371;
constexpr int kPanelHeight = 25;
constexpr int kSplitterHeight = 8;
constexpr int kDesignMemoHeight = 105;
constexpr int kMemoMinHeight = 40;
// The splitter leaves the picture at least this much room.
constexpr int kPictureMinHeight = 30;
constexpr QSize kPictureMaxSize(363, 272);

const QString kSection = QStringLiteral("Section");

// The smallest size the panel's captions shrink to; below it they would not be legible.
constexpr qreal kSmallestCaptionPoints = 6;

// Fonts here run wider than the ones the controls' positions were made for. Each control of the
// row (left to right) keeps its place and may widen up to the next one; where a caption still
// needs more room, the row's font steps down half a point at a time until every caption fits.
void FitCaptions(QWidget* panel, const std::vector<QWidget*>& row) {
  const auto room = [&row](std::size_t i) { return row[i + 1]->x() - row[i]->x(); };
  const auto allFit = [&] {
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      if (row[i]->sizeHint().width() > room(i)) return false;
    }
    return true;
  };
  QFont font = panel->font();
  while (!allFit() && font.pointSizeF() - 0.5 >= kSmallestCaptionPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    panel->setFont(font);
  }
  for (std::size_t i = 0; i + 1 < row.size(); ++i) {
    QWidget* control = row[i];
    control->resize(std::max(control->width(), std::min(control->sizeHint().width(), room(i))),
                    control->height());
  }
}

// Qt lays out a word wider than the memo, with word wrap, in a time that grows with the square of
// its length: a megabyte without a space keeps the window busy for minutes. Wrapping anywhere
// lays it out in linear time; text made of words shorter than this keeps its word wrap.
constexpr qsizetype kLongestWordWrapped = 10000;

QTextOption::WrapMode MemoWrapFor(const QString& text) {
  qsizetype word = 0;
  for (const QChar c : text) {
    word = c.isSpace() ? 0 : word + 1;
    if (word > kLongestWordWrapped) return QTextOption::WrapAnywhere;
  }
  return QTextOption::WordWrap;
}

// The dropped files as the URLs name them, byte for byte.
QList<FilePath> LocalFiles(const QMimeData* data) {
  QList<FilePath> files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) files.append(FilePathFromUrl(url));
  }
  return files;
}

}  // namespace

TForm1::TForm1(StartUp startUp, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      startUp_(std::move(startUp)) {
  setWindowTitle(ApplicationTitle());
  // The controls' positions are laid out for a small 8-point font.
  QFont small = font();
  small.setPointSize(8);
  setFont(small);
  setFixedSize(kClientWidth + 2 * kBorder, kClientHeight + 2 * kBorder);
  move(555, 181);
  createControls();
  connectHandlers();
  setMemoHeight(kDesignMemoHeight);
  FormCreate();
}

void TForm1::createControls() {
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setMinimumHeight(kMemoMinHeight);
  Splitter1 = new SplitterBar(this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Image1 = new PictureBox(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setMaximumSize(kPictureMaxSize);
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));

  const auto checkBox = [this](const char* name, const QString& caption, QRect geometry,
                               bool checked) {
    auto* box = new QCheckBox(caption, Panel1);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setChecked(checked);
    return box;
  };
  ShowBx = checkBox("ShowBx", QStringLiteral("Show image"), {4, 6, 78, 17}, true);
  BackBx = checkBox("BackBx", QStringLiteral("Backup"), {86, 6, 59, 17}, false);
  KeepDateBx = checkBox("KeepDateBx", QStringLiteral("Keep date"), {151, 6, 71, 17}, true);
  Readonlybox = checkBox("Readonlybox", QStringLiteral("Readonly"), {228, 6, 69, 17}, false);
  Button1 = new QPushButton(QStringLiteral("Save"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(308, 4, 46, 20);
  FitCaptions(Panel1, {ShowBx, BackBx, KeepDateBx, Readonlybox, Button1});
}

void TForm1::connectHandlers() {
  connect(ShowBx, &QCheckBox::toggled, this, [this] { ShowBxClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunCommand([this] { Button1Click(); }); });
  connect(Image1, &PictureBox::doubleClicked, this, [this] { Image1DblClick(); });
  previewLoader_ = new PreviewLoader(this);
  connect(previewLoader_, &PreviewLoader::loaded, Image1, &PictureBox::setPicture);
  connect(previewLoader_, &PreviewLoader::failed, this,
          [](const QString& error) { ShowError(error); });
  connect(Splitter1, &SplitterBar::pressed, this, [this] { dragStartHeight_ = memoHeight_; });
  connect(Splitter1, &SplitterBar::dragged, this,
          [this](int delta) { setMemoHeight(dragStartHeight_ + delta); });
}

void TForm1::FormCreate() {
  FileName = {};
  if (startUp_.toggleShellVerb) {
    bool registered = false;
    if (RunCommand([&] { registered = ToggleShellVerb(); })) {
      ShowMessage(registered ? QStringLiteral("Application registered")
                             : QStringLiteral("Application unregistered"));
    } else {
      exitCode_ = 1;
    }
    terminated_ = true;
    return;
  }
  setAcceptDrops(true);
  if (!startUp_.parameters.isEmpty() && IsJpegFileName(startUp_.parameters.first().bytes())) {
    // A file that fails to load still leaves the user's settings to be read.
    RunCommand([this] { openJpeg(startUp_.parameters.first()); });
  }
  RunCommand([this] { LoadSettings(); });
  // The window's user may see no standard error.
  if (const std::string notice = RecoveryNotice(LeftRecoveryCopies()); !notice.empty()) {
    ShowMessage(ToQString(notice));
  }
}

bool TForm1::ToggleShellVerb() {
  if (ShellVerbRegistered()) {
    UnregisterShellVerb();
    return false;
  }
  RegisterShellVerb(startUp_.programPath);
  return true;
}

void TForm1::openJpeg(const FilePath& path) {
  FileName = path;
  // Before the read: a change in between then shows as a change at Save, never the other way.
  shownFile_ = IdentifyFile(FileName);
  LoadComment(FileName);
  previewLoader_->load(FileName, kPictureMaxSize);
}

bool TForm1::previewPending() const { return previewLoader_->pending(); }

void TForm1::LoadComment(const FilePath& aFileName) {
  setWindowTitle(ToQString(aFileName.fileNameText()));
  const auto show = [this](const FileComment& comment) {
    codePage_ = comment.codePage;
    QStringList text;
    for (const std::string& line : comment.text()) text.append(ToQString(line));
    const QString shown = text.join(QLatin1Char('\n'));
    Memo1->setWordWrapMode(MemoWrapFor(shown));
    Memo1->setPlainText(shown);
    shownText_ = memoText();
    shownComment_ = JoinCommentLines(comment.lines, "\r\n");
  };
  try {
    const FileComment comment = ::LoadComment(aFileName);
    show(comment);
    for (const std::string& warning : comment.warnings) ShowMessage(ToQString(warning));
  } catch (const EReadError&) {
    show(FileComment({}));  // the file was opened, so its (empty) comment replaces the old one
    throw;
  }
}

QString TForm1::memoText() const {
  // Raw, so that no-break spaces stay what they are; Shift+Return breaks a line within a paragraph,
  // which is a line break of the comment all the same.
  QString text = Memo1->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

bool TForm1::mayDropEdit() {
  if (FileName.isEmpty() || memoText() == shownText_) return true;
  switch (AskAboutUnsavedEdit(ToQString(FileName.text()))) {
    case UnsavedEditChoice::kSave:
      // A save that fails or is cancelled keeps the edit, and the window with it.
      return RunCommand([this] { Button1Click(); }) && memoText() == shownText_;
    case UnsavedEditChoice::kDiscard:
      return true;
    case UnsavedEditChoice::kCancel:
      break;
  }
  return false;
}

void TForm1::WMDropFiles(const QList<FilePath>& paths) {
  if (!mayDropEdit()) return;
  FileName = {};
  const FilePath path = paths.value(0);
  if (IsJpegFileName(path.bytes())) {
    openJpeg(path);
    return;
  }
  setWindowTitle(QStringLiteral("File not a JPEG"));
  Memo1->clear();
  previewLoader_->cancel();
  Image1->clearPicture();
}

void TForm1::Button1Click() {
  if (FileName.isEmpty()) return;
  if (IdentifyFile(FileName) != shownFile_) {
    switch (AskAboutChangedFile(ToQString(FileName.text()))) {
      case ChangedFileChoice::kReload:
        openJpeg(FileName);
        return;
      case ChangedFileChoice::kCancel:
        return;
      case ChangedFileChoice::kOverwrite:
        break;
    }
  }
  const QString typed = memoText();
  const std::string comment =
      typed == shownText_
          ? shownComment_
          : codePage_.encode(EditedCommentText(codePage_.decode(shownComment_), ToUtf8(typed)));
  SaveJpegComment(FileName, comment,
                  {BackBx->isChecked(), KeepDateBx->isChecked(), Readonlybox->isChecked()});
  shownFile_ = IdentifyFile(FileName);
  shownText_ = typed;
  shownComment_ = comment;
}

void TForm1::Image1DblClick() {
  if (!Image1->isHidden()) OpenWithDefaultProgram(FileName);
}

void TForm1::ShowBxClick() { Image1->setVisible(ShowBx->isChecked()); }

void TForm1::LoadSettings() {
  const TIniFile ini(startUp_.settingsPath);
  setMemoHeight(ini.ReadInteger(kSection, QStringLiteral("Split"), 40));
  BackBx->setChecked(ini.ReadBool(kSection, QStringLiteral("Backup"), false));
  KeepDateBx->setChecked(ini.ReadBool(kSection, QStringLiteral("Date"), true));
  ShowBx->setChecked(ini.ReadBool(kSection, QStringLiteral("Show"), true));
  ShowBxClick();
  Readonlybox->setChecked(ini.ReadBool(kSection, QStringLiteral("ReadOnly"), true));
}

void TForm1::SaveSettings() {
  TIniFile ini(startUp_.settingsPath);
  ini.WriteInteger(kSection, QStringLiteral("Split"), memoHeight_);
  ini.WriteBool(kSection, QStringLiteral("Backup"), BackBx->isChecked());
  ini.WriteBool(kSection, QStringLiteral("Date"), KeepDateBx->isChecked());
  ini.WriteBool(kSection, QStringLiteral("Show"), ShowBx->isChecked());
  ini.WriteBool(kSection, QStringLiteral("ReadOnly"), Readonlybox->isChecked());
  ini.UpdateFile();
}

void TForm1::FormClose() { SaveSettings(); }

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QList<FilePath> files = LocalFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  RunCommand([&] { WMDropFiles(files); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!mayDropEdit()) {
    event->ignore();
    return;
  }
  // A settings file that cannot be written is reported, and the window closes all the same.
  RunCommand([this] { FormClose(); });
  previewLoader_->cancel();  // nothing is left to show a decode still running
  event->accept();
}

void TForm1::setMemoHeight(int height) {
  const int maxHeight = kClientHeight - kPanelHeight - kSplitterHeight - kPictureMinHeight;
  memoHeight_ = std::clamp(height, kMemoMinHeight, maxHeight);
  layoutControls();
}

void TForm1::layoutControls() {
  const int top = kBorder;
  const int panelTop = kBorder + kClientHeight - kPanelHeight;
  Memo1->setGeometry(kBorder, top, kClientWidth, memoHeight_);
  Splitter1->setGeometry(kBorder, top + memoHeight_, kClientWidth, kSplitterHeight);
  const int pictureTop = top + memoHeight_ + kSplitterHeight;
  Image1->setGeometry(kBorder, pictureTop, std::min(kClientWidth, kPictureMaxSize.width()),
                      std::min(panelTop - pictureTop, kPictureMaxSize.height()));
  Panel1->setGeometry(kBorder, panelTop, kClientWidth, kPanelHeight);
}
