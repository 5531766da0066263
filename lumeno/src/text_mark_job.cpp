/*
 * Draws a text mark anew for each picture, since its pixel size and variables depend on the
 * picture. TextMarkJob only sets this up: PlaceFor, when called, draws the text and either places
 * it by the layout or asks beside for its place, puts the text next to it with PlaceBeside and
 * merges the two with JoinMarks.
 */
#include "text_mark_job.h"

#include "drawn_mark.h"
#include "types.h"

#include <QPainter>

#include <algorithm>

QRect PlaceBeside(const QRect& mark, QSize box, TAnchor anchor, int gap) {
  // Anchors count row by row, three to a row: 5 gives column 2, row 1.
  const int column = int(anchor) % 3, row = int(anchor) / 3;
  const int centredX = mark.left() + (mark.width() - box.width()) / 2;
  const int centredY = mark.top() + (mark.height() - box.height()) / 2;
  if (column == 2) return QRect(QPoint(mark.left() - gap - box.width(), centredY), box);
  // QRect::right() is the last column inside, hence the + 1: a mark at 100, 50 wide, with a gap of
  // 4 puts the box at 154.
  if (column == 0) return QRect(QPoint(mark.right() + 1 + gap, centredY), box);
  if (row == 2) return QRect(QPoint(centredX, mark.top() - gap - box.height()), box);
  return QRect(QPoint(centredX, mark.bottom() + 1 + gap), box);
}

TMarkJob TextMarkJob(const TTextMarkStyle& style, TLength size, std::optional<double> outlinePixels,
                     const TMarkLayout& layout, int alpha, const std::optional<TMarkJob>& beside) {
  TMarkJob job;
  // Drawn once ahead, to tell a missing font before the pictures.
  job.Mark = TextMark(style, style.Text, 16, alpha);
  // Captures by value, beside included, because the function outlives this call's arguments.
  job.PlaceFor = [=](const QString& source, QSize picture) {
    const int pixelSize = std::max(1, size.On(picture));
    TTextMarkStyle drawn = style;
    // The fraction is worked out per picture, so the width holds: 3 pixels at size 60 is 0.05.
    if (outlinePixels) drawn.Outline = *outlinePixels / pixelSize;
    const bool variables = drawn.Text.contains(QLatin1Char('{'));
    TMark mark = TextMark(
        drawn, variables ? FillVariables(drawn.Text, VariablesOf(source, picture)) : drawn.Text,
        pixelSize, alpha);
    // Read before mark is moved into the result.
    const QSize box = mark.Pixels.size();
    if (beside) {
      const QRect where = beside->Place(picture);
      // A quarter of the font size apart, as words are.
      const int gap = std::max(1, pixelSize / 4);
      return JoinMarks({beside->Mark, where},
                       {std::move(mark), PlaceBeside(where, box, layout.Anchor, gap)});
    }
    TMarkLayout boxLayout = layout;
    boxLayout.Size = TLength{double(std::max(box.width(), box.height())), true};
    return TPlacedMark{std::move(mark), PlaceMark(boxLayout, box, picture)};
  };
  return job;
}

TPlacedMark JoinMarks(const TPlacedMark& first, const TPlacedMark& second) {
  const QRect where = first.Where.united(second.Where);
  QImage drawing(where.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the gap between the marks is never painted.
  drawing.fill(Qt::transparent);
  {
    QPainter painter(&drawing);
    for (const TPlacedMark* placed : {&first, &second})
      painter.drawImage(
          placed->Where.topLeft() - where.topLeft(),
          KeyedOut(MarkPixelsAt(placed->Mark, placed->Where.size()), placed->Mark.Rule));
  }
  TMark joined;
  joined.Pixels = InkOnKey(drawing);
  joined.Rule = second.Mark.Rule;
  joined.Rule.ColorKey = true;
  joined.Rule.Key = RgbToColor(kDrawnMarkKey);
  return TPlacedMark{std::move(joined), where};
}
