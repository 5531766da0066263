#pragma once
// Passing over coded blocks without decoding their coefficients: their codes several at a time
// where the walk table has them, the DC predictions kept, the codes longer than the lookup
// recorded where asked; over unstuffed data (TBitCursor) or the file's own bytes
// (TStuffedCursor).

#include "jpeg_coded_bits.h"
#include "jpeg_intervals.h"
#include "jpeg_scan.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

// The longest code with its value bits: 16 and a DC value of 11; for AC codes 16 and 10.
constexpr int kMostCodeBits = 27;
constexpr int kLongestAcBits = 26;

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
                    int count);
