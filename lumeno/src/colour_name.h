#pragma once
// Colours as the command line and mark presets name them: "#RRGGBB", opaque.

#include <QRgb>
#include <QString>

#include <optional>

// Nothing for anything but "#" and six hexadecimal digits.
std::optional<QRgb> ColourNamed(const QString& text);
QString ColourName(QRgb colour);
