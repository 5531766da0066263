#pragma once
// Burning a mark into a JPEG photo without re-encoding the rest of it. Only the whole MCUs
// that the mark's visible pixels touch are decoded, composed with the mark and turned back
// into coefficients with the photo's own quantisation tables and sampling; every other
// coefficient stays as it was, and every marker segment (EXIF, ICC, XMP, comments) is
// carried over byte for byte. Where the entropy-coded data allows it, the MCUs before and
// after the marked ones are copied as coded bits rather than decoded and coded again.

#include "file_io.h"
#include "screen_composition.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Where the mark goes on the photo as it is meant to be seen (its EXIF orientation applied):
// the mark's pixels, their origin in the upright picture of the given size, and the rule
// they are composed by (alpha, colour key).
using TJpegMarkPlacement = std::function<TScreenLayer(QSize uprightSize)>;

// How the coded data was produced.
enum class TJpegMarkRoute {
  Unchanged,   // the mark shows nowhere on the photo: the file as it was
  CopiedRows,  // unchanged MCUs copied as coded bits; only the marked stretch coded anew
  // As CopiedRows, when the photo's Huffman tables lack a code the marked blocks need: with
  // those tables extended by the codes they lack, and the few codes the extension changes
  // (some of the longest) coded anew where they lie.
  ExtendedTables,
  // Every coefficient decoded and coded anew by libjpeg: progressive, arithmetic and
  // multi-scan files, coded data this unit does not follow, or Huffman tables whose
  // extension would change some of their shorter codes.
  RecodedCoefficients
};

// Allows or forbids the copy of coded data (forbidden: every coefficient is coded anew).
enum class TRowCopy { Allowed, Forbidden };

struct TJpegMarkResult {
  // The marked file, spans of the photo's file among its pieces; empty when it could not be
  // done.
  TBytePieces Jpeg;
  TJpegMarkRoute Route = TJpegMarkRoute::Unchanged;
  QString Refusal;  // why the photo cannot be marked this way, when it cannot
  bool Done() const { return Refusal.isEmpty(); }
};

// The mark with its sRGB colours in the colour space of the photo's ICC profile, for pixels
// stored in it; the key colour converted alike, so that the same pixels stay keyed out.
// Unchanged for a profile that needs no conversion (none, sRGB by content, damaged).
TScreenLayer InPhotoColours(TScreenLayer mark, const QByteArray& profile);

// Burns the placed mark into the JPEG file. The mark is turned into the photo's stored
// orientation, and its colours (sRGB) converted into the photo's ICC profile when it has one.
// A file that is not a readable JPEG throws EInvalidGraphic; one that cannot be marked without
// a full re-encode (12-bit or lossless JPEG, CMYK), or whose marked MCUs are more than
// maxMarkedShare (0..1) of all its MCUs, comes back with the reason in Refusal.
TJpegMarkResult MarkJpegLosslessly(const QByteArray& file, const TJpegMarkPlacement& place,
                                   TRowCopy rowCopy = TRowCopy::Allowed, double maxMarkedShare = 1);
