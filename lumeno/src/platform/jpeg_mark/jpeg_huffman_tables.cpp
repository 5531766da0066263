#include "jpeg_huffman_tables.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The canonical codes of a DHT table (JPEG Annex C), handed to visit(symbol, code, length).
template <typename Visit>
void ForEachCode(const JHUFF_TBL& table, Visit&& visit) {
  std::uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length]; ++i, ++index, ++code) {
      if (index >= 256 || code >= (1u << length)) throw THuffmanDataError{};
      visit(table.huffval[index], code, length, index);
    }
    code <<= 1;
  }
}

// The code of a table that the window's bits (its first `bits` of them, in the highest bits)
// hold whole from bit `at` on; length 0 when they hold none.
TCode CodeWithin(const THuffmanDecoder& table, std::uint64_t window, int at, int bits,
                 int longest) {
  return CodeByLength(window << at, table, 1, std::min(bits - at, longest));
}

}  // namespace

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
    if (length > kLookupBits) return;
    // A value size above 10 is not valid for AC codes: such a code takes the long way.
    const int size = symbol & 15, run = symbol >> 4;
    // The end of block moves past the last coefficient.
    const int advance = size ? run + 1 : run == 15 ? 16 : DCTSIZE2;
    const int spare = kLookupBits - length;
    for (std::uint32_t fill = 0; fill < (1u << spare); ++fill) {
      decoder.Lookup[(code << spare) | fill] = std::uint16_t(length << 8 | symbol);
      if (size <= 10)
        decoder.Skip[(code << spare) | fill] = std::uint16_t(advance << 8 | (length + size));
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

TWalkTable WalkTableOf(const THuffmanDecoder& table, int longest) {
  TWalkTable walk{};
  for (std::uint32_t bits = 0; bits < walk.size(); ++bits) {
    const std::uint64_t window = std::uint64_t(bits) << (64 - kWalkBits);
    int at = 0, need = 0, field = kWalkNone;
    for (;;) {
      const TCode code = CodeWithin(table, window, at, kWalkBits, longest);
      const int size = code.Symbol & 15, run = code.Symbol >> 4;
      if (code.Length == 0 || size > 10) break;
      // A size of 0 ends the block but for a run of 16 zeros.
      if (size == 0 && run != 15) {
        if (need + 1 > DCTSIZE2 - 1) break;
        at += code.Length;
        field = kWalkEndsBlock | (need + 1);
        break;
      }
      const int advance = size ? run + 1 : 16;
      if (need + advance > DCTSIZE2 - 1) break;
      need += advance;
      at += code.Length + size;
      field = need;
      if (at >= kWalkBits) break;
    }
    walk[bits] = std::uint16_t(field == kWalkNone ? kWalkNone << 5 : at | field << 5);
  }
  return walk;
}

bool IsCodable(int symbol, bool ac) {
  if (!ac) return symbol <= 11;
  const int size = symbol & 15;
  return symbol == 0x00 || symbol == 0xF0 || (size >= 1 && size <= 10);
}

JHUFF_TBL ExtendedTable(const JHUFF_TBL& photo, const std::array<bool, 256>& added) {
  std::array<std::vector<std::uint8_t>, 17> byLength;  // the symbols of each code length
  std::array<bool, 256> present{};
  // A symbol given two codes (damaged tables) keeps its first: both decode to it.
  ForEachCode(photo, [&](int symbol, std::uint32_t, int length, int) {
    if (std::exchange(present[std::size_t(symbol)], true)) return;
    byLength[std::size_t(length)].push_back(std::uint8_t(symbol));
  });
  for (int symbol = 0; symbol < 256; ++symbol)
    if (!present[std::size_t(symbol)] && added[std::size_t(symbol)])
      byLength[16].push_back(std::uint8_t(symbol));
  // The code space taken, in codes of 16 bits.
  const auto taken = [&] {
    long total = 1;
    for (int length = 1; length <= 16; ++length)
      total += long(byLength[std::size_t(length)].size()) << (16 - length);
    return total;
  };
  while (taken() > 1L << 16) {
    std::size_t length = 15;
    while (byLength[length].empty()) --length;
    byLength[length + 1].push_back(byLength[length].back());
    byLength[length].pop_back();
  }
  JHUFF_TBL table{};
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    if (byLength[std::size_t(length)].size() > 255) throw THuffmanDataError{};
    table.bits[length] = UINT8(byLength[std::size_t(length)].size());
    for (std::uint8_t symbol : byLength[std::size_t(length)]) table.huffval[index++] = symbol;
  }
  return table;
}
