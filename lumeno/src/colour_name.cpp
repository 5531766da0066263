/*
 * Converts between opaque colours and hexadecimal text: reading sets alpha to ff, writing drops
 * it, so 0xff0a0b0c gives "#0a0b0c" and back.
 */
#include "colour_name.h"

#include <QRegularExpression>

std::optional<QRgb> ColourNamed(const QString& text) {
  static const QRegularExpression colour(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  if (!colour.match(text).hasMatch()) return std::nullopt;
  return 0xff000000 | text.mid(1).toUInt(nullptr, 16);
}

QString ColourName(QRgb colour) {
  return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
}
