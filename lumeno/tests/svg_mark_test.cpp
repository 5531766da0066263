// SVG marks: drawn at each size they are asked for, as Qt SVG draws the file at that size
// (not resampled from one bitmap), ink on the key; files that reach outside themselves
// refused, a huge declared size clamped.

#include "svg_mark.h"
#include "drawn_mark.h"
#include "mark_burn_in.h"
#include "types.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A red disc with a hair-thin blue line across it: a line one pixel wide at any size shows
// whether the mark was drawn at that size or resampled.
const char kLogo[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">)svg"
    R"svg(<circle cx="10" cy="10" r="9" fill="#ff0000"/>)svg"
    R"svg(<rect x="0" y="9.5" width="40" height="0.05" fill="#0000ff"/>)svg"
    R"svg(<rect x="22" y="2" width="16" height="16" fill="#00ff00"/></svg>)svg";

// Each test gets a fixture of its own, so the folder and the files in it last for that test alone
// and go when it ends.
class SvgMark : public ::testing::Test {
 protected:
  // Writes the bytes under that name in the test's folder and returns the full path. A second
  // write under the same name truncates the first file, which the loop over the refused files
  // relies on. The file is closed, and so flushed, when it goes out of scope at the return, before
  // the caller reads it.
  QString Write(const char* name, const QByteArray& bytes) {
    const QString path = Folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
    // path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  QTemporaryDir Folder;
};

// What Qt SVG draws of the file at that size, straight from the library.
QImage DrawnByQtSvg(const QByteArray& svg, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds whatever was in its memory; without the fill, places the SVG leaves bare
  // would not read as clear.
  image.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  QPainter painter(&image);
  // With no bounds given, the view box is scaled to the whole image: the 40 x 20 logo is drawn 10
  // times as large on 400 x 200.
  renderer.render(&painter);
  // The painter must let go of the image before it is converted. The conversion divides the
  // colours by their alpha, so a half-covered red edge reads as full red with alpha 128.
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

TEST_F(SvgMark, IsDrawnAtEachSizeAsQtSvgDrawsIt) {
  const TMark mark = ReadMarkFile(Write("logo.svg", kLogo), 200, true);
  EXPECT_EQ(mark.Pixels.size(), QSize(40, 20));
  EXPECT_TRUE(mark.Rule.ColorKey);
  EXPECT_EQ(ColorToRgb(mark.Rule.Key), kDrawnMarkKey);
  EXPECT_EQ(mark.Rule.AlphaBlendValue, 200);
  // Both sizes keep the logo's 2:1 shape, at 10 and 25 times its declared size.
  for (const QSize size : {QSize(400, 200), QSize(1000, 500)}) {
    const QImage drawn = MarkPixelsAt(mark, size);
    const QImage expected = DrawnByQtSvg(kLogo, size);
    ASSERT_EQ(drawn.size(), size);
    int differences = 0;
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) {
        // The same rule as for ink on the key: alpha 128 and up becomes opaque ink in its own
        // colour, anything fainter becomes the key.
        const QRgb want = qAlpha(expected.pixel(x, y)) < 128 ? kDrawnMarkKey
                                                             : (expected.pixel(x, y) | 0xff000000);
        if (drawn.pixel(x, y) != want) ++differences;
      }
    EXPECT_EQ(differences, 0) << size.width();
    // The line stays one pixel high at both sizes; resampled it would have grown.
    int lineRows = 0;
    // Column 180 of 400 or 480 of 1000 is 18 or 19.2 in the drawing's units, left of the green
    // square that starts at 22. Only pure blue counts, so a row where the line blends with the
    // disc is left out.
    for (int y = 0; y < size.height(); ++y)
      lineRows += drawn.pixel(size.width() / 2 - 20, y) == 0xff0000ffu;
    EXPECT_LE(lineRows, 1) << size.width();
    // A quarter across and down is (10, 5) in the drawing: inside the disc and above the line at
    // 9.5. The corner lies outside every shape.
    EXPECT_EQ(drawn.pixel(size.width() / 4, size.height() / 4), 0xffff0000u);
    EXPECT_EQ(drawn.pixel(0, 0), kDrawnMarkKey);
  }
}

TEST(DrawnMarkInk, HalfCoveredEdgesAreInkOrKeyAndInkNeverTheKey) {
  QImage drawing(4, 1, QImage::Format_ARGB32);
  drawing.setPixel(0, 0, qRgba(10, 20, 30, 255));
  drawing.setPixel(1, 0, qRgba(10, 20, 30, 128));
  // 128 is the lowest alpha kept as ink and 127, on the next pixel, the highest that turns into
  // the key.
  drawing.setPixel(2, 0, qRgba(10, 20, 30, 127));
  // Opaque ink of the key's own colour would drop out when the mark is keyed, so it has to come
  // back as a slightly different colour.
  drawing.setPixel(3, 0, kDrawnMarkKey);
  const QImage ink = InkOnKey(drawing);
  EXPECT_EQ(ink.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(ink.pixel(1, 0), qRgb(10, 20, 30));
  EXPECT_EQ(ink.pixel(2, 0), kDrawnMarkKey);
  EXPECT_EQ(ink.pixel(3, 0), qRgb(255, 1, 255));
}

struct RefusedCase {
  const char* Name;
  const char* Svg;
  // A fragment looked for in the error's message, not the whole message.
  const char* Reason;
};

const RefusedCase kRefused[] = {
    {"script",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><script>x()</script></svg>)svg",
     "script"},
    {"event handler",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9" onload="x()"/>)svg",
     "script"},
    {"image file",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="9" height="9"><image xlink:href="/etc/logo.png" width="9" height="9"/></svg>)svg",
     "outside itself"},
    {"address",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><use href="http://example.invalid/a.svg#b"/></svg>)svg",
     "outside itself"},
    {"style url",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><rect style="fill:url(file:///x)" width="9" height="9"/></svg>)svg",
     "style"},
    {"style import",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><style>@import "other.css";</style></svg>)svg",
     "style"},
    {"entities",
     R"svg(<!DOCTYPE svg [<!ENTITY a "aaaaaaaa">]><svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>)svg",
     "entities"},
    {"no size", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>)svg", "size"},
    {"not XML", "<svg", "well-formed"},
};

TEST_F(SvgMark, RefusesFilesThatReachOutsideThemselves) {
  for (const RefusedCase& c : kRefused) {
    // Reading without an exception is recorded as a failure and the loop goes on. An exception of
    // another type is not caught here and ends the test as failed.
    try {
      ReadMarkFile(Write("refused.svg", c.Svg), 180, true);
      ADD_FAILURE() << c.Name << " was read";
    } catch (const EInvalidGraphic& error) {
      EXPECT_NE(error.Message().indexOf(QLatin1String(c.Reason)), -1)
          << c.Name << ": " << error.Message().toStdString();
      EXPECT_NE(error.Message().indexOf(QLatin1String("refused.svg")), -1) << c.Name;
    }
  }
}

// The counterpart of the refused style url: a url that names an id in the same file is kept. The
// gradient has a single stop, so it paints solid blue and one pixel is enough to show that it was
// found.
TEST_F(SvgMark, KeepsReferencesInsideTheFile) {
  const char svg[] =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><defs><linearGradient id="g">)svg"
      R"svg(<stop offset="0" stop-color="#00f"/></linearGradient></defs>)svg"
      R"svg(<rect style="fill:url(#g)" width="20" height="10"/></svg>)svg";
  const TMark mark = ReadMarkFile(Write("inside.svg", svg), 180, true);
  EXPECT_EQ(mark.Pixels.pixel(5, 5), 0xff0000ffu);
  EXPECT_TRUE(mark.Note.isEmpty());
}

TEST_F(SvgMark, ClampsAHugeDeclaredSizeAndSaysSo) {
  // The view box is only 2 x 1, so the shapes are tiny and the declared width and height alone
  // make the picture huge.
  const char svg[] =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2000000" height="1000000" viewBox="0 0 2 1">)svg"
      R"svg(<rect width="2" height="1" fill="#0f0"/></svg>)svg";
  const TMark mark = ReadMarkFile(Write("huge.svg", svg), 180, true);
  // The longer side is cut to the limit and the other follows in proportion, which keeps 2:1.
  EXPECT_EQ(mark.Pixels.size(), QSize(kLargestSvgSide, kLargestSvgSide / 2));
  EXPECT_NE(mark.Note.indexOf(QLatin1String("2000000 x 1000000")), -1) << mark.Note.toStdString();
  // The clamp limits the size the mark starts with; it can still be drawn at another size
  // afterwards.
  EXPECT_EQ(MarkPixelsAt(mark, QSize(64, 32)).pixel(10, 10), 0xff00ff00u);
}

}  // namespace
