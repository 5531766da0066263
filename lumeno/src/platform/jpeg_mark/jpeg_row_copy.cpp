#include "jpeg_row_copy.h"

#include "jpeg_coded_bits.h"
#include "jpeg_huffman_tables.h"
#include "jpeg_library.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Coded data this unit cannot follow or code: the file is then marked through libjpeg.
struct TCannotCopy {};
// A code the photo's Huffman tables lack: the scan is then coded anew with its tables
// completed (CompletedTable).
struct TMissingCode {};

// The position in a block, in natural (row-major) order, of the n-th coefficient in the
// order the data codes them.
constexpr std::array<std::uint8_t, DCTSIZE2> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ---- Codes and their values ----

// The symbol of the next code.
inline int DecodeSymbol(TBitReader& reader, const THuffmanDecoder& table) {
  const TCode code = CodeAt(reader.Peek(), table);
  reader.Skip(code.Length);
  return code.Symbol;
}

// A value of `size` bits as the data codes it (JPEG's EXTEND): a leading 0 bit codes a
// negative value, bits - (2^size - 1).
inline int Extended(std::uint32_t bits, int size) {
  if (size == 0) return 0;
  const int negative = int(bits >> (size - 1)) ^ 1;
  return int(bits) - (negative << size) + negative;
}

int ReceiveValue(TBitReader& reader, int size) {
  if (size == 0) return 0;
  const auto bits = std::uint32_t(reader.Peek() >> (64 - size));
  reader.Skip(size);
  return Extended(bits, size);
}

// The most bits an MCU codes: each block a DC code and value and 63 AC codes and values.
constexpr qsizetype kMaxMcuBits = D_MAX_BLOCKS_IN_MCU * (16 + 11 + 63 * (16 + 10));

int BitLength(int value) {
  const unsigned magnitude = unsigned(value < 0 ? -value : value);
  return magnitude ? 32 - __builtin_clz(magnitude) : 0;
}

void PutSymbol(TBitWriter& writer, const THuffmanEncoder& table, int symbol) {
  const int length = table.Length[std::size_t(symbol)];
  if (length == 0) throw TMissingCode{};
  writer.Put(table.Code[std::size_t(symbol)], length);
}

void PutValue(TBitWriter& writer, int value, int length) {
  if (length) writer.Put(std::uint32_t(value < 0 ? value - 1 : value), length);
}

// ---- Passing codes on from one table to another ----

constexpr int kRecodeBits = 9;
// The longest code with its value bits: 16 and a DC value of 11; for AC codes 16 and 10.
constexpr int kMostCodeBits = 27;
constexpr int kLongestAcBits = 26;

// A code of the data read with one table and written with another, with the value bits after
// it: Code is the new code shifted left over the value bits, NewLength and OldLength count
// those bits too; Advance is the number of coefficients an AC code moves on (0: end of block).
struct TRecodeEntry {
  std::uint32_t Code = 0;
  int NewLength = 0, OldLength = 0, Size = 0, Advance = 0;
};

// The entries of the codes up to kRecodeBits long, looked up by their leading bits; longer
// ones are found through the decoder.
class TRecodeTable {
 public:
  TRecodeTable(const THuffmanDecoder& from, const THuffmanEncoder& to, bool ac)
      : FFrom(&from), FTo(&to), FAc(ac) {
    for (std::uint32_t bits = 0; bits < FEntries.size(); ++bits) {
      const int entry = from.Lookup[bits << (kLookupBits - kRecodeBits)];
      // A symbol no block can hold takes the long way, which refuses the data only if the
      // code does occur in it.
      const int symbol = entry & 0xFF, size = ac ? symbol & 15 : symbol;
      if (entry && (entry >> 8) <= kRecodeBits && size <= (ac ? 10 : 11))
        FEntries[bits] = Packed(EntryOf(symbol, entry >> 8));
    }
  }

  // The entry of the code at the start of bits (the first in the highest), packed: its
  // fields by the accessors below.
  std::uint64_t At(std::uint64_t bits) const {
    const std::uint64_t packed = FEntries[bits >> (64 - kRecodeBits)];
    return packed ? packed : LongEntry(bits);
  }
  static std::uint32_t Code(std::uint64_t e) { return std::uint32_t(e & 0x7FFFFFF); }
  static int NewLength(std::uint64_t e) { return int(e >> 27 & 31); }
  static int OldLength(std::uint64_t e) { return int(e >> 32 & 31); }
  static int Size(std::uint64_t e) { return int(e >> 37 & 15); }
  static int Advance(std::uint64_t e) { return int(e >> 41 & 31); }

 private:
  std::uint64_t LongEntry(std::uint64_t bits) const {
    const TCode code = CodeAt(bits, *FFrom);
    return Packed(EntryOf(code.Symbol, code.Length));
  }
  TRecodeEntry EntryOf(int symbol, int length) const {
    const int size = FAc ? symbol & 15 : symbol;
    if (size > (FAc ? 10 : 11)) throw TCannotCopy{};
    const int newLength = FTo->Length[std::size_t(symbol)];
    if (newLength == 0) throw TMissingCode{};
    const int advance = !FAc ? 0 : size ? (symbol >> 4) + 1 : symbol == 0xF0 ? 16 : 0;
    return {std::uint32_t(FTo->Code[std::size_t(symbol)]) << size, newLength + size, length + size,
            size, advance};
  }
  static std::uint64_t Packed(const TRecodeEntry& e) {
    return std::uint64_t(e.Code) | std::uint64_t(e.NewLength) << 27 |
           std::uint64_t(e.OldLength) << 32 | std::uint64_t(e.Size) << 37 |
           std::uint64_t(e.Advance) << 41;
  }

  std::array<std::uint64_t, 1 << kRecodeBits> FEntries{};
  const THuffmanDecoder* FFrom;
  const THuffmanEncoder* FTo;
  bool FAc;
};

struct TRecodeTables {
  TRecodeTable Dc, Ac;
};

// ---- The scan ----

struct TScanComponent {
  int Index = 0;  // in the frame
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
  int Mcus() const { return McuColumns * McuRows; }
};

TScan ScanOf(const jpeg_decompress_struct& header, const TJpegGeometry& geometry) {
  if (header.progressive_mode || header.arith_code || header.comps_in_scan != header.num_components)
    throw TCannotCopy{};
  TScan scan;
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    // libjpeg checks the tables' numbers only when it decodes.
    const auto slot = [](int number) { return number >= 0 && number < NUM_HUFF_TBLS; };
    if (!slot(info.dc_tbl_no) || !slot(info.ac_tbl_no)) throw TCannotCopy{};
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
    for (const TScanComponent& other : scan.Components)
      if (header.cur_comp_info[&other - scan.Components.data()]->ac_tbl_no == info.ac_tbl_no)
        component.AcWalk = other.AcWalk;
    if (!component.AcWalk)
      component.AcWalk = std::make_shared<const TWalkTable>(WalkTableOf(component.AcDecoder));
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
  bool Whole() const { return !Data.empty() && Offset == 0; }
};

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

// One AC code and its value; false when the block ends with it. Damaged data is followed as
// libjpeg follows it where it can be: a code that runs past the last coefficient ends the
// block; only a value placed past it by a code longer than kLookupBits is refused.
template <typename Cursor>
bool SkipAcCode(const THuffmanDecoder& table, int& left, Cursor& cursor) {
  const int entry = table.Skip[cursor.Bits >> (64 - kLookupBits)];
  int advance = entry >> 8, bits = entry & 0xFF;
  if (entry == 0) {
    // Up to 16 bits of code and 15 of value.
    if (cursor.Count < 31) cursor.Refill();
    const TCode code = CodeAt(cursor.Bits, table);
    const int size = code.Symbol & 15, run = code.Symbol >> 4;
    if (size != 0 && run >= left) throw TCannotCopy{};
    advance = size ? run + 1 : run == 15 ? 16 : DCTSIZE2;
    bits = code.Length + size;
  }
  cursor.Skip(bits);
  if (advance == DCTSIZE2) return false;
  left -= advance;
  return left > 0;
}

// Passes over a block, its DC prediction kept: the AC codes several at a time where the
// walk table has them, else one at a time.
template <typename Cursor>
[[gnu::always_inline]] inline void SkipBlock(const TScanComponent& component, int& prediction,
                                             Cursor& cursor) {
  if (cursor.Count < kMostCodeBits) cursor.Refill();
  const TCode dc = CodeAt(cursor.Bits, component.DcDecoder);
  if (dc.Symbol > 11) throw TCannotCopy{};
  cursor.Skip(dc.Length);
  // EXTEND without a branch on the size: a value of 0 bits reads as 0.
  const int value = int((cursor.Bits >> 1) >> (63 - dc.Symbol));
  const int negative = int(~cursor.Bits >> 63) & int(dc.Symbol != 0);
  prediction += value - (negative << dc.Symbol) + negative;
  cursor.Skip(dc.Symbol);
  int left = DCTSIZE2 - 1;  // coefficients before the block's end
  const TWalkTable& walk = *component.AcWalk;
  for (;;) {
    if (cursor.Count < kLongestAcBits) cursor.Refill();
    const int entry = walk[cursor.Bits >> (64 - kWalkBits)];
    const int field = entry >> 5;
    if ((field & (kWalkEndsBlock - 1)) > left) {
      if (!SkipAcCode(component.AcDecoder, left, cursor)) return;
      continue;
    }
    cursor.Skip(entry & 31);
    left -= field;
    if (left <= 0) return;
  }
}

// Passes over count MCUs, their DC predictions kept.
template <typename Cursor>
void WalkMcus(const TScan& scan, int count, Cursor& cursor,
              std::array<int, MAX_COMPONENTS>& predictions) {
  for (int i = 0; i < count; ++i) {
    for (const TScanComponent& component : scan.Components)
      for (int b = 0; b < component.H * component.V; ++b)
        SkipBlock(component, predictions[std::size_t(component.Index)], cursor);
    if (cursor.PastEnd()) throw TCannotCopy{};
  }
}

// Where a walk over the first MCUs of an interval's coded data as the file has it ends: the
// file's byte that holds the next bit, that bit's place in it, and the DC predictions there.
struct TWalked {
  qsizetype Byte = 0;
  int Bit = 0;
  std::array<int, MAX_COMPONENTS> Predictions{};
};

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
  walked.Bit = int(cursor.Position() & 7);
  return walked;
}

// Follows the coded blocks of an interval: their coefficients into the band where it holds
// them, the DC predictions and the bit position on the way.
class TIntervalDecoder {
 public:
  TIntervalDecoder(const TScan& scan, const TUnstuffed& data)
      : FScan(scan), FData(data.Data.data()), FReader(data.Data), FSize(data.Size) {}

  // Goes on from where an earlier walk of the same data was, with its DC predictions.
  void Resume(std::uint64_t position, const std::array<int, MAX_COMPONENTS>& predictions) {
    FReader.MoveTo(position);
    FPredictions = predictions;
  }

  // An MCU the band keeps.
  void DecodeMcu(int mcu, TBlockBand& band) {
    ForEachBlock(FScan, mcu, [&](const TScanComponent& component, int x, int y) {
      DecodeBlock(component, band.Block(component.Index, x, y));
    });
    CheckPosition();
  }
  // The MCU's blocks one after the other, in the order the scan codes them; none when
  // blocks is null.
  void DecodeMcu(JCOEF* blocks) {
    if (!blocks) {
      SkipMcus(1);
      return;
    }
    for (const TScanComponent& component : FScan.Components)
      for (int i = 0; i < component.H * component.V; ++i, blocks += DCTSIZE2)
        DecodeBlock(component, blocks);
    CheckPosition();
  }
  // Passes over the next count MCUs, their DC predictions kept.
  void SkipMcus(int count) {
    // Worked on in copies of their own, which stay in registers.
    TBitCursor cursor(FData, FSize, FReader.Position());
    std::array<int, MAX_COMPONENTS> predictions = FPredictions;
    WalkMcus(FScan, count, cursor, predictions);
    FReader.MoveTo(cursor.Position());
    FPredictions = predictions;
  }
  // Passes the MCU's codes on to writer in other tables (one pair a scan component), each
  // with its value bits as they are; the DC predictions are kept.
  void TranscodeMcu(const std::vector<TRecodeTables>& tables, TBitWriter& writer) {
    writer.Reserve(kMaxMcuBits);
    // Worked on in copies of their own, which stay in registers.
    TBitReader reader = FReader;
    TBitSink sink = writer.Sink();
    for (std::size_t i = 0; i < FScan.Components.size(); ++i) {
      const TScanComponent& component = FScan.Components[i];
      for (int b = 0; b < component.H * component.V; ++b)
        TranscodeBlock(tables[i], FPredictions[std::size_t(component.Index)], reader, sink);
    }
    FReader = reader;
    writer.Sink() = sink;
    CheckPosition();
  }
  std::uint64_t Position() const { return FReader.Position(); }
  const std::array<int, MAX_COMPONENTS>& Predictions() const { return FPredictions; }

 private:
  void CheckPosition() const {
    if (PastData(FReader.Position(), FSize)) throw TCannotCopy{};
  }

  // The DC coefficient, from the difference the data codes.
  int DecodeDc(const TScanComponent& component) {
    int& prediction = FPredictions[std::size_t(component.Index)];
    const int dcSize = DecodeSymbol(FReader, component.DcDecoder);
    if (dcSize > 11) throw TCannotCopy{};
    prediction += ReceiveValue(FReader, dcSize);
    return prediction;
  }

  static void TranscodeBlock(const TRecodeTables& tables, int& prediction, TBitReader& reader,
                             TBitSink& sink) {
    // Several codes are taken from one read of the bits: Peek gives at least 57, and one
    // code with its value takes at most kMostCodeBits.
    std::uint64_t bits = reader.Peek();
    int used = 0;
    const TRecodeTable* table = &tables.Dc;
    // k: the coefficient the next code starts at, 0 for the DC code.
    for (int k = 0; k < DCTSIZE2;) {
      if (used > 57 - kMostCodeBits) {
        reader.Skip(used);
        bits = reader.Peek();
        used = 0;
      }
      const std::uint64_t at = bits << used;
      const std::uint64_t entry = table->At(at);
      const int size = TRecodeTable::Size(entry), length = TRecodeTable::OldLength(entry);
      const auto value = std::uint32_t(at >> (64 - length)) & ((std::uint32_t(1) << size) - 1);
      sink.Put(TRecodeTable::Code(entry) | value, TRecodeTable::NewLength(entry));
      used += length;
      if (k == 0) {
        prediction += Extended(value, size);
        table = &tables.Ac;
        k = 1;
        continue;
      }
      const int advance = TRecodeTable::Advance(entry);
      if (advance == 0) break;
      k += advance;
      if (k > DCTSIZE2) throw TCannotCopy{};
    }
    reader.Skip(used);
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
  const std::uint8_t* FData;
  TBitReader FReader;
  std::size_t FSize;
  std::array<int, MAX_COMPONENTS> FPredictions{};
};

// Codes blocks with the photo's tables, from given DC predictions on.
class TIntervalEncoder {
 public:
  TIntervalEncoder(const TScan& scan, const std::array<int, MAX_COMPONENTS>& predictions,
                   QByteArray& file)
      : FScan(scan), FPredictions(predictions), FWriter(file) {}

  void EncodeMcu(int mcu, TBlockBand& band) {
    FWriter.Reserve(kMaxMcuBits);
    ForEachBlock(FScan, mcu, [&](const TScanComponent& component, int x, int y) {
      EncodeBlock(component, band.Block(component.Index, x, y));
    });
  }
  // Blocks one after the other, in the order the scan codes them.
  void EncodeMcu(const JCOEF* blocks) {
    FWriter.Reserve(kMaxMcuBits);
    for (const TScanComponent& component : FScan.Components)
      for (int i = 0; i < component.H * component.V; ++i, blocks += DCTSIZE2)
        EncodeBlock(component, blocks);
  }
  // Takes the DC predictions of a decoder that has passed the same MCUs on unchanged, or
  // whose coded bits were copied.
  void Follow(const std::array<int, MAX_COMPONENTS>& predictions) { FPredictions = predictions; }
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
    // The AC coefficients in coding order, and a bit for each that is not zero.
    std::array<JCOEF, DCTSIZE2> ordered;
    std::uint64_t nonZero = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
      ordered[std::size_t(k)] = block[kZigZag[std::size_t(k)]];
      nonZero |= std::uint64_t(ordered[std::size_t(k)] != 0) << k;
    }
    int last = 0;
    for (; nonZero; nonZero &= nonZero - 1) {
      const int k = __builtin_ctzll(nonZero);
      int run = k - last - 1;
      for (; run > 15; run -= 16) PutSymbol(FWriter, component.AcEncoder, 0xF0);
      const int value = ordered[std::size_t(k)];
      const int size = BitLength(value);
      if (size > 10) throw TCannotCopy{};
      PutSymbol(FWriter, component.AcEncoder, run << 4 | size);
      PutValue(FWriter, value, size);
      last = k;
    }
    if (last < DCTSIZE2 - 1) PutSymbol(FWriter, component.AcEncoder, 0x00);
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

// The first MCU from mcu on that lies in the rectangle; past the scan's MCUs when none does.
int FirstInRect(const TScan& scan, int mcu, const QRect& rect) {
  const int column = mcu % scan.McuColumns, row = mcu / scan.McuColumns;
  if (rect.isEmpty() || row > rect.bottom()) return scan.Mcus();
  if (row < rect.top()) return rect.top() * scan.McuColumns + rect.left();
  if (column <= rect.left()) return row * scan.McuColumns + rect.left();
  if (column <= rect.right()) return mcu;
  return row == rect.bottom() ? scan.Mcus() : (row + 1) * scan.McuColumns + rect.left();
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

// Whether an MCU of the stretch is coded anew: a marked one, or the one after it (its DC
// difference changes).
bool Changes(const TScan& scan, int mcu, const QRect& marked) {
  return InRect(scan, mcu, marked) || InRect(scan, mcu - 1, marked);
}

// The MCUs of the stretch where the copy needs to know where the data is: its first, each
// where it turns between MCUs coded anew and copied ones, and the end of the last.
std::vector<int> TurnsOf(const TScan& scan, const TIntervalWork& w, const QRect& marked) {
  std::vector<int> turns;
  if (w.RecodeFirst == w.RecodeEnd) return turns;
  turns.push_back(w.RecodeFirst);
  for (int mcu = w.RecodeFirst + 1; mcu < w.RecodeEnd; ++mcu)
    if (Changes(scan, mcu, marked) != Changes(scan, mcu - 1, marked)) turns.push_back(mcu);
  turns.push_back(w.RecodeEnd);
  return turns;
}

// An interval as far as it was decoded.
struct TDecoded {
  TUnstuffed Coded;
  // Where the MCUs of the stretch's turns (TurnsOf) start, with the DC predictions there.
  std::vector<int> Turns;
  std::vector<std::uint64_t> Starts;
  std::vector<std::array<int, MAX_COMPONENTS>> Predictions;
  // Where the interval's last MCU ends, when the copy after the stretch goes up to it.
  std::uint64_t DataEnd = 0;
};

// Room for the marked file, which is about as long as the photo's.
QByteArray OutputBuffer(const QByteArray& file) {
  QByteArray out;
  out.reserve(file.size() + file.size() / 16);
  return out;
}

// The file with the band's marked blocks coded in, every other bit copied: the bytes that
// stay as they were are passed on as spans of the file.
TBytePieces CopiedOutput(const QByteArray& file, qsizetype scanStart, const TScan& scan,
                         const std::vector<TInterval>& intervals,
                         const std::vector<TIntervalWork>& work,
                         const std::vector<TDecoded>& decoded, TBlockBand& band,
                         const QRect& marked) {
  const int count = int(intervals.size());
  TBytePieces out;
  out.Append(file, 0, scanStart);
  for (int i = 0; i < count; ++i) {
    const TInterval& interval = intervals[std::size_t(i)];
    const TIntervalWork& w = work[std::size_t(i)];
    if (w.RecodeFirst == w.RecodeEnd) {
      out.Append(file, interval.Begin, interval.MarkerEnd - interval.Begin);
      continue;
    }
    const TDecoded& d = decoded[std::size_t(i)];
    // The whole bytes before the first marked MCU as the file has them, then its bits
    // in the byte it starts in.
    const std::uint64_t start = d.Starts.front();
    const qsizetype kept = d.Coded.StuffedLength(start >> 3);
    out.Append(file, interval.Begin, kept);
    QByteArray coded;
    coded.reserve(interval.End - interval.Begin - kept + kMaxMcuBits / 4);
    TIntervalEncoder encoder(scan, d.Predictions.front(), coded);
    TBitWriter& writer = encoder.Writer();
    writer.PutRange(d.Coded.Data, start & ~std::uint64_t(7), start);
    // In the stretch, the marked MCUs and each one after them are coded anew; the others
    // keep their bits.
    for (std::size_t turn = 0; turn + 1 < d.Turns.size(); ++turn) {
      if (Changes(scan, d.Turns[turn], marked)) {
        for (int mcu = d.Turns[turn]; mcu < d.Turns[turn + 1]; ++mcu) encoder.EncodeMcu(mcu, band);
        continue;
      }
      writer.PutRange(d.Coded.Data, d.Starts[turn], d.Starts[turn + 1]);
      encoder.Follow(d.Predictions[turn + 1]);
    }
    // The rest bit-shifted, up to the end of its last MCU: the padding is written anew.
    if (w.RecodeEnd < w.End) writer.PutRange(d.Coded.Data, d.Starts.back(), d.DataEnd);
    writer.Finish();
    out.Append(coded);
    out.Append(file, interval.End, interval.MarkerEnd - interval.End);
  }
  const qsizetype tail = intervals.back().MarkerEnd;
  out.Append(file, tail, file.size() - tail);
  return out;
}

void AppendTable(QByteArray& segment, int tableClass, int slot, const JHUFF_TBL& table) {
  segment.append(char(tableClass << 4 | slot));
  int count = 0;
  for (int length = 1; length <= 16; ++length) {
    segment.append(char(table.bits[length]));
    count += table.bits[length];
  }
  segment.append(reinterpret_cast<const char*>(table.huffval), count);
}

// The scan coded with the completed tables of its own (CompletedTable). Gives the DHT
// segment that defines them.
QByteArray UseCompletedTables(TScan& scan, const jpeg_decompress_struct& header) {
  QByteArray segment;
  std::array<bool, NUM_HUFF_TBLS> dcDone{}, acDone{};
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    const JHUFF_TBL dc = CompletedTable(*header.dc_huff_tbl_ptrs[info.dc_tbl_no], false);
    const JHUFF_TBL ac = CompletedTable(*header.ac_huff_tbl_ptrs[info.ac_tbl_no], true);
    if (!std::exchange(dcDone[std::size_t(info.dc_tbl_no)], true))
      AppendTable(segment, 0, info.dc_tbl_no, dc);
    if (!std::exchange(acDone[std::size_t(info.ac_tbl_no)], true))
      AppendTable(segment, 1, info.ac_tbl_no, ac);
    scan.Components[std::size_t(i)].DcEncoder = EncoderOf(dc);
    scan.Components[std::size_t(i)].AcEncoder = EncoderOf(ac);
  }
  const int length = int(segment.size()) + 2;
  return QByteArray("\xFF\xC4", 2) + char(length >> 8) + char(length & 0xFF) + segment;
}

// The segments before the scan with the DHT segments replaced by tables (before SOS).
QByteArray HeaderWithTables(const QByteArray& file, qsizetype scanStart, const QByteArray& tables) {
  const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
  QByteArray header = file.left(2);
  qsizetype at = 2;
  while (at + 4 <= scanStart) {
    if (bytes[at] != 0xFF) throw TCannotCopy{};
    if (bytes[at + 1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const qsizetype end = at + 2 + ((bytes[at + 2] << 8) | bytes[at + 3]);
    // A segment running past where libjpeg found the scan is not one it read.
    if (end > scanStart) throw TCannotCopy{};
    if (bytes[at + 1] == 0xDA) {
      header += tables;
      header.append(file.constData() + at, scanStart - at);
      return header;
    }
    if (bytes[at + 1] != 0xC4) header.append(file.constData() + at, end - at);
    at = end;
  }
  throw TCannotCopy{};
}

// Whether the tables hold a code for every symbol a block can need.
bool HasEveryCode(const TScan& scan) {
  for (const TScanComponent& component : scan.Components)
    for (int symbol = 0; symbol < 256; ++symbol)
      if ((IsCodable(symbol, false) && component.DcEncoder.Length[std::size_t(symbol)] == 0) ||
          (IsCodable(symbol, true) && component.AcEncoder.Length[std::size_t(symbol)] == 0))
        return false;
  return true;
}

// The scan coded anew with the completed tables, interval by interval, MCU by MCU. The first
// walk drives it over the MCUs before the first marked one while it follows them, so that
// when the photo's tables turn out to lack a code the marked blocks need, the data before
// them is not followed a second time.
class TScanRecoding {
 public:
  TScanRecoding(const QByteArray& file, qsizetype scanStart, const jpeg_decompress_struct& header,
                const TScan& scan)
      : FCompleted(scan) {
    FOut = OutputBuffer(file);
    FOut.append(HeaderWithTables(file, scanStart, UseCompletedTables(FCompleted, header)));
    for (std::size_t i = 0; i < scan.Components.size(); ++i) {
      const TScanComponent& from = scan.Components[i];
      const TScanComponent& to = FCompleted.Components[i];
      FTables.push_back(
          {{from.DcDecoder, to.DcEncoder, false}, {from.AcDecoder, to.AcEncoder, true}});
    }
  }
  TScanRecoding(const TScanRecoding&) = delete;
  TScanRecoding& operator=(const TScanRecoding&) = delete;

  // An interval begins: DC predictions start from 0.
  void Begin() { FEncoder.emplace(FCompleted, std::array<int, MAX_COMPONENTS>{}, FOut); }
  // The decoder's next MCU passed on unchanged.
  void Pass(TIntervalDecoder& decoder) {
    decoder.TranscodeMcu(FTables, FEncoder->Writer());
    FEncoder->Follow(decoder.Predictions());
  }
  // An MCU coded from the band's blocks, or from blocks one after the other.
  void Code(int mcu, TBlockBand& band) { FEncoder->EncodeMcu(mcu, band); }
  void Code(const JCOEF* blocks) { FEncoder->EncodeMcu(blocks); }
  // The interval's data is complete; the marker after it follows.
  void End(const QByteArray& file, const TInterval& interval) {
    FEncoder->Writer().Finish();
    FEncoder.reset();
    FOut.append(file.constData() + interval.End, interval.MarkerEnd - interval.End);
  }
  // The file, the rest after the scan as it was.
  QByteArray Finish(const QByteArray& file, const TInterval& last) {
    FOut.append(file.constData() + last.MarkerEnd, file.size() - last.MarkerEnd);
    return std::move(FOut);
  }

 private:
  TScan FCompleted;
  std::vector<TRecodeTables> FTables;
  QByteArray FOut;
  std::optional<TIntervalEncoder> FEncoder;
};

// Completes the scan coded anew, from the first marked MCU on, where the first walk left it:
// the marked MCUs from the band, the MCU after each of them decoded and coded (its DC
// difference changes), every other code passed on with its value bits as they are.
QByteArray RecodedOutput(TScanRecoding& recoding, const QByteArray& file, const TScan& scan,
                         const std::vector<TInterval>& intervals,
                         const std::vector<TIntervalWork>& work,
                         const std::vector<TDecoded>& decoded, TBlockBand& band,
                         const QRect& marked) {
  int blocksPerMcu = 0;
  for (const TScanComponent& component : scan.Components) blocksPerMcu += component.H * component.V;
  std::vector<JCOEF> blocks(std::size_t(blocksPerMcu) * DCTSIZE2);
  std::size_t i = 0;
  while (work[i].RecodeFirst == work[i].RecodeEnd) ++i;
  for (const std::size_t resumed = i; i < intervals.size(); ++i) {
    const TInterval& interval = intervals[i];
    const TIntervalWork& w = work[i];
    // Intervals the first walk unstuffed whole are not unstuffed again.
    const bool whole = decoded[i].Coded.Whole();
    const TUnstuffed own = whole ? TUnstuffed() : TUnstuffed(file, interval);
    TIntervalDecoder decoder(scan, whole ? decoded[i].Coded : own);
    int mcu = w.First;
    if (i == resumed) {
      decoder.Resume(decoded[i].Starts.front(), decoded[i].Predictions.front());
      mcu = w.RecodeFirst;
    } else {
      recoding.Begin();
    }
    for (; mcu < w.End; ++mcu) {
      if (InRect(scan, mcu, marked)) {
        decoder.DecodeMcu(nullptr);
        recoding.Code(mcu, band);
      } else if (mcu > w.First && InRect(scan, mcu - 1, marked)) {
        decoder.DecodeMcu(blocks.data());
        recoding.Code(blocks.data());
      } else {
        recoding.Pass(decoder);
      }
    }
    recoding.End(file, interval);
  }
  return recoding.Finish(file, intervals.back());
}

// The first walk over an interval: the blocks the band keeps decoded into it, and where the
// turns of the stretch coded anew start. With a recoding, the MCUs before the first marked
// one (all of them in an interval without one) are coded anew on the way.
void FollowInterval(const QByteArray& file, const TScan& scan, const TInterval& interval,
                    const TIntervalWork& w, const QRect& marked, TScanRecoding* recoding,
                    TBlockBand& band, TDecoded& d) {
  if (w.DecodeEnd == w.First && !recoding) return;
  const bool marks = w.RecodeFirst != w.RecodeEnd;
  // The MCUs before the first one the band keeps or the stretch holds are walked over in
  // the file's own bytes; only the data after them is unstuffed.
  const int walked = recoding ? w.First
                              : std::min({FirstInRect(scan, w.First, band.Mcus()), w.DecodeEnd,
                                          marks ? w.RecodeFirst : w.DecodeEnd});
  const TWalked start = WalkStuffed(file, scan, interval, walked - w.First);
  d.Coded = TUnstuffed(file, interval, start.Byte);
  TIntervalDecoder decoder(scan, d.Coded);
  decoder.Resume(std::uint64_t(start.Bit), start.Predictions);
  const int recodedEnd = !recoding ? w.First : marks ? w.RecodeFirst : w.End;
  if (recoding) recoding->Begin();
  for (int mcu = w.First; mcu < recodedEnd; ++mcu) {
    if (InRect(scan, mcu, band.Mcus())) {
      decoder.DecodeMcu(mcu, band);
      recoding->Code(mcu, band);
    } else {
      recoding->Pass(decoder);
    }
  }
  if (recoding && !marks) recoding->End(file, interval);
  d.Turns = TurnsOf(scan, w, marked);
  const auto recordTurn = [&](int mcu) {
    if (d.Starts.size() == d.Turns.size() || d.Turns[d.Starts.size()] != mcu) return;
    d.Starts.push_back(decoder.Position());
    d.Predictions.push_back(decoder.Predictions());
  };
  for (int mcu = std::max(recodedEnd, walked);;) {
    recordTurn(mcu);
    if (mcu >= w.DecodeEnd) break;
    if (InRect(scan, mcu, band.Mcus())) {
      decoder.DecodeMcu(mcu, band);
      ++mcu;
      continue;
    }
    // The MCUs up to the next one the band keeps or the next turn, in one go.
    const int turn = d.Starts.size() < d.Turns.size() ? d.Turns[d.Starts.size()] : w.DecodeEnd;
    const int next = std::min({FirstInRect(scan, mcu, band.Mcus()), w.DecodeEnd, turn});
    decoder.SkipMcus(next - mcu);
    mcu = next;
  }
  // The old padding, copied along with the rest, would make a whole byte of it with the new
  // one where the rest is shifted by fewer bits than it holds. Data that runs out before its
  // last MCU is copied as far as it goes.
  if (marks && w.RecodeEnd < w.End) {
    decoder.SkipMcus(w.End - w.DecodeEnd);
    d.DataEnd = std::min(decoder.Position(), 8 * std::uint64_t(d.Coded.Size));
  }
}

}  // namespace

std::optional<TMarkedScan> MarkByCopyingRows(const QByteArray& file,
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

    // The blocks decoded: the context, and the MCU after each marked run, which is coded
    // anew; it lies in the context but where the mark reaches the last column. The MCUs
    // copied between the marked runs are passed over.
    QRect kept = context;
    if (marked.right() == scan.McuColumns - 1) kept.setLeft(0);
    TBlockBand band(geometry, kept);
    std::vector<TIntervalWork> work;
    for (int i = 0; i < count; ++i) {
      const int first = i * scan.RestartInterval;
      work.push_back(
          WorkOf(scan, first, std::min(first + scan.RestartInterval, scan.Mcus()), marked, kept));
    }
    // Tables that lack codes may lack one the marked blocks need: the data before the first
    // marked MCU is then coded anew while it is followed.
    std::optional<TScanRecoding> recoding;
    if (!HasEveryCode(scan)) recoding.emplace(file, scanStart, header, scan);
    bool beforeMarked = true;
    std::vector<TDecoded> decoded(intervals.size());
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      const bool marks = work[i].RecodeFirst != work[i].RecodeEnd;
      FollowInterval(file, scan, intervals[i], work[i], marked,
                     beforeMarked && recoding ? &*recoding : nullptr, band, decoded[i]);
      beforeMarked = beforeMarked && !marks;
    }
    burn(band, context);

    try {
      return TMarkedScan{
          CopiedOutput(file, scanStart, scan, intervals, work, decoded, band, marked), true};
    } catch (const TMissingCode&) {
      // Complete tables lack no code.
      if (!recoding) throw TCannotCopy{};
      return TMarkedScan{
          TBytePieces(RecodedOutput(*recoding, file, scan, intervals, work, decoded, band, marked)),
          false};
    }
  } catch (const TCannotCopy&) {
    return std::nullopt;
  } catch (const THuffmanDataError&) {
    return std::nullopt;
  }
}
