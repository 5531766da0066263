#pragma once
// JPEG 2000 pictures (.jp2 files and code streams), through OpenJPEG.

#include "encoded_graphic.h"

// Reading tells a JP2 file from a bare code stream by its first bytes. Grey, grey with
// alpha, RGB (sRGB or sYCC) and RGBA pictures of any precision come out with 8 bits per
// channel: Format_RGB32, or Format_ARGB32 when the alpha channel has transparent parts.
class TJpeg2000Bitmap : public TEncodedGraphic {
  DECLARE_GRAPHIC_CLASS(TJpeg2000Bitmap)

 public:
  TJpeg2000Bitmap() : TEncodedGraphic("JPEG 2000") {}
  // Encodes a JP2 file, or with codeStream the bare code stream that .j2k and .jpc files
  // hold, sRGB, 8 bits unsigned: 3 components for 24-bit bitmaps, 4 for 32-bit ones (the
  // fourth byte as the fourth component), others converted to 24 bits. Lossless uses the
  // reversible 5/3 wavelet; otherwise quality (1-100) sets the aimed fidelity, see
  // QualityToPsnr.
  void Encode(const TBitmap& source, bool lossless, int quality, bool codeStream = false);

  // The peak signal-to-noise ratio in dB that a lossy encoding aims at for a quality.
  static float QualityToPsnr(int quality);

 protected:
  void DecodeFile(const QByteArray& data) override;
};
