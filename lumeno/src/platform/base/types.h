#pragma once
// Basic value types of the picture toolbox: colours, rectangles and the exceptions
// that every failure travels as.

#include <QByteArray>
#include <QRgb>
#include <QString>

#include <climits>
#include <cstdint>
#include <exception>

// $00BBGGRR, as the toolbox stores colours; -1 marks "no fill" and is never a colour.
using TColor = std::int32_t;
constexpr TColor clNone = -1;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;

constexpr QRgb ColorToRgb(TColor color) {
  return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
constexpr TColor RgbToColor(QRgb rgb) {
  return TColor(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TRect Rect(int left, int top, int right, int bottom) {
  return {left, top, right, bottom};
}

// a * b / c with a 64-bit intermediate, rounded to nearest with halves away from zero;
// -1 when c is 0 or the result does not fit 32 bits.
int MulDiv(int a, int b, int c);

// The largest picture any reader accepts, so that a forged header cannot make us
// allocate gigabytes: 2^28 pixels (1 GiB at 32 bits per pixel).
constexpr std::int64_t MaxPicturePixels = std::int64_t(1) << 28;
// The widest picture: a row of 32-bit pixels must fit the int of bits that Qt's images count a
// row in (67,108,863 pixels).
constexpr std::int64_t MaxPictureWidth = (std::int64_t(INT_MAX) - 31) / 32;

class Exception : public std::exception {
 public:
  explicit Exception(QString message);
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};

// The data of a picture file is not what its format allows.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// A file could not be opened for reading: "Cannot open file "name". reason".
class EFOpenError : public Exception {
  using Exception::Exception;
};
// A file could not be created or written: "Cannot create file "name". reason".
class EFCreateError : public Exception {
  using Exception::Exception;
};
// An operation that the object's state does not allow.
class EInvalidOperation : public Exception {
  using Exception::Exception;
};

// Throws EInvalidGraphic unless width x height is a positive size within MaxPicturePixels and
// MaxPictureWidth.
void CheckPictureSize(std::int64_t width, std::int64_t height);

// The extension of a file name, dot included: from the last "." after the last "/";
// empty when the name has none.
QString ExtractFileExt(const QString& fileName);
// The name with its extension replaced by (or, without one, extended by) newExt.
QString ChangeFileExt(const QString& fileName, const QString& newExt);
