#pragma once
// JPEG 2000 pictures (.jp2 files and code streams), through OpenJPEG.

#include "graphic.h"

// Reading tells a JP2 file from a bare code stream by its first bytes. Grey, grey with
// alpha, RGB (sRGB or sYCC) and RGBA pictures of any precision come out with 8 bits per
// channel: Format_RGB32, or Format_ARGB32 when the alpha channel has transparent parts.
class TJpeg2000Bitmap : public TRasterGraphic {
  DECLARE_GRAPHIC_CLASS(TJpeg2000Bitmap)

 public:
  // Encodes a JP2 file, sRGB, 8 bits unsigned: 3 components for 24-bit bitmaps, 4 for
  // 32-bit ones (the fourth byte as the fourth component), others converted to 24 bits.
  // Lossless uses the reversible 5/3 wavelet; otherwise quality (1-100) sets the aimed
  // fidelity, see QualityToPsnr.
  void Encode(const TBitmap& source, bool lossless, int quality);
  // Writes the encoded (or read) bytes.
  void SaveToFile(const QString& fileName) const override;

  // The peak signal-to-noise ratio in dB that a lossy encoding aims at for a quality.
  static float QualityToPsnr(int quality);

 protected:
  void Decode(const QByteArray& data) override;

 private:
  QByteArray FData;
};
