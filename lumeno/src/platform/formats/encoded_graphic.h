#pragma once
// Raster pictures that keep their file's bytes: those read, or those their encoder made
// last, so that saving writes exactly them.

#include "graphic.h"

#include <QByteArray>

class TEncodedGraphic : public TRasterGraphic {
 public:
  // The file: the bytes read, or those made by the last encoding.
  const QByteArray& Data() const { return FData; }
  // How messages name the format ("JPEG", "Targa", ...).
  const char* FormatName() const { return FFormatName; }
  // Writes Data() atomically; throws EInvalidOperation while there is none.
  void SaveToFile(const QString& fileName) const override;

 protected:
  // formatName is how messages name the format ("JPEG", "Targa", ...).
  explicit TEncodedGraphic(const char* formatName) : FFormatName(formatName) {}

  // Decodes a whole file through DecodeFile and keeps its bytes once they decoded, so a
  // rejected file leaves the bytes of the picture shown.
  void Decode(const QByteArray& data) final;
  virtual void DecodeFile(const QByteArray& data) = 0;
  // The bytes an encoder made; the encoder shows their picture through SetImage.
  void SetData(QByteArray data) { FData = std::move(data); }
  // Throws EInvalidOperation for an empty bitmap, or for a side above maxSide (0: any).
  void CheckEncodable(const TBitmap& source, int maxSide = 0) const;

 private:
  const char* FFormatName;
  QByteArray FData;
};

// Writes a picture's file bytes atomically. Throws EInvalidOperation("Cannot save an empty
// <format> picture as "name"") when there are none, EFCreateError when writing fails.
void SaveEncodedBytes(const QString& fileName, const QByteArray& data, const char* formatName);
