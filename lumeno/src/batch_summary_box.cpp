#include "batch_summary_box.h"

#include "file_name.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The share of the screen's free area that the box may take at most, leaving room for the
// window manager's frame.
constexpr double kLargestScreenShare = 0.8;

}  // namespace

TBatchSummaryBox::TBatchSummaryBox(const QString& text, QWidget* owner)
    : QDialog(owner),
      Text(new QPlainTextEdit(ReadableName(text))),
      Buttons(new QDialogButtonBox(QDialogButtonBox::Ok)) {
  setWindowTitle(QStringLiteral("Apply mark to all pictures"));
  // Above the always-on-top mark window, like the program's other boxes.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  Text->setReadOnly(true);
  Text->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text);
  layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  FitScreen(owner);
}

void TBatchSummaryBox::FitScreen(QWidget* owner) {
  const QFontMetrics metrics(Text->font());
  const QStringList lines = Text->toPlainText().split(QLatin1Char('\n'));
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // The text's own size, with the frame, the document's margins and room for a scroll bar.
  const int around = 2 * (Text->frameWidth() + int(Text->document()->documentMargin())) +
                     Text->verticalScrollBar()->sizeHint().width();
  const QSize wanted(widest + around, int(lines.size()) * metrics.lineSpacing() + around);
  Text->setMinimumSize(wanted);
  const QSize whole = layout()->sizeHint();
  Text->setMinimumSize(0, 0);
  QScreen* display = owner ? owner->screen() : screen();
  const QRect free = display->availableGeometry();
  resize(whole.boundedTo(free.size() * kLargestScreenShare));
  const QPoint centre = owner ? owner->frameGeometry().center() : free.center();
  QRect placed(QPoint(), size());
  placed.moveCenter(centre);
  // Kept inside the free area, so that the frame's top and OK stay on the screen.
  placed.moveLeft(std::clamp(placed.left(), free.left(), free.right() - placed.width()));
  placed.moveTop(std::clamp(placed.top(), free.top(), free.bottom() - placed.height()));
  move(placed.topLeft());
}
