#pragma once
// What the picture format tests share: reading bytes as a file of a graphic class,
// patching a fixture, and a table of damaged files each rejected with its reason.

#include "graphic.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>

// The bytes read by a graphic of class G, as from a file.
template <class G>
G Decoded(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  G graphic;
  graphic.LoadFromStream(buffer);
  return graphic;
}

// A picture that takes its encoder a while and that no coder packs small: no two neighbours
// alike.
inline QImage Noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245 + 12345;
      image.setPixel(x, y, state >> 8);
    }
  return image;
}

// The image as Qt's own writer encodes it in the format ("PNG", ...).
inline QByteArray EncodedByQt(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A PNG file whose header declares another size, its checksum made to fit.
inline QByteArray WithHeaderSize(QByteArray file, std::uint32_t width, std::uint32_t height) {
  const qsizetype ihdr = file.indexOf("IHDR");
  for (int i = 0; i < 4; ++i) {
    file[ihdr + 4 + i] = char(width >> (24 - 8 * i));
    file[ihdr + 8 + i] = char(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.constData() + ihdr), 17);
  for (int i = 0; i < 4; ++i) file[ihdr + 17 + i] = char(crc >> (24 - 8 * i));
  return file;
}

// Smooth colours over the picture, which lossy codecs keep close; with alpha falling from
// opaque at the left edge when asked.
inline QImage SmoothPicture(int width, int height, bool alpha) {
  QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y,
                     qRgba(x * 256 / width, y * 256 / height, 220 - x * 2,
                           alpha ? 255 - x * 256 / width : 255));
  return image;
}

// A copy of the bytes with the one at `at` replaced.
inline QByteArray WithByte(QByteArray bytes, qsizetype at, char value) {
  bytes[at] = value;
  return bytes;
}

// A copy of the bytes with the little-endian 32-bit word at `at` replaced.
inline QByteArray WithWord(QByteArray bytes, qsizetype at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
  return bytes;
}

struct TDamagedFile {
  const char* Name;
  QByteArray Data;
  const char* Reason = "";  // a text the message holds; "" for any message
};

// Expects each file to be rejected with EInvalidGraphic whose message is not empty and
// holds the case's reason.
template <class G>
void ExpectRejected(std::initializer_list<TDamagedFile> files) {
  for (const TDamagedFile& file : files) {
    SCOPED_TRACE(file.Name);
    try {
      Decoded<G>(file.Data);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& error) {
      EXPECT_FALSE(error.Message().isEmpty());
      EXPECT_TRUE(error.Message().contains(QLatin1String(file.Reason)))
          << error.Message().toStdString();
    } catch (const Exception& error) {
      ADD_FAILURE() << "another kind of error: " << error.Message().toStdString();
    }
  }
}
