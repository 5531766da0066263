#pragma once
// The scan of a baseline JPEG as the marking engine follows it: its components in the order
// the scan codes them, with their Huffman tables for decoding, walking and coding, and the
// MCU grid with its restart interval.

#include "jpeg_block_band.h"
#include "jpeg_huffman_tables.h"

#include <QRect>

#include <memory>
#include <vector>

// Coded data the engine cannot follow or code: the file is then marked through libjpeg.
struct TCannotCopy {};
// A code the photo's Huffman tables lack: they are then extended by it (ExtendedTable).
struct TMissingCode {};

struct TScanComponent {
  int Index = 0;  // in the frame
  int Order = 0;  // in the scan
  int H = 1, V = 1;
  THuffmanDecoder DcDecoder, AcDecoder;
  THuffmanEncoder DcEncoder, AcEncoder;
  std::shared_ptr<const TWalkTable> AcWalk;  // shared by the components of one AC table
};

// The scan's MCU grid: one block an MCU when the scan holds one component.
struct TScan {
  std::vector<TScanComponent> Components;
  int McuColumns = 0, McuRows = 0;
  int RestartInterval = 0;  // in MCUs; the whole scan when there are no restarts
  // The tables lack codes a block can need: every interval is walked whole, and where each
  // code longer than kLookupBits lies is recorded, so that a code changed by tables extended
  // with the codes the marked blocks need can be coded anew where it lies (TLongCode).
  bool Lacking = false;
  int Mcus() const { return McuColumns * McuRows; }
};

// Whether the tables hold a code for every symbol a block can need.
bool HasEveryCode(const TScan& scan);

// The scan of the file whose header libjpeg has read; throws TCannotCopy for one the engine
// does not follow: progressive, arithmetic, or of fewer components than the frame.
TScan ScanOf(const jpeg_decompress_struct& header, const TJpegGeometry& geometry);

// The blocks of one MCU in the order the scan codes them: each component's H x V blocks,
// row by row, handed to visit(scan component, block x, block y).
template <typename Visit>
void ForEachBlock(const TScan& scan, int mcu, Visit&& visit) {
  const int column = mcu % scan.McuColumns, row = mcu / scan.McuColumns;
  for (const TScanComponent& component : scan.Components)
    for (int v = 0; v < component.V; ++v)
      for (int h = 0; h < component.H; ++h)
        visit(component, column * component.H + h, row * component.V + v);
}

// Whether the MCU lies in the rectangle of MCUs; asked for every MCU of a scan, so it is
// compared in line.
inline bool InRect(const TScan& scan, int mcu, const QRect& rect) {
  const int column = mcu % scan.McuColumns, row = mcu / scan.McuColumns;
  return column >= rect.left() && column <= rect.right() && row >= rect.top() &&
         row <= rect.bottom();
}

// The first MCU from mcu on that lies in the rectangle; past the scan's MCUs when none does.
int FirstInRect(const TScan& scan, int mcu, const QRect& rect);
