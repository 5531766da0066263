#include "jpeg_row_copy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Coded data this unit cannot follow, or cannot code with the photo's tables: the file is
// then marked by re-coding every coefficient instead.
struct TCannotCopy {};

// The position in a block, in natural (row-major) order, of the n-th coefficient in the
// order the data codes them.
constexpr std::array<std::uint8_t, DCTSIZE2> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ---- Huffman tables ----

constexpr int kLookupBits = 9;
constexpr int kSkipBits = 12;

// A table for decoding: codes up to kLookupBits long are looked up by their leading bits,
// longer ones found by length, as the canonical code lays them out. Blocks that are only
// passed over use Skip: an AC code and the value bits after it, kSkipBits at most together,
// looked up at once as their length and the coefficients they advance (0: end of block).
struct THuffmanDecoder {
  std::array<std::uint16_t, 1 << kLookupBits> Lookup{};  // length << 8 | symbol; 0: longer
  std::array<std::uint16_t, 1 << kSkipBits> Skip{};      // advance << 8 | bits; 0: longer
  std::array<std::int32_t, 18> MaxCode{};                // -1: no code of that length
  std::array<std::int32_t, 17> ValueOffset{};
  std::array<std::uint8_t, 256> Values{};
};

// A table for coding: code and length of every symbol, length 0 for a symbol it lacks.
struct THuffmanEncoder {
  std::array<std::uint16_t, 256> Code{};
  std::array<std::uint8_t, 256> Length{};
};

// The canonical codes of a DHT table (JPEG Annex C), handed to visit(symbol, code, length).
template <typename Visit>
void ForEachCode(const JHUFF_TBL& table, Visit&& visit) {
  std::uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length]; ++i, ++index, ++code) {
      if (index >= 256 || code >= (1u << length)) throw TCannotCopy{};
      visit(table.huffval[index], code, length, index);
    }
    code <<= 1;
  }
}

THuffmanDecoder DecoderOf(const JHUFF_TBL& table) {
  THuffmanDecoder decoder;
  decoder.MaxCode.fill(-1);
  std::array<std::int32_t, 17> firstCode{}, firstIndex{};
  firstIndex.fill(-1);
  ForEachCode(table, [&](int symbol, std::uint32_t code, int length, int index) {
    decoder.Values[std::size_t(index)] = std::uint8_t(symbol);
    if (firstIndex[std::size_t(length)] < 0)
      firstIndex[std::size_t(length)] = index, firstCode[std::size_t(length)] = std::int32_t(code);
    decoder.MaxCode[std::size_t(length)] = std::int32_t(code);
    if (length <= kLookupBits) {
      const int spare = kLookupBits - length;
      for (std::uint32_t fill = 0; fill < (1u << spare); ++fill)
        decoder.Lookup[(code << spare) | fill] = std::uint16_t(length << 8 | symbol);
    }
    const int size = symbol & 15, run = symbol >> 4;
    const int bits = length + size;
    if (bits <= kSkipBits) {
      const int advance = size ? run + 1 : run == 15 ? 16 : 0;
      const int spare = kSkipBits - length;
      for (std::uint32_t fill = 0; fill < (1u << spare); ++fill)
        decoder.Skip[(code << spare) | fill] = std::uint16_t(advance << 8 | bits);
    }
  });
  for (int length = 1; length <= 16; ++length)
    decoder.ValueOffset[std::size_t(length)] =
        firstIndex[std::size_t(length)] - firstCode[std::size_t(length)];
  return decoder;
}

THuffmanEncoder EncoderOf(const JHUFF_TBL& table) {
  THuffmanEncoder encoder;
  ForEachCode(table, [&](int symbol, std::uint32_t code, int length, int) {
    encoder.Code[std::size_t(symbol)] = std::uint16_t(code);
    encoder.Length[std::size_t(symbol)] = std::uint8_t(length);
  });
  return encoder;
}

// ---- Bits ----

// Reads the bits of an interval's coded data with the stuffed zero bytes taken out. The
// data is followed by zero bytes, so a read past its end sees zeros, as libjpeg's does.
class TBitReader {
 public:
  explicit TBitReader(const std::vector<std::uint8_t>& data) : FData(data.data()) {}

  // At least 57 bits from the position on, the first in the highest bit.
  std::uint64_t Peek() const {
    std::uint64_t word;
    std::memcpy(&word, FData + (FPosition >> 3), sizeof word);
    return __builtin_bswap64(word) << (FPosition & 7);
  }
  void Skip(int bits) { FPosition += std::uint64_t(bits); }
  std::uint64_t Position() const { return FPosition; }

 private:
  const std::uint8_t* FData;
  std::uint64_t FPosition = 0;
};

// The symbol of the next code.
inline int DecodeSymbol(TBitReader& reader, const THuffmanDecoder& table) {
  const std::uint64_t bits = reader.Peek();
  const int entry = table.Lookup[bits >> (64 - kLookupBits)];
  if (entry) {
    reader.Skip(entry >> 8);
    return entry & 0xFF;
  }
  for (int length = kLookupBits + 1; length <= 16; ++length) {
    const auto code = std::int32_t(bits >> (64 - length));
    if (code <= table.MaxCode[std::size_t(length)]) {
      reader.Skip(length);
      return table.Values[std::size_t(code + table.ValueOffset[std::size_t(length)])];
    }
  }
  throw TCannotCopy{};
}

// A value of `size` bits as the data codes it (JPEG's EXTEND).
int ReceiveValue(TBitReader& reader, int size) {
  if (size == 0) return 0;
  const int bits = int(reader.Peek() >> (64 - size));
  reader.Skip(size);
  return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

// Collects bits into bytes, without stuffing (added when the data is written out).
class TBitWriter {
 public:
  void Put(std::uint32_t bits, int count) {
    FBuffer = (FBuffer << count) | (bits & ((1u << count) - 1));
    FCount += count;
    while (FCount >= 8) {
      FCount -= 8;
      FBytes.push_back(std::uint8_t(FBuffer >> FCount));
    }
  }
  // The bits of data from bit `from` to its end.
  void PutFrom(const std::vector<std::uint8_t>& data, std::size_t size, std::uint64_t from) {
    std::size_t byte = std::size_t(from >> 3);
    if (byte >= size) return;
    const int lead = 8 - int(from & 7);
    Put(data[byte++], lead);
    if (FCount == 0) {
      FBytes.insert(FBytes.end(), data.begin() + std::ptrdiff_t(byte),
                    data.begin() + std::ptrdiff_t(size));
      return;
    }
    FBytes.reserve(FBytes.size() + size - byte + 1);
    for (; byte < size; ++byte) Put(data[byte], 8);
  }
  // Completes the last byte with 1-bits, as the standard pads.
  std::vector<std::uint8_t> Finish() {
    if (FCount > 0) Put(0xFF, 8 - FCount);
    return std::move(FBytes);
  }

 private:
  std::vector<std::uint8_t> FBytes;
  std::uint64_t FBuffer = 0;
  int FCount = 0;
};

int BitLength(int value) {
  unsigned magnitude = unsigned(value < 0 ? -value : value);
  int length = 0;
  while (magnitude) ++length, magnitude >>= 1;
  return length;
}

void PutSymbol(TBitWriter& writer, const THuffmanEncoder& table, int symbol) {
  const int length = table.Length[std::size_t(symbol)];
  if (length == 0) throw TCannotCopy{};
  writer.Put(table.Code[std::size_t(symbol)], length);
}

void PutValue(TBitWriter& writer, int value, int length) {
  if (length) writer.Put(std::uint32_t(value < 0 ? value - 1 : value), length);
}

// ---- The scan ----

struct TScanComponent {
  int Index = 0;  // in the frame
  int H = 1, V = 1;
  THuffmanDecoder DcDecoder, AcDecoder;
  THuffmanEncoder DcEncoder, AcEncoder;
};

// The scan's MCU grid: one block an MCU when the scan holds one component.
struct TScan {
  std::vector<TScanComponent> Components;
  int McuColumns = 0, McuRows = 0;
  int RestartInterval = 0;  // in MCUs; the whole scan when there are no restarts
  int Mcus() const { return McuColumns * McuRows; }
};

TScan ScanOf(const jpeg_decompress_struct& header, const TJpegGeometry& geometry) {
  if (header.progressive_mode || header.arith_code || header.comps_in_scan != header.num_components)
    throw TCannotCopy{};
  TScan scan;
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    const JHUFF_TBL* dc = header.dc_huff_tbl_ptrs[info.dc_tbl_no];
    const JHUFF_TBL* ac = header.ac_huff_tbl_ptrs[info.ac_tbl_no];
    if (!dc || !ac) throw TCannotCopy{};
    TScanComponent component;
    component.Index = info.component_index;
    component.H = header.comps_in_scan == 1 ? 1 : info.h_samp_factor;
    component.V = header.comps_in_scan == 1 ? 1 : info.v_samp_factor;
    if (header.comps_in_scan == 1 && (info.h_samp_factor != 1 || info.v_samp_factor != 1))
      throw TCannotCopy{};
    component.DcDecoder = DecoderOf(*dc);
    component.AcDecoder = DecoderOf(*ac);
    component.DcEncoder = EncoderOf(*dc);
    component.AcEncoder = EncoderOf(*ac);
    scan.Components.push_back(component);
  }
  scan.McuColumns = geometry.McuColumns();
  scan.McuRows = geometry.McuRows();
  scan.RestartInterval = header.restart_interval ? int(header.restart_interval) : scan.Mcus();
  return scan;
}

// Where an interval's coded data lies in the file, and the marker that ends it.
struct TInterval {
  qsizetype Begin = 0, End = 0;  // the coded data
  qsizetype MarkerEnd = 0;       // after the RSTn marker that follows (End for the last)
};

// Splits the coded data from scanStart into restart intervals; the scan must end with the
// end-of-image marker, since a file of more scans is not copied.
std::vector<TInterval> IntervalsOf(const QByteArray& file, qsizetype scanStart) {
  const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
  const qsizetype size = file.size();
  std::vector<TInterval> intervals;
  TInterval current{scanStart, scanStart, scanStart};
  qsizetype at = scanStart;
  for (;;) {
    const void* found = std::memchr(bytes + at, 0xFF, std::size_t(size - at));
    if (!found) throw TCannotCopy{};
    at = static_cast<const uchar*>(found) - bytes;
    qsizetype marker = at + 1;
    while (marker < size && bytes[marker] == 0xFF) ++marker;
    if (marker >= size) throw TCannotCopy{};
    if (bytes[marker] == 0x00) {
      at = marker + 1;
      continue;
    }
    current.End = at;
    if (bytes[marker] >= 0xD0 && bytes[marker] <= 0xD7) {
      current.MarkerEnd = marker + 1;
      intervals.push_back(current);
      current = {marker + 1, marker + 1, marker + 1};
      at = marker + 1;
      continue;
    }
    if (bytes[marker] != 0xD9) throw TCannotCopy{};
    current.MarkerEnd = at;
    intervals.push_back(current);
    return intervals;
  }
}

// Zero bytes after an interval's data: more than the longest MCU (10 blocks of 64 codes of
// at most 16 + 11 bits) can read past the end before the check after each MCU.
constexpr std::size_t kReadPadding = 4096;

// The coded bytes of an interval with stuffing removed (Size of them), followed by
// kReadPadding zero bytes, and where the 0xFF bytes that had a zero stuffed after them lie.
struct TUnstuffed {
  std::vector<std::uint8_t> Data;
  std::size_t Size = 0;
  std::vector<std::size_t> Stuffed;  // indices into Data, ascending

  TUnstuffed() = default;
  TUnstuffed(const QByteArray& file, const TInterval& interval) {
    const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
    Data.reserve(std::size_t(interval.End - interval.Begin) + kReadPadding);
    for (qsizetype at = interval.Begin; at < interval.End;) {
      const void* found = std::memchr(bytes + at, 0xFF, std::size_t(interval.End - at));
      const qsizetype stop = found ? static_cast<const uchar*>(found) - bytes + 1 : interval.End;
      Data.insert(Data.end(), bytes + at, bytes + stop);
      if (found) Stuffed.push_back(Data.size() - 1);
      at = stop + (found ? 1 : 0);  // past the stuffed zero
    }
    Size = Data.size();
    Data.resize(Size + kReadPadding, 0);
  }
  // The number of bytes the first `count` bytes of Data took in the file.
  qsizetype StuffedLength(std::size_t count) const {
    return qsizetype(count + std::size_t(std::lower_bound(Stuffed.begin(), Stuffed.end(), count) -
                                         Stuffed.begin()));
  }
};

void AppendStuffed(QByteArray& out, const std::vector<std::uint8_t>& data) {
  out.reserve(out.size() + qsizetype(data.size() + data.size() / 128 + 16));
  const std::uint8_t* at = data.data();
  const std::uint8_t* end = at + data.size();
  while (at < end) {
    const void* found = std::memchr(at, 0xFF, std::size_t(end - at));
    const std::uint8_t* stop = found ? static_cast<const std::uint8_t*>(found) + 1 : end;
    out.append(reinterpret_cast<const char*>(at), qsizetype(stop - at));
    if (found) out.append('\0');
    at = stop;
  }
}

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

// Follows the coded blocks of an interval: their coefficients into the band where it holds
// them, the DC predictions and the bit position on the way.
class TIntervalDecoder {
 public:
  TIntervalDecoder(const TScan& scan, const TUnstuffed& data)
      : FScan(scan), FReader(data.Data), FSize(data.Size) {}

  void DecodeMcu(int mcu, TBlockBand& band) {
    const int row = mcu / FScan.McuColumns;
    const bool kept = row >= band.Mcus().top() && row <= band.Mcus().bottom();
    ForEachBlock(FScan, mcu, [&](const TScanComponent& component, int x, int y) {
      if (kept)
        DecodeBlock(component, band.Block(component.Index, x, y));
      else
        SkipBlock(component);
    });
    if (FReader.Position() > 8 * std::uint64_t(FSize) + 64) throw TCannotCopy{};
  }
  std::uint64_t Position() const { return FReader.Position(); }
  const std::array<int, MAX_COMPONENTS>& Predictions() const { return FPredictions; }

 private:
  // The DC coefficient, from the difference the data codes.
  int DecodeDc(const TScanComponent& component) {
    int& prediction = FPredictions[std::size_t(component.Index)];
    const int dcSize = DecodeSymbol(FReader, component.DcDecoder);
    if (dcSize > 11) throw TCannotCopy{};
    prediction += ReceiveValue(FReader, dcSize);
    return prediction;
  }

  // Passes over a block, its DC prediction kept.
  void SkipBlock(const TScanComponent& component) {
    DecodeDc(component);
    const auto& skip = component.AcDecoder.Skip;
    // Several codes are taken from one read of the bits: Peek gives at least 57.
    std::uint64_t bits = FReader.Peek();
    int used = 0;
    for (int k = 1; k < DCTSIZE2;) {
      if (used > 57 - kSkipBits) {
        FReader.Skip(used);
        bits = FReader.Peek();
        used = 0;
      }
      const int entry = skip[(bits << used) >> (64 - kSkipBits)];
      if (entry == 0) {
        FReader.Skip(used);
        DecodeAc(component, k, nullptr);
        if (k < 0) return;
        bits = FReader.Peek();
        used = 0;
        continue;
      }
      used += entry & 0xFF;
      if ((entry >> 8) == 0) break;
      k += entry >> 8;
    }
    FReader.Skip(used);
  }

  // One AC code at coefficient k, its value stored in the block when there is one; k is
  // then the next coefficient, or -1 after the end of the block.
  void DecodeAc(const TScanComponent& component, int& k, JCOEF* block) {
    const int symbol = DecodeSymbol(FReader, component.AcDecoder);
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      k = run == 15 ? k + 16 : -1;
      return;
    }
    k += run;
    if (k >= DCTSIZE2) throw TCannotCopy{};
    const int value = ReceiveValue(FReader, size);
    if (block) block[kZigZag[std::size_t(k)]] = JCOEF(value);
    ++k;
  }

  void DecodeBlock(const TScanComponent& component, JCOEF* block) {
    std::fill(block, block + DCTSIZE2, JCOEF(0));
    block[0] = JCOEF(DecodeDc(component));
    for (int k = 1; k > 0 && k < DCTSIZE2;) DecodeAc(component, k, block);
  }

  const TScan& FScan;
  TBitReader FReader;
  std::size_t FSize;
  std::array<int, MAX_COMPONENTS> FPredictions{};
};

// Codes blocks with the photo's tables, from given DC predictions on.
class TIntervalEncoder {
 public:
  TIntervalEncoder(const TScan& scan, const std::array<int, MAX_COMPONENTS>& predictions)
      : FScan(scan), FPredictions(predictions) {}

  void EncodeMcu(int mcu, TBlockBand& band) {
    ForEachBlock(FScan, mcu, [&](const TScanComponent& component, int x, int y) {
      EncodeBlock(component, band.Block(component.Index, x, y));
    });
  }
  TBitWriter& Writer() { return FWriter; }

 private:
  void EncodeBlock(const TScanComponent& component, const JCOEF* block) {
    int& prediction = FPredictions[std::size_t(component.Index)];
    const int difference = block[0] - prediction;
    prediction = block[0];
    const int dcSize = BitLength(difference);
    if (dcSize > 11) throw TCannotCopy{};
    PutSymbol(FWriter, component.DcEncoder, dcSize);
    PutValue(FWriter, difference, dcSize);
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
      const int value = block[kZigZag[std::size_t(k)]];
      if (value == 0) {
        ++run;
        continue;
      }
      for (; run > 15; run -= 16) PutSymbol(FWriter, component.AcEncoder, 0xF0);
      const int size = BitLength(value);
      if (size > 10) throw TCannotCopy{};
      PutSymbol(FWriter, component.AcEncoder, run << 4 | size);
      PutValue(FWriter, value, size);
      run = 0;
    }
    if (run > 0) PutSymbol(FWriter, component.AcEncoder, 0x00);
  }

  const TScan& FScan;
  std::array<int, MAX_COMPONENTS> FPredictions;
  TBitWriter FWriter;
};

// What happens to one interval: its MCUs [First, End), the part of them that must be
// decoded, and the part coded anew (empty when the interval is copied whole).
struct TIntervalWork {
  int First = 0, End = 0;
  int DecodeEnd = 0;                   // MCUs before it are decoded: First when none
  int RecodeFirst = 0, RecodeEnd = 0;  // coded anew; equal when none
};

bool InRect(const TScan& scan, int mcu, const QRect& rect) {
  return rect.contains(mcu % scan.McuColumns, mcu / scan.McuColumns);
}

TIntervalWork WorkOf(const TScan& scan, int first, int end, const QRect& marked,
                     const QRect& context) {
  TIntervalWork work{first, end, first, first, first};
  int firstMarked = -1, lastMarked = -1;
  for (int mcu = first; mcu < end; ++mcu) {
    if (InRect(scan, mcu, context)) work.DecodeEnd = mcu + 1;
    if (!InRect(scan, mcu, marked)) continue;
    if (firstMarked < 0) firstMarked = mcu;
    lastMarked = mcu;
  }
  if (firstMarked < 0) return work;
  work.RecodeFirst = firstMarked;
  // The MCU after the last marked one is coded anew as well: its DC difference changes.
  work.RecodeEnd = std::min(lastMarked + 2, end);
  work.DecodeEnd = std::max(work.DecodeEnd, work.RecodeEnd);
  return work;
}

}  // namespace

std::optional<QByteArray> MarkByCopyingRows(const QByteArray& file,
                                            const jpeg_decompress_struct& header,
                                            const TJpegGeometry& geometry, const QRect& marked,
                                            const QRect& context, const TBandBurn& burn) {
  try {
    const TScan scan = ScanOf(header, geometry);
    const qsizetype scanStart =
        reinterpret_cast<const char*>(header.src->next_input_byte) - file.constData();
    const std::vector<TInterval> intervals = IntervalsOf(file, scanStart);
    const int count = (scan.Mcus() + scan.RestartInterval - 1) / scan.RestartInterval;
    if (int(intervals.size()) != count) throw TCannotCopy{};

    // Whole MCU rows of context, since the stretch coded anew runs across the rows.
    TBlockBand band(geometry, QRect(0, context.top(), scan.McuColumns, context.height()));
    std::vector<TIntervalWork> work;
    struct TDecoded {
      TUnstuffed Coded;
      std::uint64_t RecodeStart = 0, RecodeStop = 0;
      std::array<int, MAX_COMPONENTS> Predictions{};
    };
    std::vector<TDecoded> decoded(intervals.size());
    for (int i = 0; i < count; ++i) {
      const int first = i * scan.RestartInterval;
      work.push_back(WorkOf(scan, first, std::min(first + scan.RestartInterval, scan.Mcus()),
                            marked, context));
      const TIntervalWork& w = work.back();
      if (w.DecodeEnd == w.First) continue;
      TDecoded& d = decoded[std::size_t(i)];
      d.Coded = TUnstuffed(file, intervals[std::size_t(i)]);
      TIntervalDecoder decoder(scan, d.Coded);
      for (int mcu = w.First; mcu < w.DecodeEnd; ++mcu) {
        if (mcu == w.RecodeFirst)
          d.RecodeStart = decoder.Position(), d.Predictions = decoder.Predictions();
        decoder.DecodeMcu(mcu, band);
        if (mcu + 1 == w.RecodeEnd) d.RecodeStop = decoder.Position();
      }
    }
    burn(band, context);

    QByteArray out;
    out.reserve(file.size() + file.size() / 16);
    out.append(file.constData(), scanStart);
    for (int i = 0; i < count; ++i) {
      const TInterval& interval = intervals[std::size_t(i)];
      const TIntervalWork& w = work[std::size_t(i)];
      if (w.RecodeFirst == w.RecodeEnd) {
        out.append(file.constData() + interval.Begin, interval.MarkerEnd - interval.Begin);
        continue;
      }
      const TDecoded& d = decoded[std::size_t(i)];
      // The whole bytes before the first marked MCU as the file has them, then its bits
      // in the byte it starts in.
      const std::size_t whole = std::size_t(d.RecodeStart >> 3);
      out.append(file.constData() + interval.Begin, d.Coded.StuffedLength(whole));
      TIntervalEncoder encoder(scan, d.Predictions);
      TBitWriter& writer = encoder.Writer();
      if (d.RecodeStart & 7)
        writer.Put(d.Coded.Data[whole] >> (8 - (d.RecodeStart & 7)), int(d.RecodeStart & 7));
      for (int mcu = w.RecodeFirst; mcu < w.RecodeEnd; ++mcu) encoder.EncodeMcu(mcu, band);
      // The rest bit-shifted; at the interval's end only the old padding would follow.
      if (w.RecodeEnd < w.End) writer.PutFrom(d.Coded.Data, d.Coded.Size, d.RecodeStop);
      AppendStuffed(out, writer.Finish());
      out.append(file.constData() + interval.End, interval.MarkerEnd - interval.End);
    }
    const qsizetype tail = intervals.back().MarkerEnd;
    out.append(file.constData() + tail, file.size() - tail);
    return out;
  } catch (const TCannotCopy&) {
    return std::nullopt;
  }
}
