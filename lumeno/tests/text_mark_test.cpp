// Text marks: the text laid out and drawn as QPainter draws the same string in the same
// font at the same size, at each size it is asked for; a missing font named; the
// variables filled from a photo's file and EXIF.

#include "text_mark.h"
#include "drawn_mark.h"
#include "foreign_tools.h"
#include "types.h"

#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The family, weight and colour here must match those in DrawnByQPainter, or the pixel comparison
// fails. The text is taken as UTF-8.
TTextMarkStyle Plain(const char* text) {
  TTextMarkStyle style;
  style.Text = QString::fromUtf8(text);
  style.Family = QStringLiteral("DejaVu Sans");
  style.Weight = 400;
  style.Colour = qRgb(250, 240, 10);
  return style;
}

// The string drawn by QPainter alone, the box its font's metrics give.
QImage DrawnByQPainter(const QString& text, int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // A size in pixels does not depend on the screen's resolution, as one in points would.
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Normal);
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text), metrics.height(),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(250, 240, 10));
  // drawText takes the baseline, so the ascent as y puts the top of the line's box at row 0.
  painter.drawText(0, metrics.ascent(), text);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(TextMark, IsTheStringAsQPainterDrawsItAtEachSize) {
  const TTextMarkStyle style = Plain("Lumeno \xc2\xa9 2027");
  // Made at 40 pixels, then also asked for at 80 below, where enlarged pixels would not match a
  // fresh drawing.
  const TMark mark = TextMark(style, style.Text, 40, 180);
  EXPECT_TRUE(mark.Note.isEmpty()) << mark.Note.toStdString();
  EXPECT_TRUE(mark.Rule.ColorKey);
  for (const int pixelSize : {40, 80}) {
    const QImage expected = DrawnByQPainter(style.Text, pixelSize);
    const QSize box = TextMarkSize(style, style.Text, pixelSize);
    // Fatal on a mismatch, since the loops read both images over the same box.
    ASSERT_EQ(box, expected.size()) << pixelSize;
    const QImage drawn = MarkPixelsAt(mark, box);
    int ink = 0, differences = 0;
    for (int y = 0; y < box.height(); ++y)
      for (int x = 0; x < box.width(); ++x) {
        const QRgb pixel = expected.pixel(x, y);
        // Half coverage or more is ink, made opaque; less is the key.
        const bool inked = qAlpha(pixel) >= 128;
        ink += inked;
        if (drawn.pixel(x, y) != (inked ? pixel | 0xff000000 : kDrawnMarkKey)) ++differences;
      }
    // More than 400 ink pixels at 40 and 800 at 80, so that two blank images cannot pass as equal.
    EXPECT_GT(ink, 10 * pixelSize) << pixelSize;
    EXPECT_EQ(differences, 0) << pixelSize;
  }
}

TEST(TextMark, OutlineSurroundsTheInkAndLinesStack) {
  TTextMarkStyle style = Plain("I\nI");
  style.Outline = 0.1;  // 4 pixels at 40
  // The outline adds its 4 pixels on every side, so the box grows by 8 each way, once for the
  // whole text and not once a line.
  const QSize plain = TextMarkSize(Plain("I\nI"), style.Text, 40);
  const QSize outlined = TextMarkSize(style, style.Text, 40);
  EXPECT_EQ(outlined, plain + QSize(8, 8));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(40);
  // Two lines take one full line height plus one step from baseline to baseline.
  EXPECT_EQ(plain.height(), QFontMetrics(font).height() + QFontMetrics(font).lineSpacing());
  const QImage drawn = TextMark(style, style.Text, 40, 255).Pixels;
  // Across the first line's stem: key, outline, ink (its edges blended with the outline),
  // outline, key.
  const int y = 4 + QFontMetrics(font).ascent() / 2;
  // Walks in from both sides over the key. The bounds stop the two at the same column when the row
  // is blank, and the assertion below then fails.
  int first = 0, last = drawn.width() - 1;
  while (first < last && drawn.pixel(first, y) == kDrawnMarkKey) ++first;
  while (last > first && drawn.pixel(last, y) == kDrawnMarkKey) --last;
  ASSERT_LT(first, last);
  // No key between the two ends: a gap between outline and ink would let the photo show through.
  for (int x = first; x <= last; ++x) EXPECT_NE(drawn.pixel(x, y), kDrawnMarkKey) << x;
  // The style names no outline colour, so this also fixes the default, black. The third pixel from
  // each side is still within the outline's 4.
  for (const int x : {first, first + 2, last - 2, last})
    EXPECT_EQ(drawn.pixel(x, y), qRgb(0, 0, 0)) << x;
  // The middle of the stem keeps the text's own colour, so the outline does not cover the ink.
  EXPECT_EQ(drawn.pixel((first + last) / 2, y), qRgb(250, 240, 10));
  // Two outlines of 4 and at least 3 pixels of stem.
  EXPECT_GE(last - first + 1, 8 + 3);
}

TEST(TextMark, AMissingFontFallsBackAndSaysSo) {
  TTextMarkStyle style = Plain("fallback");
  style.Family = QStringLiteral("No Such Font Family 7f3a");
  const TMark mark = TextMark(style, style.Text, 30, 180);
  EXPECT_NE(mark.Note.indexOf(QLatin1String("No Such Font Family 7f3a")), -1);
  EXPECT_NE(mark.Note.indexOf(QLatin1String("is not installed")), -1) << mark.Note.toStdString();
  // The text is still drawn, in some other font: eight letters are wider than one pixel size.
  EXPECT_GT(mark.Pixels.width(), 30);
}

TEST(TextMarkVariables, AreFilledFromEachPhotosFileAndExif) {
  QTemporaryDir folder;
  QImage pixels(16, 8, QImage::Format_RGB32);
  pixels.fill(Qt::gray);
  // Two dots in the name: only the last suffix is to be dropped, which leaves harbour.dawn.
  const QString tagged = folder.filePath(QStringLiteral("harbour.dawn.jpg"));
  const QString untagged = folder.filePath(QStringLiteral("plain.png"));
  ASSERT_TRUE(pixels.save(tagged, "JPEG", 90));
  ASSERT_TRUE(pixels.save(untagged, "PNG"));
  // Tags the photo in place; without -overwrite_original exiftool would leave a backup copy beside
  // it.
  RunTool("exiftool",
          {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
           QStringLiteral("-DateTimeOriginal=2019:07:14 06:30:00"),
           QStringLiteral("-Artist=Ann Example"), QStringLiteral("-Copyright=CC BY 4.0"),
           QStringLiteral("-Model=Pier Cam 2"), tagged});
  QFile file(untagged);
  // The file must be open for its time to be set, and ReadWrite keeps its contents where WriteOnly
  // would empty it.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // This photo has no EXIF date, so its date and year are to come from the modification time.
  ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(12, 0)),
                               QFileDevice::FileModificationTime));
  file.close();
  // {other} is no known variable and has to stay as it is written, unlike a known one without a
  // value, which becomes empty.
  const QString text =
      QStringLiteral("{name}|{date}|{year}|{artist}|{copyright}|{camera}|{width}x{height}|{other}");
  const struct {
    QString File;
    // The size filled in is the one passed, not the file's: the tagged photo is 16 x 8 but gives
    // 4000x3000.
    QSize Picture;
    const char* Expected;
  } cases[] = {
      {tagged,
       {4000, 3000},
       "harbour.dawn|2019-07-14|2019|Ann Example|CC BY 4.0|Pier Cam 2|4000x3000|{other}"},
      {untagged, {16, 8}, "plain|2001-02-03|2001||||16x8|{other}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FillVariables(text, VariablesOf(c.File, c.Picture)).toStdString(), c.Expected);
}

}  // namespace
