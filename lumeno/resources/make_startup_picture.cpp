// Draws the picture that the main window shows before anything is dropped on it and writes
// it as a two-colour GIF89a: entry 0 grey (the emblem), entry 1 black and transparent, so the
// window colour shows around the emblem. Usage: make_startup_picture <output.gif>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gif_lib.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 597;
constexpr int kHeight = 550;
constexpr int kEmblemIndex = 0;
constexpr int kTransparentIndex = 1;
const QString kFontFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// A dashed frame with a picture card dropping into it, and a line of text under it.
QImage DrawEmblem() {
  QImage canvas(kWidth, kHeight, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink(128, 128, 128);

  QPen dashed(ink, 6, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
  dashed.setDashPattern({3, 2.5});
  painter.setPen(dashed);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(60, 40, 477, 360), 28, 28);

  // The card: a framed picture with a sun and two hills.
  const QRectF card(188, 90, 221, 166);
  painter.setPen(QPen(ink, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawRoundedRect(card, 12, 12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawEllipse(QPointF(card.left() + 58, card.top() + 48), 20, 20);
  QPainterPath hills;
  hills.moveTo(card.left() + 14, card.bottom() - 14);
  hills.lineTo(card.left() + 82, card.top() + 86);
  hills.lineTo(card.left() + 122, card.top() + 120);
  hills.lineTo(card.left() + 158, card.top() + 70);
  hills.lineTo(card.right() - 14, card.bottom() - 14);
  hills.closeSubpath();
  painter.drawPath(hills);

  // The arrow from the card down into the frame's floor.
  QPainterPath arrow;
  arrow.moveTo(282, 280);
  arrow.lineTo(315, 280);
  arrow.lineTo(315, 318);
  arrow.lineTo(342, 318);
  arrow.lineTo(298.5, 368);
  arrow.lineTo(255, 318);
  arrow.lineTo(282, 318);
  arrow.closeSubpath();
  painter.drawPath(arrow);

  const int fontId = QFontDatabase::addApplicationFont(kFontFile);
  if (fontId >= 0) {
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, 420, kWidth, 60), Qt::AlignCenter,
                     QStringLiteral("Drop pictures here"));
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRectF(0, 478, kWidth, 40), Qt::AlignCenter,
                     QStringLiteral("files or one folder  \u00b7  or paste with Ctrl+V"));
  }
  return canvas;
}

// One index per pixel: the emblem where the drawing covers at least half of it.
std::vector<GifByteType> ToIndices(const QImage& canvas) {
  std::vector<GifByteType> indices(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < kWidth; ++x)
      indices[std::size_t(y) * kWidth + x] =
          qAlpha(row[x]) >= 128 ? kEmblemIndex : kTransparentIndex;
  }
  return indices;
}

bool WriteGif(const char* path, std::vector<GifByteType>& indices) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path, false, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, true);
  const GifColorType colours[2] = {{128, 128, 128}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  bool ok = map && EGifPutScreenDesc(gif, kWidth, kHeight, 1, kEmblemIndex, map) == GIF_OK;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.TransparentColor = kTransparentIndex;
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&control, extension);
  ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < kHeight; ++y)
    ok = EGifPutLine(gif, indices.data() + std::size_t(y) * kWidth, kWidth) == GIF_OK;
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.gif>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  std::vector<GifByteType> indices = ToIndices(DrawEmblem());
  if (!WriteGif(argv[1], indices)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
