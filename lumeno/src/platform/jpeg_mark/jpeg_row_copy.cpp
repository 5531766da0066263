#include "jpeg_row_copy.h"

#include "jpeg_coded_bits.h"
#include "jpeg_huffman_tables.h"
#include "jpeg_library.h"
#include "jpeg_markers.h"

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

void PutValue(TBitWriter& writer, int value, int length) {
  if (length) writer.Put(std::uint32_t(value < 0 ? value - 1 : value), length);
}

// The longest code with its value bits: 16 and a DC value of 11; for AC codes 16 and 10.
constexpr int kMostCodeBits = 27;
constexpr int kLongestAcBits = 26;

// ---- The scan ----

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
bool HasEveryCode(const TScan& scan) {
  for (const TScanComponent& component : scan.Components)
    for (int symbol = 0; symbol < 256; ++symbol)
      if ((IsCodable(symbol, false) && component.DcEncoder.Length[std::size_t(symbol)] == 0) ||
          (IsCodable(symbol, true) && component.AcEncoder.Length[std::size_t(symbol)] == 0))
        return false;
  return true;
}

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
    component.Order = i;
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
  scan.Lacking = !HasEveryCode(scan);
  // Where codes longer than the lookup are recorded, the walk takes each of them alone.
  const int walked = scan.Lacking ? kLookupBits : 16;
  for (TScanComponent& component : scan.Components) {
    const int table = header.cur_comp_info[component.Order]->ac_tbl_no;
    for (const TScanComponent& other : scan.Components)
      if (&other != &component && other.AcWalk &&
          header.cur_comp_info[other.Order]->ac_tbl_no == table)
        component.AcWalk = other.AcWalk;
    if (!component.AcWalk)
      component.AcWalk =
          std::make_shared<const TWalkTable>(WalkTableOf(component.AcDecoder, walked));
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
    if (IsRestartMarker(bytes[marker])) {
      current.MarkerEnd = marker + 1;
      intervals.push_back(current);
      current = {marker + 1, marker + 1, marker + 1};
      at = marker + 1;
      continue;
    }
    if (bytes[marker] != kJpegEoi) throw TCannotCopy{};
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

// A code longer than kLookupBits met on a walk of tables that lack codes: where it starts in
// the interval's data unstuffed, its symbol and length, and its table (2 x the component's
// order in the scan, + 1 for AC).
struct TLongCode {
  std::uint64_t Position = 0;
  std::uint8_t Symbol = 0, Length = 0, Table = 0;
};

// What a walk does with the codes longer than kLookupBits: nothing, or record them.
struct TNoRecord {
  void operator()(const TScanComponent&, bool, std::uint64_t, const TCode&) const {}
};
struct TRecordLongCodes {
  std::vector<TLongCode>* Codes;
  void operator()(const TScanComponent& component, bool ac, std::uint64_t position,
                  const TCode& code) const {
    Codes->push_back({position, std::uint8_t(code.Symbol), std::uint8_t(code.Length),
                      std::uint8_t(2 * component.Order + int(ac))});
  }
};

// One AC code and its value; false when the block ends with it. Damaged data is followed as
// libjpeg follows it where it can be: a code that runs past the last coefficient ends the
// block; only a value placed past it by a code longer than kLookupBits is refused.
template <typename Cursor, typename Record>
bool SkipAcCode(const TScanComponent& component, int& left, Cursor& cursor, const Record& record) {
  const THuffmanDecoder& table = component.AcDecoder;
  const int entry = table.Skip[cursor.Bits >> (64 - kLookupBits)];
  int advance = entry >> 8, bits = entry & 0xFF;
  if (entry == 0) {
    // Up to 16 bits of code and 15 of value.
    if (cursor.Count < 31) cursor.Refill();
    const TCode code = CodeAt(cursor.Bits, table);
    const int size = code.Symbol & 15, run = code.Symbol >> 4;
    if (size != 0 && run >= left) throw TCannotCopy{};
    if (code.Length > kLookupBits) record(component, true, cursor.Position(), code);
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
template <typename Cursor, typename Record>
[[gnu::always_inline]] inline void SkipBlock(const TScanComponent& component, int& prediction,
                                             Cursor& cursor, const Record& record) {
  if (cursor.Count < kMostCodeBits) cursor.Refill();
  const TCode dc = CodeAt(cursor.Bits, component.DcDecoder);
  if (dc.Symbol > 11) throw TCannotCopy{};
  if (dc.Length > kLookupBits) record(component, false, cursor.Position(), dc);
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
      if (!SkipAcCode(component, left, cursor, record)) return;
      continue;
    }
    cursor.Skip(entry & 31);
    left -= field;
    if (left <= 0) return;
  }
}

// Passes over count MCUs, their DC predictions kept.
template <typename Cursor, typename Record = TNoRecord>
void WalkMcus(const TScan& scan, int count, Cursor& cursor,
              std::array<int, MAX_COMPONENTS>& predictions, const Record& record = {}) {
  for (int i = 0; i < count; ++i) {
    for (const TScanComponent& component : scan.Components)
      for (int b = 0; b < component.H * component.V; ++b)
        SkipBlock(component, predictions[std::size_t(component.Index)], cursor, record);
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
  // Records the codes longer than kLookupBits from here on (TScan::Lacking).
  void RecordLongCodes(std::vector<TLongCode>& codes) { FLongCodes = &codes; }

  // An MCU the band keeps.
  void DecodeMcu(int mcu, TBlockBand& band) {
    ForEachBlock(FScan, mcu, [&](const TScanComponent& component, int x, int y) {
      DecodeBlock(component, band.Block(component.Index, x, y));
    });
    CheckPosition();
  }
  // Passes over the next count MCUs, their DC predictions kept.
  void SkipMcus(int count) {
    // Worked on in copies of their own, which stay in registers.
    TBitCursor cursor(FData, FSize, FReader.Position());
    std::array<int, MAX_COMPONENTS> predictions = FPredictions;
    if (FLongCodes)
      WalkMcus(FScan, count, cursor, predictions, TRecordLongCodes{FLongCodes});
    else
      WalkMcus(FScan, count, cursor, predictions);
    FReader.MoveTo(cursor.Position());
    FPredictions = predictions;
  }
  std::uint64_t Position() const { return FReader.Position(); }
  const std::array<int, MAX_COMPONENTS>& Predictions() const { return FPredictions; }

 private:
  void CheckPosition() const {
    if (PastData(FReader.Position(), FSize)) throw TCannotCopy{};
  }

  // The symbol of the next code.
  int DecodeSymbol(const TScanComponent& component, bool ac) {
    const TCode code = CodeAt(FReader.Peek(), ac ? component.AcDecoder : component.DcDecoder);
    if (FLongCodes && code.Length > kLookupBits)
      TRecordLongCodes{FLongCodes}(component, ac, FReader.Position(), code);
    FReader.Skip(code.Length);
    return code.Symbol;
  }

  // The DC coefficient, from the difference the data codes.
  int DecodeDc(const TScanComponent& component) {
    int& prediction = FPredictions[std::size_t(component.Index)];
    const int dcSize = DecodeSymbol(component, false);
    if (dcSize > 11) throw TCannotCopy{};
    prediction += ReceiveValue(FReader, dcSize);
    return prediction;
  }

  // One AC code at coefficient k, its value stored in the block when there is one; k is
  // then the next coefficient, or -1 after the end of the block.
  void DecodeAc(const TScanComponent& component, int& k, JCOEF* block) {
    const int symbol = DecodeSymbol(component, true);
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
  std::vector<TLongCode>* FLongCodes = nullptr;
};

using TSymbolSet = std::array<bool, 256>;

// The symbols blocks needed that their tables lack, by table (TLongCode::Table).
struct TMissingSymbols {
  std::array<TSymbolSet, 2 * MAX_COMPONENTS> Of{};
  bool Any = false;
};

// Codes blocks with the scan's tables, from given DC predictions on. A symbol a table lacks
// throws TMissingCode, or with `missing` is noted there and left out of the bits.
class TIntervalEncoder {
 public:
  TIntervalEncoder(const TScan& scan, const std::array<int, MAX_COMPONENTS>& predictions,
                   QByteArray& file, TMissingSymbols* missing = nullptr)
      : FScan(scan), FPredictions(predictions), FWriter(file), FMissing(missing) {}

  void EncodeMcu(int mcu, TBlockBand& band) {
    FWriter.Reserve(kMaxMcuBits);
    ForEachBlock(FScan, mcu, [&](const TScanComponent& component, int x, int y) {
      EncodeBlock(component, band.Block(component.Index, x, y));
    });
  }
  // Takes the DC predictions of the MCUs whose coded bits were copied.
  void Follow(const std::array<int, MAX_COMPONENTS>& predictions) { FPredictions = predictions; }
  TBitWriter& Writer() { return FWriter; }

 private:
  void PutSymbol(const TScanComponent& component, bool ac, int symbol) {
    const THuffmanEncoder& table = ac ? component.AcEncoder : component.DcEncoder;
    const int length = table.Length[std::size_t(symbol)];
    if (length) {
      FWriter.Put(table.Code[std::size_t(symbol)], length);
      return;
    }
    if (!FMissing) throw TMissingCode{};
    FMissing->Of[std::size_t(2 * component.Order + int(ac))][std::size_t(symbol)] = true;
    FMissing->Any = true;
  }

  void EncodeBlock(const TScanComponent& component, const JCOEF* block) {
    int& prediction = FPredictions[std::size_t(component.Index)];
    const int difference = block[0] - prediction;
    prediction = block[0];
    const int dcSize = BitLength(difference);
    if (dcSize > 11) throw TCannotCopy{};
    PutSymbol(component, false, dcSize);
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
      for (; run > 15; run -= 16) PutSymbol(component, true, 0xF0);
      const int value = ordered[std::size_t(k)];
      const int size = BitLength(value);
      if (size > 10) throw TCannotCopy{};
      PutSymbol(component, true, run << 4 | size);
      PutValue(FWriter, value, size);
      last = k;
    }
    if (last < DCTSIZE2 - 1) PutSymbol(component, true, 0x00);
  }

  const TScan& FScan;
  std::array<int, MAX_COMPONENTS> FPredictions;
  TBitWriter FWriter;
  TMissingSymbols* FMissing;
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
  // Where the interval's last MCU ends, when the copy goes up to it: after the stretch, and in
  // every interval the walk recorded the long codes of (TScan::Lacking).
  std::uint64_t DataEnd = 0;
  std::vector<TLongCode> LongCodes;  // in the order of their positions
};

// Hands the stretch of an interval to encode(mcu) for each MCU coded anew and to
// copy(turn) for each run of MCUs between its turns that keeps its bits.
template <typename Encode, typename Copy>
void ForEachTurn(const TScan& scan, const TDecoded& d, const QRect& marked, Encode&& encode,
                 Copy&& copy) {
  for (std::size_t turn = 0; turn + 1 < d.Turns.size(); ++turn) {
    if (!Changes(scan, d.Turns[turn], marked)) {
      copy(turn);
      continue;
    }
    for (int mcu = d.Turns[turn]; mcu < d.Turns[turn + 1]; ++mcu) encode(mcu);
  }
}

// The symbols that the MCUs coded anew need and their tables lack.
TMissingSymbols MissingSymbols(const TScan& scan, const std::vector<TIntervalWork>& work,
                               const std::vector<TDecoded>& decoded, TBlockBand& band,
                               const QRect& marked) {
  TMissingSymbols missing;
  QByteArray scratch;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const TDecoded& d = decoded[i];
    if (work[i].RecodeFirst == work[i].RecodeEnd) continue;
    scratch.clear();
    TIntervalEncoder encoder(scan, d.Predictions.front(), scratch, &missing);
    ForEachTurn(
        scan, d, marked, [&](int mcu) { encoder.EncodeMcu(mcu, band); },
        [&](std::size_t turn) { encoder.Follow(d.Predictions[turn + 1]); });
  }
  return missing;
}

// A code of the data that other tables code otherwise: where it lies, its length there, and
// its code and length in the other tables.
struct TChangedCode {
  std::uint64_t Position = 0;
  int OldLength = 0;
  std::uint32_t Code = 0;
  int Length = 0;
};

// The codes recorded in an interval that the scan `to` codes otherwise than `from`.
std::vector<TChangedCode> ChangedCodes(const std::vector<TLongCode>& codes, const TScan& from,
                                       const TScan& to) {
  std::vector<TChangedCode> changed;
  for (const TLongCode& code : codes) {
    const bool ac = code.Table & 1;
    const TScanComponent& old = from.Components[std::size_t(code.Table / 2)];
    const TScanComponent& now = to.Components[std::size_t(code.Table / 2)];
    const THuffmanEncoder& a = ac ? old.AcEncoder : old.DcEncoder;
    const THuffmanEncoder& b = ac ? now.AcEncoder : now.DcEncoder;
    const std::size_t symbol = code.Symbol;
    if (a.Code[symbol] != b.Code[symbol] || a.Length[symbol] != b.Length[symbol])
      changed.push_back({code.Position, code.Length, b.Code[symbol], b.Length[symbol]});
  }
  return changed;
}

// Whether every code that `to` codes otherwise than `from` is longer than kLookupBits, so
// that the walk recorded wherever it lies.
bool ChangesOnlyLongCodes(const TScan& from, const TScan& to) {
  for (std::size_t i = 0; i < from.Components.size(); ++i)
    for (const bool ac : {false, true}) {
      const TScanComponent& old = from.Components[i];
      const TScanComponent& now = to.Components[i];
      const THuffmanEncoder& a = ac ? old.AcEncoder : old.DcEncoder;
      const THuffmanEncoder& b = ac ? now.AcEncoder : now.DcEncoder;
      for (std::size_t symbol = 0; symbol < 256; ++symbol)
        if (a.Length[symbol] && a.Length[symbol] <= kLookupBits &&
            (a.Code[symbol] != b.Code[symbol] || a.Length[symbol] != b.Length[symbol]))
          return false;
    }
  return true;
}

// Copies the bits [from, to) of unstuffed data, the changed codes among them coded anew;
// `next` is the first changed code not yet passed, and those before `from` (in MCUs coded
// anew) are passed over.
void CopyBits(TBitWriter& writer, const TUnstuffed& data, std::uint64_t from, std::uint64_t to,
              const std::vector<TChangedCode>& changed, std::size_t& next) {
  for (; next < changed.size() && changed[next].Position < to; ++next) {
    const TChangedCode& code = changed[next];
    if (code.Position < from) continue;
    writer.PutRange(data.Data, from, code.Position);
    writer.Reserve(32);
    writer.Put(code.Code, code.Length);
    from = code.Position + std::uint64_t(code.OldLength);
  }
  writer.PutRange(data.Data, from, to);
}

// The file with the band's marked blocks coded in, every other bit copied: the bytes that
// stay as they were are passed on as spans of the file. The segments before the scan are
// header's; where the scan's tables are the photo's extended, each code they change is coded
// anew where it lies (fromPhoto: the photo's own scan).
TBytePieces CopiedOutput(const QByteArray& file, const QByteArray& header, const TScan& scan,
                         const TScan& fromPhoto, const std::vector<TInterval>& intervals,
                         const std::vector<TIntervalWork>& work,
                         const std::vector<TDecoded>& decoded, TBlockBand& band,
                         const QRect& marked) {
  TBytePieces out;
  out.Append(header);
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const TInterval& interval = intervals[i];
    const TIntervalWork& w = work[i];
    const TDecoded& d = decoded[i];
    const bool marks = w.RecodeFirst != w.RecodeEnd;
    const std::vector<TChangedCode> changed = &scan == &fromPhoto
                                                  ? std::vector<TChangedCode>()
                                                  : ChangedCodes(d.LongCodes, fromPhoto, scan);
    if (!marks && changed.empty()) {
      out.Append(file, interval.Begin, interval.MarkerEnd - interval.Begin);
      continue;
    }
    // The whole bytes before the first bit that changes as the file has them, then its bits
    // in the byte it starts in.
    const std::uint64_t stretch = marks ? d.Starts.front() : d.DataEnd;
    const std::uint64_t start =
        changed.empty() ? stretch : std::min(stretch, changed.front().Position);
    const qsizetype kept = d.Coded.StuffedLength(start >> 3);
    out.Append(file, interval.Begin, kept);
    QByteArray coded;
    coded.reserve(interval.End - interval.Begin - kept + kMaxMcuBits / 4);
    TIntervalEncoder encoder(
        scan, marks ? d.Predictions.front() : std::array<int, MAX_COMPONENTS>{}, coded);
    TBitWriter& writer = encoder.Writer();
    writer.PutRange(d.Coded.Data, start & ~std::uint64_t(7), start);
    std::size_t next = 0;
    CopyBits(writer, d.Coded, start, stretch, changed, next);
    // In the stretch, the marked MCUs and each one after them are coded anew; the others
    // keep their bits.
    ForEachTurn(
        scan, d, marked, [&](int mcu) { encoder.EncodeMcu(mcu, band); },
        [&](std::size_t turn) {
          CopyBits(writer, d.Coded, d.Starts[turn], d.Starts[turn + 1], changed, next);
          encoder.Follow(d.Predictions[turn + 1]);
        });
    // The rest bit-shifted, up to the end of its last MCU: the padding is written anew.
    if (marks && w.RecodeEnd < w.End)
      CopyBits(writer, d.Coded, d.Starts.back(), d.DataEnd, changed, next);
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

// Symbols to add to the photo's tables, by the table slots of the frame.
struct TSlotSymbols {
  std::array<TSymbolSet, NUM_HUFF_TBLS> Dc{}, Ac{};
};

// The missing symbols of the scan's tables by slot: components that share a slot need the
// symbols of all of them.
TSlotSymbols SlotsOf(const TMissingSymbols& missing, const jpeg_decompress_struct& header) {
  TSlotSymbols bySlot;
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    for (std::size_t symbol = 0; symbol < 256; ++symbol) {
      bySlot.Dc[std::size_t(info.dc_tbl_no)][symbol] |= missing.Of[std::size_t(2 * i)][symbol];
      bySlot.Ac[std::size_t(info.ac_tbl_no)][symbol] |= missing.Of[std::size_t(2 * i + 1)][symbol];
    }
  }
  return bySlot;
}

// The scan coded with the photo's tables extended by the symbols (ExtendedTable). Gives the
// DHT segment that defines them.
QByteArray UseExtendedTables(TScan& scan, const jpeg_decompress_struct& header,
                             const TSlotSymbols& added) {
  QByteArray segment;
  std::array<bool, NUM_HUFF_TBLS> dcDone{}, acDone{};
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    const auto dcSlot = std::size_t(info.dc_tbl_no), acSlot = std::size_t(info.ac_tbl_no);
    const JHUFF_TBL dc = ExtendedTable(*header.dc_huff_tbl_ptrs[dcSlot], added.Dc[dcSlot]);
    const JHUFF_TBL ac = ExtendedTable(*header.ac_huff_tbl_ptrs[acSlot], added.Ac[acSlot]);
    if (!std::exchange(dcDone[dcSlot], true)) AppendTable(segment, 0, info.dc_tbl_no, dc);
    if (!std::exchange(acDone[acSlot], true)) AppendTable(segment, 1, info.ac_tbl_no, ac);
    scan.Components[std::size_t(i)].DcEncoder = EncoderOf(dc);
    scan.Components[std::size_t(i)].AcEncoder = EncoderOf(ac);
  }
  const int length = int(segment.size()) + 2;
  return QByteArray("\xFF\xC4", 2) + char(length >> 8) + char(length & 0xFF) + segment;
}

// The segments before the scan with the DHT segments replaced by tables (before SOS).
QByteArray HeaderWithTables(const QByteArray& file, qsizetype scanStart, const QByteArray& tables) {
  // A segment running past where libjpeg found the scan is not one it read.
  const std::vector<TJpegMarkerSegment> segments = HeaderSegments(file, scanStart);
  if (segments.empty() || segments.back().Marker != kJpegSos) throw TCannotCopy{};
  QByteArray header = file.left(2);
  for (const TJpegMarkerSegment& segment : segments) {
    if (segment.Marker == kJpegSos) header += tables;
    if (segment.Marker != kJpegDht)
      header.append(file.constData() + segment.Begin, segment.End - segment.Begin);
  }
  return header;
}

// The first walk over an interval: the blocks the band keeps decoded into it, where the
// turns of the stretch coded anew start, and where the data ends when the copy needs it.
void FollowInterval(const QByteArray& file, const TScan& scan, const TInterval& interval,
                    const TIntervalWork& w, const QRect& marked, TBlockBand& band, TDecoded& d) {
  if (w.DecodeEnd == w.First && !scan.Lacking) return;
  const bool marks = w.RecodeFirst != w.RecodeEnd;
  // The MCUs before the first one the band keeps or the stretch holds are walked over in
  // the file's own bytes; only the data after them is unstuffed. The long codes are recorded
  // in data unstuffed whole.
  const int walked = scan.Lacking ? w.First
                                  : std::min({FirstInRect(scan, w.First, band.Mcus()), w.DecodeEnd,
                                              marks ? w.RecodeFirst : w.DecodeEnd});
  const TWalked start = WalkStuffed(file, scan, interval, walked - w.First);
  d.Coded = TUnstuffed(file, interval, start.Byte);
  TIntervalDecoder decoder(scan, d.Coded);
  decoder.Resume(std::uint64_t(start.Bit), start.Predictions);
  if (scan.Lacking) decoder.RecordLongCodes(d.LongCodes);
  d.Turns = TurnsOf(scan, w, marked);
  const auto recordTurn = [&](int mcu) {
    if (d.Starts.size() == d.Turns.size() || d.Turns[d.Starts.size()] != mcu) return;
    d.Starts.push_back(decoder.Position());
    d.Predictions.push_back(decoder.Predictions());
  };
  for (int mcu = walked;;) {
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
  if (scan.Lacking || (marks && w.RecodeEnd < w.End)) {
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
    std::vector<TDecoded> decoded(intervals.size());
    for (std::size_t i = 0; i < intervals.size(); ++i)
      FollowInterval(file, scan, intervals[i], work[i], marked, band, decoded[i]);
    burn(band, context);

    const QByteArray photoHeader = file.left(scanStart);
    const TMissingSymbols missing =
        scan.Lacking ? MissingSymbols(scan, work, decoded, band, marked) : TMissingSymbols();
    if (!missing.Any) {
      try {
        return TMarkedScan{
            CopiedOutput(file, photoHeader, scan, scan, intervals, work, decoded, band, marked),
            TScanCoding::Copied};
      } catch (const TMissingCode&) {
        // Complete tables lack no code.
        throw TCannotCopy{};
      }
    }
    // Tables extended by the codes the marked blocks need keep nearly every code as it is.
    TScan extended = scan;
    const QByteArray tables = UseExtendedTables(extended, header, SlotsOf(missing, header));
    // Where the extension changes a code the walk passed over in a lookup (rare: the tables
    // of a photo have many long codes), libjpeg codes every coefficient anew.
    if (!ChangesOnlyLongCodes(scan, extended)) throw TCannotCopy{};
    return TMarkedScan{CopiedOutput(file, HeaderWithTables(file, scanStart, tables), extended, scan,
                                    intervals, work, decoded, band, marked),
                       TScanCoding::ExtendedTables};
  } catch (const TCannotCopy&) {
    return std::nullopt;
  } catch (const THuffmanDataError&) {
    return std::nullopt;
  }
}
