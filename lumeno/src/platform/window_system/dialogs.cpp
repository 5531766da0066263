#include "dialogs.h"

#include "file_io.h"
#include "file_name.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>

QString NameMeantInDialog(const QString& answer) {
  if (QString typed = NameFromReadable(answer); typed != answer) return typed;
  if (!answer.contains(QChar::ReplacementCharacter) || IsFile(answer)) return answer;
  const QString folder = FolderOfPath(answer), shown = FileNameOfPath(answer);
  QString meant;
  for (const QString& entry : FolderEntries(folder)) {
    if (LossyName(entry) != shown || entry == shown) continue;
    // Two names that look the same: which one was meant cannot be told.
    if (!meant.isEmpty()) return answer;
    meant = entry;
  }
  return meant.isEmpty() ? answer : PathInFolder(folder, meant);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent), FText(new QLabel(this)) {
  setSizeGripEnabled(false);
  // The bar keeps the button face colour of its own: the window's colour is the one
  // around the picture, which "Background colour" changes, and the text must stay legible.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  // Ignored: the label's text must not set the bar's, and so the window's, least width.
  FText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  addWidget(FText, 1);
}

QString TStatusBar::SimpleText() const { return FSimpleText; }

void TStatusBar::SetSimpleText(const QString& text) {
  FSimpleText = ReadableName(text);
  ShowSimpleText();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  ShowSimpleText();
}

void TStatusBar::ShowSimpleText() {
  // The middle goes: the position at the start and the file's name at the end stay.
  const QString shown =
      FText->fontMetrics().elidedText(FSimpleText, Qt::ElideMiddle, FText->contentsRect().width());
  FText->setText(shown);
  // Only a shortened text has a tip of its own; otherwise the bar's shows.
  FText->setToolTip(shown == FSimpleText ? QString() : FSimpleText);
}

bool TColorDialog::Execute(QWidget* parent) {
  if (OnExecute) return OnExecute(*this);
  const QColor chosen = QColorDialog::getColor(QColor(ColorToRgb(Color)), parent);
  if (!chosen.isValid()) return false;
  Color = RgbToColor(chosen.rgb());
  return true;
}

QString TSavePictureDialog::StartFolder() const {
  const QString folder = FolderOfPath(FileName);
  return folder.isEmpty() ? InitialDir : folder;
}

bool TSavePictureDialog::Execute(QWidget* parent) {
  bool confirmed = false;
  if (OnExecute) {
    confirmed = OnExecute(*this);
  } else {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = QtNameFilters(Filter);
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
      dialog.selectNameFilter(filters[FilterIndex - 1]);
    dialog.setDefaultSuffix(DefaultExt);
    // Without a folder of its own to start in, the dialog keeps Qt's default: the folder
    // it showed last, or the working folder.
    if (const QString folder = StartFolder(); !folder.isEmpty()) dialog.setDirectory(folder);
    if (!FileName.isEmpty()) dialog.selectFile(FileNameOfPath(FileName));
    confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (confirmed) {
      FileName = NameMeantInDialog(dialog.selectedFiles().constFirst());
      FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    }
  }
  if (confirmed && ExtractFileExt(FileName).isEmpty() && !DefaultExt.isEmpty())
    FileName += QLatin1Char('.') + DefaultExt;
  return confirmed;
}

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(),
                                             QString(parts[i + 1]).replace(u';', u' '));
  return filters;
}

QString ExecuteOpenPictureDialog(QWidget* parent, const QString& folder, const QString& filter) {
  QFileDialog dialog(parent, QString(), folder);
  // Not ExistingFile: Qt tests the answer's existence through its lossy name encoding and
  // would refuse every name with bytes that are not UTF-8. A name that names no file
  // fails on loading, with the reason.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = QtNameFilters(filter);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.value(0));
  return dialog.exec() == QDialog::Accepted ? NameMeantInDialog(dialog.selectedFiles().value(0))
                                            : QString();
}

QStringList ExecuteOpenDialog(QWidget* parent, TOpenChoice choice, const QString& folder,
                              const QString& filter) {
  QFileDialog dialog(parent, QString(), folder);
  if (choice == TOpenChoice::Folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(QtNameFilters(filter));
  }
  QStringList chosen;
  if (dialog.exec() == QDialog::Accepted)
    for (const QString& answer : dialog.selectedFiles()) chosen << NameMeantInDialog(answer);
  return chosen;
}

QString TOpenStartFolder::Folder() {
  // Taken once: the folder stays where it was while the window is open. Qt names the
  // pictures folder also where there is none, and its dialog then takes the name for a file.
  if (FFolder.isEmpty()) {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    FFolder = IsFolder(pictures) ? pictures : QDir::homePath();
  }
  return FFolder;
}

void TOpenStartFolder::Chose(const QString& chosen) { FFolder = FolderOfPath(chosen); }

void FitTitle(QMessageBox& box) {
  auto* layout = qobject_cast<QGridLayout*>(box.layout());
  if (layout == nullptr) return;
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const int button = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  // The three buttons on either side of a centred title, and a button's width of margin each.
  const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 8 * button;
  // A row of its own across the box: Qt fixes a message box's size from its layout.
  layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  layout->rowCount(), 0, 1, layout->columnCount());
}
