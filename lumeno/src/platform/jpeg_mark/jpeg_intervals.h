#pragma once
// The entropy-coded data of a scan split into its restart intervals, and an interval's data
// with its stuffed zero bytes taken out, as the copy reads it.

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Where an interval's coded data lies in the file, and the marker that ends it.
struct TInterval {
  qsizetype Begin = 0, End = 0;  // the coded data
  qsizetype MarkerEnd = 0;       // after the RSTn marker that follows (End for the last)
  bool operator==(const TInterval&) const = default;
};

// Splits the coded data from scanStart into restart intervals; the scan must end with the
// end-of-image marker, since a file of more scans is not copied.
std::vector<TInterval> IntervalsOf(const QByteArray& file, qsizetype scanStart);

// Zero bytes after an interval's data: more than the longest MCU (10 blocks of 64 codes of
// at most 16 + 11 bits) can read past the end before the check after each MCU.
constexpr std::size_t kReadPadding = 4096;

// The coded bytes of an interval from the file's byte `from` on (its Begin when not told) with
// stuffing removed (Size of them), followed by kReadPadding zero bytes, and where the 0xFF
// bytes that had a zero stuffed after them lie.
struct TUnstuffed {
  std::vector<std::uint8_t> Data;
  std::size_t Size = 0;
  std::vector<std::size_t> Stuffed;  // indices into Data, ascending
  qsizetype Offset = 0;              // from the interval's Begin to `from`

  TUnstuffed() = default;
  TUnstuffed(const QByteArray& file, const TInterval& interval, qsizetype from = -1)
      : Offset(from < 0 ? 0 : from - interval.Begin) {
    const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
    Data.reserve(std::size_t(interval.End - interval.Begin - Offset) + kReadPadding);
    for (qsizetype at = interval.Begin + Offset; at < interval.End;) {
      const void* found = std::memchr(bytes + at, 0xFF, std::size_t(interval.End - at));
      const qsizetype stop = found ? static_cast<const uchar*>(found) - bytes + 1 : interval.End;
      Data.insert(Data.end(), bytes + at, bytes + stop);
      if (found) Stuffed.push_back(Data.size() - 1);
      at = stop + (found ? 1 : 0);  // past the stuffed zero
    }
    Size = Data.size();
    Data.resize(Size + kReadPadding, 0);
  }
  // The number of bytes from the interval's Begin to the end of the first `count` bytes of
  // Data in the file.
  qsizetype StuffedLength(std::size_t count) const {
    return Offset +
           qsizetype(count + std::size_t(std::lower_bound(Stuffed.begin(), Stuffed.end(), count) -
                                         Stuffed.begin()));
  }
};
