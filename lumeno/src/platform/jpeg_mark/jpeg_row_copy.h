#pragma once
// Marking a baseline JPEG by copying its entropy-coded data. The coded MCUs before the first
// marked one are copied as they are, those after the last marked one bit-shifted (only the
// first of them is coded anew, since its DC difference depends on the block before it), and
// restart intervals without a marked MCU are copied whole. The marked stretch is coded with
// the photo's own Huffman tables, which stay valid for the copied data. When they lack a code
// it needs, they are extended by the codes the marked blocks need, which changes at most a few
// of their longest codes: those are coded anew wherever they lie, and the rest is copied as
// before.

#include "file_io.h"
#include "jpeg_block_band.h"

#include <QByteArray>
#include <QRect>

#include <functional>
#include <optional>

// Changes the marked MCUs' blocks of a band that holds the MCUs of context as well.
using TBandBurn = std::function<void(TBlockBand& band, const QRect& context)>;

enum class TScanCoding {
  Copied,         // with the photo's tables
  ExtendedTables  // with the photo's tables extended, the codes that changed coded anew
};

struct TMarkedScan {
  TBytePieces Jpeg;  // spans of the photo's file among them
  TScanCoding Coding = TScanCoding::Copied;
};

// The marked file, or nothing when the photo's coding does not allow it: not a single
// baseline Huffman scan, damaged coded data, or tables whose extension would change codes
// shorter than kLookupBits. header has read the file's header
// (jpeg_read_header); marked are the MCUs to change and context those (around them) that
// burn needs decoded.
std::optional<TMarkedScan> MarkByCopyingRows(const QByteArray& file,
                                             const jpeg_decompress_struct& header,
                                             const TJpegGeometry& geometry, const QRect& marked,
                                             const QRect& context, const TBandBurn& burn);
