/*
 * Lays out lines of text at a font size and paints them into a transparent bitmap. TextMark takes
 * the natural box from LayOut and gives DrawnMark a callback that finds a font size for the
 * requested height with FittingLayout and paints it with DrawText. Filling variables is a separate
 * step: TextMark draws the text it is passed, braces included, and does not read style.Text.
 */
#include "text_mark.h"

#include "drawn_mark.h"
#include "file_io.h"
#include "file_name.h"
#include "picture_metadata.h"

#include <QDateTime>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

QFont FontOf(const TTextMarkStyle& style, int pixelSize) {
  QFont font;
  if (!style.Family.isEmpty()) font.setFamily(style.Family);
  font.setPixelSize(std::max(1, pixelSize));
  font.setWeight(QFont::Weight(std::clamp(style.Weight, 100, 900)));
  return font;
}

// A length of the style, a fraction of the font size, in pixels: at least one when not 0.
int AtSize(double length, int pixelSize) {
  // 0.06 at 100 pixels gives 6; at 5 pixels 0.3 rounds to 0 and is raised to 1, so a thin outline
  // or shadow does not vanish on a small mark.
  return length <= 0 ? 0 : std::max(1, int(std::lround(length * pixelSize)));
}

// The shadow lies this fraction of the font size down and right of the ink.
constexpr double kShadowOffset = 0.06;

int ShadowOffset(const TTextMarkStyle& style, int pixelSize) {
  return style.Shadow ? AtSize(kShadowOffset, pixelSize) : 0;
}

// Where the box's lines start: the outline's width in from the top left.
struct TTextLayout {
  QFont Font;
  QStringList Lines;
  int Pad = 0;
  int Shadow = 0;
  QSize Box;
};

TTextLayout LayOut(const TTextMarkStyle& style, const QString& text, int pixelSize) {
  TTextLayout layout;
  layout.Font = FontOf(style, pixelSize);
  layout.Lines = text.split(QLatin1Char('\n'));
  layout.Pad = AtSize(style.Outline, pixelSize);
  layout.Shadow = ShadowOffset(style, pixelSize);
  const QFontMetrics metrics(layout.Font);
  int width = 1;
  for (const QString& line : layout.Lines) width = std::max(width, metrics.horizontalAdvance(line));
  // split gives one line even for an empty text, so the factor does not go below 0.
  const int height = metrics.height() + metrics.lineSpacing() * int(layout.Lines.size() - 1);
  // The outline takes room on both sides, the shadow only right and below: a pad of 3 and a shadow
  // of 6 add 12 each way.
  const int around = 2 * layout.Pad + layout.Shadow;
  layout.Box = QSize(width + around, height + around);
  return layout;
}

// The layout at the largest font size whose box is at most height high: a font's height
// does not grow in proportion to its size, so the size is found from the proportion's guess.
TTextLayout FittingLayout(const TTextMarkStyle& style, const QString& text, int pixelSize,
                          QSize natural, int height) {
  // A 40-pixel font whose box is 50 high starts at 80 for a height of 100. The size then steps
  // down while the box is too high, stopping at 1 even if that is still too high.
  int atSize = height == natural.height() ? pixelSize : MulDiv(pixelSize, height, natural.height());
  TTextLayout layout = LayOut(style, text, atSize);
  while (atSize > 1 && layout.Box.height() > height) layout = LayOut(style, text, --atSize);
  // atSize is the size taken so far and larger the layout one above it: if 81 fits after 80,
  // atSize becomes 81 and 82 is tried. Only heights are compared; DrawText centres a differing
  // width.
  for (TTextLayout larger = LayOut(style, text, atSize + 1); larger.Box.height() <= height;
       larger = LayOut(style, text, ++atSize + 1))
    layout = larger;
  return layout;
}

QImage DrawText(const TTextMarkStyle& style, const TTextLayout& layout, QSize box) {
  QImage drawing(box, QImage::Format_ARGB32_Premultiplied);
  drawing.fill(Qt::transparent);
  QPainter painter(&drawing);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(layout.Font);
  // Centred in a box of another size (a rounded ratio), on whole pixels as the glyphs are.
  painter.translate(
      QPoint((box.width() - layout.Box.width()) / 2, (box.height() - layout.Box.height()) / 2));
  const QFontMetrics metrics(layout.Font);
  for (int i = 0; i < layout.Lines.size(); ++i) {
    // drawText places text by its baseline: with a pad of 2, an ascent of 30 and a line spacing of
    // 40, the first two lines sit at 32 and 72.
    const QPoint baseline(layout.Pad, layout.Pad + metrics.ascent() + i * metrics.lineSpacing());
    const QString& line = layout.Lines[i];
    if (layout.Shadow > 0) {
      painter.setPen(QColor::fromRgb(style.OutlineColour));
      painter.drawText(baseline + QPoint(layout.Shadow, layout.Shadow), line);
    }
    if (layout.Pad > 0) {
      QPainterPath path;
      path.addText(baseline, layout.Font, line);
      // The pen straddles the glyph's edge, so twice the pad leaves one pad outside. The inner
      // half is covered by the ink, which must therefore be drawn afterwards.
      painter.strokePath(path, QPen(QColor::fromRgb(style.OutlineColour), 2 * layout.Pad,
                                    Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.setPen(QColor::fromRgb(style.Colour));
    painter.drawText(baseline, line);
  }
  return drawing;
}

// "2024:05:06 07:08:09" (EXIF's form) as "2024-05-06"; empty for anything else.
QString ExifDay(const QString& dateTime) {
  const QDateTime parsed = QDateTime::fromString(dateTime, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  return parsed.isValid() ? parsed.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

}  // namespace

QSize TextMarkSize(const TTextMarkStyle& style, const QString& text, int pixelSize) {
  return LayOut(style, text, pixelSize).Box;
}

TMark TextMark(const TTextMarkStyle& style, const QString& text, int pixelSize, int alpha) {
  const TTextLayout layout = LayOut(style, text, pixelSize);
  const auto draw = [style, text, pixelSize, natural = layout.Box](QSize size) {
    return DrawText(style, FittingLayout(style, text, pixelSize, natural, size.height()), size);
  };
  TMark mark = DrawnMark(draw, layout.Box, alpha, true);
  // QFontInfo tells the family actually matched, where QFont would repeat the one asked for.
  const QString drawnIn = QFontInfo(layout.Font).family();
  if (!style.Family.isEmpty() && drawnIn.compare(style.Family, Qt::CaseInsensitive) != 0)
    mark.Note = QStringLiteral("The font \"%1\" is not installed: the text is drawn in \"%2\"")
                    .arg(style.Family, drawnIn);
  return mark;
}

TMarkVariables VariablesOf(const QString& fileName, QSize picture) {
  TMarkVariables variables;
  const QString name = FileNameOfPath(fileName);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts no extension: ".scan" stays whole, while "a.b.jpg" gives "a.b".
  variables.Name = dot > 0 ? name.left(dot) : name;
  const TPictureMetadata metadata = CopyableMetadata(fileName);
  variables.Date = ExifDay(ExifText(metadata, "Exif.Photo.DateTimeOriginal"));
  if (variables.Date.isEmpty())
    variables.Date = FileModified(fileName).toString(QStringLiteral("yyyy-MM-dd"));
  variables.Artist = ExifText(metadata, "Exif.Image.Artist");
  variables.Copyright = ExifText(metadata, "Exif.Image.Copyright");
  variables.Camera = ExifText(metadata, "Exif.Image.Model");
  variables.Picture = picture;
  return variables;
}

QString FillVariables(const QString& text, const TMarkVariables& variables) {
  // The year is the first four characters of the date, "2024" from "2024-05-06", and is empty when
  // the date is.
  const std::pair<const char*, QString> values[] = {
      {"{name}", variables.Name},
      {"{date}", variables.Date},
      {"{year}", variables.Date.left(4)},
      {"{artist}", variables.Artist},
      {"{copyright}", variables.Copyright},
      {"{camera}", variables.Camera},
      {"{width}", QString::number(variables.Picture.width())},
      {"{height}", QString::number(variables.Picture.height())},
  };
  QString filled;
  // The original text is scanned once and inserted values are not scanned again, so an artist
  // given as "{name}" appears as written. Where no variable matches, one character is copied and
  // the search goes on behind it.
  for (qsizetype at = 0; at < text.size();) {
    const auto match = std::find_if(std::begin(values), std::end(values), [&](const auto& value) {
      return QStringView(text).mid(at).startsWith(QLatin1String(value.first));
    });
    if (match == std::end(values)) {
      filled += text[at++];
    } else {
      filled += match->second;
      at += qsizetype(std::strlen(match->first));
    }
  }
  return filled;
}
