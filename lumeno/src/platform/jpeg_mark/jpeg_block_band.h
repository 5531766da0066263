#pragma once
// The quantised DCT blocks of a rectangle of whole MCUs of a JPEG photo, and the two ways
// between them and pixels that keep to the photo's own layout: decoding the blocks as a full
// decode of the photo shows them, and encoding pixels with the photo's quantisation tables
// and sampling.

#include <QImage>
#include <QRect>

#include <array>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

// How a photo's samples are laid out and quantised, as read from its frame header.
struct TJpegGeometry {
  struct Component {
    int H = 1, V = 1;  // sampling factors
    std::array<UINT16, DCTSIZE2> Quant{};
  };
  int Width = 0, Height = 0;
  J_COLOR_SPACE ColorSpace = JCS_UNKNOWN;
  int MaxH = 1, MaxV = 1;
  std::vector<Component> Components;

  // Reads the geometry of a photo whose header (jpeg_read_header) has been read. Throws
  // EInvalidGraphic when a component's quantisation table is missing or holds a 0.
  static TJpegGeometry Of(const jpeg_decompress_struct& info);

  int McuWidth() const { return DCTSIZE * MaxH; }
  int McuHeight() const { return DCTSIZE * MaxV; }
  int McuColumns() const { return (Width + McuWidth() - 1) / McuWidth(); }
  int McuRows() const { return (Height + McuHeight() - 1) / McuHeight(); }
  QRect AllMcus() const { return QRect(0, 0, McuColumns(), McuRows()); }
  // The pixels of a rectangle of MCUs, clipped to the picture.
  QRect PixelsOf(const QRect& mcus) const;
  // The smallest rectangle of MCUs that holds the pixels.
  QRect McusOf(const QRect& pixels) const;
};

// The blocks of every component over a rectangle of MCUs (full MCUs, padding blocks of the
// right and bottom borders included), addressed in the picture's block coordinates.
class TBlockBand {
 public:
  TBlockBand(const TJpegGeometry& geometry, const QRect& mcus);

  const QRect& Mcus() const { return FMcus; }
  JBLOCK& Block(int component, int blockX, int blockY) {
    return FBlocks[std::size_t(component)][Index(component, blockX, blockY)];
  }
  const JBLOCK& Block(int component, int blockX, int blockY) const {
    return FBlocks[std::size_t(component)][Index(component, blockX, blockY)];
  }
  // The blocks of a component's row blockY from blockX on, as many as the band holds.
  JBLOCK* Row(int component, int blockX, int blockY) { return &Block(component, blockX, blockY); }
  const JBLOCK* Row(int component, int blockX, int blockY) const {
    return &Block(component, blockX, blockY);
  }
  int Components() const { return int(FSampling.size()); }
  // H, V of the component.
  const std::array<int, 2>& Sampling(int component) const {
    return FSampling[std::size_t(component)];
  }

 private:
  std::size_t Index(int component, int blockX, int blockY) const;

  QRect FMcus;
  std::vector<std::array<int, 2>> FSampling;  // H, V of each component
  std::vector<std::vector<JBLOCK>> FBlocks;
};

// Copies the blocks of a rectangle of MCUs inside the band from a photo's coefficient arrays
// (libjpeg's virtual block arrays, one a component, whose first blocks are those of MCU
// `origin`) into the band, or from the band into them. Within a libjpeg step: reaching the
// arrays may fail.
void CopyBlocksToBand(j_common_ptr info, jvirt_barray_ptr* arrays, QPoint origin, const QRect& mcus,
                      TBlockBand& band);
void CopyBlocksFromBand(j_common_ptr info, jvirt_barray_ptr* arrays, QPoint origin,
                        const QRect& mcus, const TBlockBand& band);

// The pixels (Format_RGB32, over geometry.PixelsOf(mcus)) of a rectangle of MCUs inside the
// band as a decode of the whole photo shows them, except within one MCU of a border of the
// rectangle that is not a border of the picture, where chroma upsampling would look at
// blocks outside it.
QImage DecodeBand(const TJpegGeometry& geometry, const TBlockBand& band, const QRect& mcus);

// Replaces the blocks of a rectangle of MCUs inside the band with the encoding of pixels
// (any 32-bit format, of the size geometry.PixelsOf(mcus)) by the photo's layout: its colour
// space, sampling and quantisation tables, libjpeg's accurate integer DCT.
void EncodeIntoBand(const TJpegGeometry& geometry, const QImage& pixels, const QRect& mcus,
                    TBlockBand& band);
