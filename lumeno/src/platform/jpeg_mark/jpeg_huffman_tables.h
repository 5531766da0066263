#pragma once
// The Huffman tables of a baseline scan as the copy route of JPEG marking uses them: a table
// for decoding looked up by leading bits, one for passing over several AC codes a lookup, one
// for coding, and a photo's table extended by the codes that marked blocks need (JPEG Annex C
// describes the canonical codes a DHT table stands for).

#include <array>
#include <cstdint>
// jpeglib.h needs FILE.
#include <cstdio>

#include <jpeglib.h>

// A table that is no canonical code, or coded data holding a code no table has.
struct THuffmanDataError {};

constexpr int kLookupBits = 10;

// A table for decoding: codes up to kLookupBits long are looked up by their leading bits,
// longer ones found by length, as the canonical code lays them out. Blocks that are only
// passed over use Skip, looked up by the same bits: the length of an AC code and of the value
// bits after it together, and the coefficients it advances (64 for the end of block), so that a
// value is passed over without being read.
struct THuffmanDecoder {
  std::array<std::uint16_t, 1 << kLookupBits> Lookup{};  // length << 8 | symbol; 0: longer
  std::array<std::uint16_t, 1 << kLookupBits> Skip{};    // advance << 8 | bits; 0: longer
  std::array<std::int32_t, 18> MaxCode{};                // -1: no code of that length
  std::array<std::int32_t, 17> ValueOffset{};
  std::array<std::uint8_t, 256> Values{};
};

// A table for coding: code and length of every symbol, length 0 for a symbol it lacks.
struct THuffmanEncoder {
  std::array<std::uint16_t, 256> Code{};
  std::array<std::uint8_t, 256> Length{};
};

THuffmanDecoder DecoderOf(const JHUFF_TBL& table);
THuffmanEncoder EncoderOf(const JHUFF_TBL& table);

// A code at the start of bits (the first in the highest): its symbol and length.
struct TCode {
  int Symbol = 0;
  int Length = 0;
};

// The code of `shortest` to `longest` bits at the start of bits, found by length as the
// canonical code lays them out; length 0 when there is none.
inline TCode CodeByLength(std::uint64_t bits, const THuffmanDecoder& table, int shortest,
                          int longest) {
  for (int length = shortest; length <= longest; ++length) {
    const auto code = std::int32_t(bits >> (64 - length));
    if (code <= table.MaxCode[std::size_t(length)])
      return {table.Values[std::size_t(code + table.ValueOffset[std::size_t(length)])], length};
  }
  return {};
}

inline TCode CodeAt(std::uint64_t bits, const THuffmanDecoder& table) {
  const int entry = table.Lookup[bits >> (64 - kLookupBits)];
  if (entry) return {entry & 0xFF, entry >> 8};
  const TCode code = CodeByLength(bits, table, kLookupBits + 1, 16);
  if (code.Length == 0) throw THuffmanDataError{};
  return code;
}

constexpr int kWalkBits = 12;

// For passing over a block's AC codes several at a time: looked up by kWalkBits bits, the
// codes those bits hold whole one after the other, the value bits of each passed over (the
// last one's may lie beyond). An entry is Bits | Need << 5 | EndsBlock << 12: the bits of the
// codes and values, the coefficients they move on, counting an end of block as one more
// (valid where that many are left before the block's end), and whether they end with an end
// of block. An entry of Need 64 holds no code: the code is taken one at a time.
using TWalkTable = std::array<std::uint16_t, 1 << kWalkBits>;

constexpr int kWalkNone = 64;
constexpr int kWalkEndsBlock = 128;  // in Need's field

// Codes longer than `longest` bits are left to the one-at-a-time way.
TWalkTable WalkTableOf(const THuffmanDecoder& table, int longest = 16);

// Whether a block can need the symbol: DC sizes 0 to 11; for AC the end of block, a run of
// 16 zeros, and every run of 0 to 15 zeros before a value of 1 to 10 bits.
bool IsCodable(int symbol, bool ac);

// The photo's table with a code for each of the symbols `added` that it lacks: they are added
// at length 16, after the photo's own codes, and where that overfills the code space (the
// all-ones code of the longest length stays reserved), its longest codes below 16 are made
// one bit longer until they fit. Every other code of the photo keeps its bits, so data coded
// with the photo's table needs only the codes that changed coded anew.
JHUFF_TBL ExtendedTable(const JHUFF_TBL& photo, const std::array<bool, 256>& added);
