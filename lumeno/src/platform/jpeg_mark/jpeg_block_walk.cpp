/*
 * Finds the file byte and bit where an interval's first count MCUs end, by walking their codes.
 */
#include "jpeg_block_walk.h"

TWalked WalkStuffed(const QByteArray& file, const TScan& scan, const TInterval& interval,
                    int count) {
  TWalked walked{interval.Begin};
  if (count == 0) return walked;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
  TStuffedCursor cursor(bytes + interval.Begin, bytes + interval.End);
  WalkMcus(scan, count, cursor, walked.Predictions);
  const std::uint8_t* end = cursor.ByteAtPosition();
  if (!end) throw TCannotCopy{};
  walked.Byte = end - bytes;
  // Stuffed zeros are whole bytes, so leaving them out does not shift the bit's place.
  walked.Bit = int(cursor.Position() & 7);
  return walked;
}
