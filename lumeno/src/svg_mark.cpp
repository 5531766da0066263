/*
 * Checks an SVG's XML for anything that reaches outside the file, then has Qt SVG draw it.
 * ReadSvgMark reads the bytes once, derives a natural size and hands DrawnMark a callback that
 * runs DrawSvg for the size asked. The check runs at reading and again in DrawSvg, which can also
 * be called on its own, so in both a refused file throws before a renderer is made.
 */
#include "svg_mark.h"

#include "drawn_mark.h"
#include "file_io.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

EInvalidGraphic Refused(const QString& fileName, const QString& reason) {
  return EInvalidGraphic(
      QStringLiteral("The SVG mark \"%1\" is not used: %2").arg(fileName, reason));
}

// A reference inside the file itself (#id) or data carried in it (data:).
bool IsOwnReference(QStringView value) {
  const QStringView trimmed = value.trimmed();
  return trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1String("data:"));
}

// Every url(...) of a style points into the file.
bool StyleStaysInside(QStringView style) {
  for (qsizetype at = style.indexOf(QLatin1String("url(")); at >= 0;
       at = style.indexOf(QLatin1String("url("), at + 4)) {
    QStringView target = style.mid(at + 4).trimmed();
    // Only the opening quote is removed, as IsOwnReference looks at the start alone: url('#a') is
    // tested as "#a')" and passes.
    if (target.startsWith(QLatin1Char('"')) || target.startsWith(QLatin1Char('\'')))
      target = target.mid(1);
    if (!IsOwnReference(target)) return false;
  }
  return !style.contains(QLatin1String("@import"));
}

// Scripts, entity declarations and references outside the file, checked before Qt SVG
// sees the file (it would ignore a script, but a mark that needs one is not what it seems).
void CheckSelfContained(const QByteArray& svg, const QString& fileName) {
  QXmlStreamReader reader(svg);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        // A DOCTYPE alone is accepted; only entity declarations in it are refused.
        if (!reader.entityDeclarations().isEmpty())
          throw Refused(fileName, QStringLiteral("it declares XML entities"));
        break;
      case QXmlStreamReader::StartElement:
        if (reader.name() == QLatin1String("script"))
          throw Refused(fileName, QStringLiteral("it holds a script"));
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          // name() leaves out the namespace prefix, so href and xlink:href are both caught.
          if (attribute.name() == QLatin1String("href") && !IsOwnReference(attribute.value()))
            throw Refused(fileName, QStringLiteral("it refers to \"%1\" outside itself")
                                        .arg(attribute.value().left(200)));
          // Every attribute is searched, not just style, since fill, mask and others can hold
          // url(...) too.
          if (!StyleStaysInside(attribute.value()))
            throw Refused(fileName, QStringLiteral("a style refers to something outside it"));
          if (attribute.name().startsWith(QLatin1String("on")))
            throw Refused(fileName, QStringLiteral("it holds a script"));
        }
        break;
      case QXmlStreamReader::Characters:
        // The text of any element is tested, not just a style's, so a caption that shows "@import"
        // is refused too.
        if (!StyleStaysInside(reader.text()))
          throw Refused(fileName, QStringLiteral("a style refers to something outside it"));
        break;
      default:
        break;
    }
  }
  // A parse error also ends the loop through atEnd, so without this test a broken file would pass
  // as checked.
  if (reader.hasError())
    throw Refused(fileName,
                  QStringLiteral("it is not well-formed XML (%1)").arg(reader.errorString()));
}

}  // namespace

bool IsSvgMarkName(const QString& fileName) {
  return ExtractFileExt(fileName).compare(QLatin1String(".svg"), Qt::CaseInsensitive) == 0;
}

QImage DrawSvg(const QByteArray& svg, const QString& fileName, QSize size) {
  CheckSelfContained(svg, fileName);
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) throw Refused(fileName, QStringLiteral("Qt SVG cannot read it"));
  CheckPictureSize(size.width(), size.height());
  QImage drawing(size, QImage::Format_ARGB32_Premultiplied);
  drawing.fill(Qt::transparent);
  QPainter painter(&drawing);
  renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
  return drawing;
}

TMark ReadSvgMark(const QString& fileName, int alpha, bool keyed) {
  const QByteArray svg = ReadFileBytes(fileName);
  CheckSelfContained(svg, fileName);
  const QSize declared = QSvgRenderer(svg).defaultSize();
  if (declared.isEmpty())
    throw Refused(fileName, QStringLiteral("it declares no size (width, height or viewBox)"));
  QSize natural = declared;
  QString note;
  if (std::max(declared.width(), declared.height()) > kLargestSvgSide) {
    // 8192 x 2048 becomes 4096 x 1024. For 100000 x 10 the short side comes out as 0, which
    // expandedTo raises to 1 so that the size is not empty.
    natural = declared.scaled(kLargestSvgSide, kLargestSvgSide, Qt::KeepAspectRatio)
                  .expandedTo(QSize(1, 1));
    note = QStringLiteral("%1: its declared size %2 x %3 is taken as %4 x %5")
               .arg(fileName)
               .arg(declared.width())
               .arg(declared.height())
               .arg(natural.width())
               .arg(natural.height());
  }
  // The bytes and the name are captured by value, so the callback can run after this function has
  // returned and needs no second read of the file.
  TMark mark = DrawnMark([svg, fileName](QSize size) { return DrawSvg(svg, fileName, size); },
                         natural, alpha, keyed);
  mark.Note = note;
  return mark;
}
