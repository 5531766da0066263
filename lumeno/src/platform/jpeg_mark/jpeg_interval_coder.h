#pragma once
// Decoding and coding the blocks of a restart interval: a decoder that follows the coded data
// (the band's blocks decoded, others passed over) and an encoder that codes blocks with the
// scan's tables from given DC predictions on.

#include "jpeg_block_band.h"
#include "jpeg_block_walk.h"
#include "jpeg_coded_bits.h"
#include "jpeg_intervals.h"
#include "jpeg_scan.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

// The position in a block, in natural (row-major) order, of the n-th coefficient in the
// order the data codes them.
constexpr std::array<std::uint8_t, DCTSIZE2> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A value of `size` bits as the data codes it (JPEG's EXTEND): a leading 0 bit codes a
// negative value, bits - (2^size - 1).
inline int Extended(std::uint32_t bits, int size) {
  if (size == 0) return 0;
  const int negative = int(bits >> (size - 1)) ^ 1;
  return int(bits) - (negative << size) + negative;
}

inline int ReceiveValue(TBitReader& reader, int size) {
  if (size == 0) return 0;
  const auto bits = std::uint32_t(reader.Peek() >> (64 - size));
  reader.Skip(size);
  return Extended(bits, size);
}

// The most bits an MCU codes: each block a DC code and value and 63 AC codes and values.
constexpr qsizetype kMaxMcuBits = D_MAX_BLOCKS_IN_MCU * (16 + 11 + 63 * (16 + 10));

inline int BitLength(int value) {
  const unsigned magnitude = unsigned(value < 0 ? -value : value);
  return magnitude ? 32 - __builtin_clz(magnitude) : 0;
}

inline void PutValue(TBitWriter& writer, int value, int length) {
  if (length) writer.Put(std::uint32_t(value < 0 ? value - 1 : value), length);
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
