// Draws the built-in mark: 500 x 200, a two-line word mark on pure black. Text is drawn
// without antialiasing, so every pixel is black, orange, white or grey and the black
// background keys out cleanly, without a dark fringe around the letters.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QColor orange(255, 128, 0), white(255, 255, 255), grey(128, 128, 128);

  QImage mark(500, 200, QImage::Format_RGB32);
  mark.fill(Qt::black);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);

  QFont word(QStringLiteral("DejaVu Sans"));
  word.setStyleStrategy(QFont::NoAntialias);
  word.setBold(true);
  word.setPixelSize(84);
  painter.setFont(word);
  painter.setPen(orange);
  painter.drawText(QRect(0, 8, 500, 110), Qt::AlignCenter, QStringLiteral("Tavrin"));

  painter.fillRect(QRect(60, 122, 380, 4), grey);

  QFont product = word;
  product.setBold(false);
  product.setPixelSize(48);
  product.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  painter.setFont(product);
  painter.setPen(white);
  painter.drawText(QRect(0, 128, 440, 66), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("lumeno"));
  painter.setPen(orange);
  painter.drawText(QRect(440, 128, 60, 66), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+"));
  painter.end();

  return mark.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
