#pragma once
// The bits of a JPEG scan's entropy-coded data: readers over the data with its stuffed zero
// bytes taken out (TBitReader, TBitCursor) and over the data as the file has it
// (TStuffedCursor), and a writer that stuffs a zero after each 0xFF byte it writes
// (TBitWriter). The cursors are plain values, so that a loop keeps them in registers.

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
  // A walk over many MCUs moves on by more bits than an int holds.
  void MoveTo(std::uint64_t position) { FPosition = position; }
  std::uint64_t Position() const { return FPosition; }

 private:
  const std::uint8_t* FData;
  std::uint64_t FPosition = 0;
};

// Damaged data reads on into the zeros after it: a walk stops before running more than 64
// bits past them (the check after each MCU).
constexpr bool PastData(std::uint64_t position, std::uint64_t bytes) {
  return position > 8 * bytes + 64;
}

// The bits of unstuffed data from a position on, for a loop to keep in registers: Bits holds
// Count of them (at least 56 after Refill), the first in the highest bit; Next is the first
// byte none of whose bits were taken in yet. A refill reads 8 bytes at once and takes in the
// whole bytes that fit; the bits of a byte beyond them are taken in again, as the same bits.
struct TBitCursor {
  const std::uint8_t* Data;
  const std::uint8_t* Next;
  std::size_t Size;  // of the data; zero bytes after it
  std::uint64_t Bits = 0;
  int Count = 0;

  TBitCursor(const std::uint8_t* data, std::size_t size, std::uint64_t position)
      : Data(data), Next(data + (position >> 3)), Size(size) {
    Refill();
    Skip(int(position & 7));
  }
  [[gnu::always_inline]] void Refill() {
    std::uint64_t word;
    std::memcpy(&word, Next, sizeof word);
    Bits |= __builtin_bswap64(word) >> Count;
    Next += (63 - Count) >> 3;
    Count |= 56;
  }
  [[gnu::always_inline]] void Skip(int bits) {
    Bits <<= bits;
    Count -= bits;
  }
  std::uint64_t Position() const { return 8 * std::uint64_t(Next - Data) - std::uint64_t(Count); }
  bool PastEnd() const { return PastData(Position(), Size); }
};

// The high bit of each byte of the word (as read from memory) that is 0xFF; the lowest one set
// is exact, those above it may be set for other bytes.
template <typename TWord>
constexpr TWord FFBytes(TWord word) {
  constexpr TWord ones = TWord(~TWord(0)) / 0xFF;  // 0x01 in every byte
  return TWord(~word - ones) & word & TWord(ones << 7);
}

// TBitCursor over coded data as the file has it, [Data, End), each byte after a 0xFF left
// out (the zero stuffed there), and zero bytes after its end. A refill reads 8 bytes at once:
// those before End that hold no 0xFF it takes as they are, others up to the first 0xFF; only
// the last 8 before End go a byte at a time.
struct TStuffedCursor {
  const std::uint8_t* Data;
  const std::uint8_t* Next;
  const std::uint8_t* End;
  std::uint64_t Bits = 0;
  int Count = 0;
  std::uint64_t Dropped = 0;  // bytes left out before Next
  std::uint64_t Zeros = 0;    // zero bytes taken in after End

  TStuffedCursor(const std::uint8_t* data, const std::uint8_t* end)
      : Data(data), Next(data), End(end) {
    Refill();
  }
  [[gnu::always_inline]] void Refill() {
    do {
      std::uint64_t word;
      if (End - Next < qsizetype(sizeof word)) {
        // Through a copy, so that the cursor of a loop never has its address taken and stays
        // in registers.
        *this = RefilledBytes(*this);
        return;
      }
      std::memcpy(&word, Next, sizeof word);
      const std::uint64_t ff = FFBytes<std::uint64_t>(word), bits = __builtin_bswap64(word);
      const int fit = (63 - Count) >> 3;  // whole bytes
      if (!ff) {
        Bits |= bits >> Count;
        Next += fit;
        Count |= 56;
        return;
      }
      const int upToFF = __builtin_ctzll(ff) / 8 + 1, take = std::min(upToFF, fit);
      Bits |= (bits & (~std::uint64_t(0) << (64 - 8 * take))) >> Count;
      Next += take;
      Count += 8 * take;
      if (take == upToFF) ++Next, ++Dropped;
    } while (Count < 56);
  }
  [[gnu::always_inline]] void Skip(int bits) {
    Bits <<= bits;
    Count -= bits;
  }
  std::uint64_t Position() const {
    return 8 * (std::uint64_t(Next - Data) - Dropped + Zeros) - std::uint64_t(Count);
  }
  bool PastEnd() const { return 8 * Zeros > 64 + std::uint64_t(Count); }
  // The file's byte that holds the bit at Position(), End when the data's bits are all
  // taken: bytes are followed from a place before it that begins one, where the byte before
  // is no 0xFF (or the data begins). A walk that ends in the last bytes has zeros after End
  // among its bits, which are not the file's.
  // Null when the bit lies beyond End.
  const std::uint8_t* ByteAtPosition() const {
    const auto pending = std::int64_t(Count) - 8 * std::int64_t(Zeros);  // the data's bits
    if (pending < 0) return nullptr;
    const std::uint8_t* from = Next - std::min<qsizetype>(Next - Data, 2 * sizeof Bits + 1);
    while (from > Data && from[-1] == 0xFF) --from;
    std::uint64_t taken = 0;  // bytes of data from `from` to Next
    for (const std::uint8_t* at = from; at < Next; at += *at == 0xFF ? 2 : 1) ++taken;
    std::uint64_t ahead = taken - std::uint64_t(pending + 7) / 8;  // bytes from `from` on
    const std::uint8_t* at = from;
    for (; ahead > 0; --ahead) at += *at == 0xFF ? 2 : 1;
    return at;
  }

 private:
  [[gnu::noinline]] static TStuffedCursor RefilledBytes(TStuffedCursor c) {
    while (c.Count < 56) {
      std::uint8_t byte = 0;
      if (c.Next < c.End) {
        byte = *c.Next++;
        if (byte == 0xFF && c.Next < c.End) ++c.Next, ++c.Dropped;
      } else {
        ++c.Zeros;
      }
      c.Bits |= std::uint64_t(byte) << (56 - c.Count);
      c.Count += 8;
    }
    return c;
  }
};

// Bits on their way into bytes, a zero stuffed after each 0xFF as coded data has it, written
// four bytes at a time from Buffer's low Count bits. A loop that works on a copy of its own
// keeps it in registers: stores through Data cannot change a local copy.
struct TBitSink {
  char* Data = nullptr;
  qsizetype At = 0;
  std::uint64_t Buffer = 0;
  int Count = 0;

  // At most 27 bits.
  [[gnu::always_inline]] void Put(std::uint32_t bits, int count) {
    Buffer = (Buffer << count) | (bits & ((1u << count) - 1));
    Count += count;
    if (Count >= 32) {
      Count -= 32;
      EmitWord(std::uint32_t(Buffer >> Count));
    }
  }
  void EmitByte(std::uint8_t byte) {
    Data[At++] = char(byte);
    if (byte == 0xFF) Data[At++] = 0;
  }
  void EmitWord(std::uint32_t word) {
    if (FFBytes(word) != 0) {
      for (int shift = 24; shift >= 0; shift -= 8) EmitByte(std::uint8_t(word >> shift));
      return;
    }
    const std::uint32_t big = __builtin_bswap32(word);
    std::memcpy(Data + At, &big, sizeof big);
    At += 4;
  }
  void EmitWholeBytes() {
    for (; Count >= 8; Count -= 8) EmitByte(std::uint8_t(Buffer >> (Count - 8)));
  }
};

// Collects bits into the bytes of a file after what it holds. The file is grown ahead
// (Reserve) and cut to what was written by Finish.
class TBitWriter {
 public:
  explicit TBitWriter(QByteArray& file) : FFile(file) { FSink.At = file.size(); }

  // At most 27 bits.
  void Put(std::uint32_t bits, int count) { FSink.Put(bits, count); }
  // The bits [from, to) of unstuffed data.
  void PutRange(const std::vector<std::uint8_t>& data, std::uint64_t from, std::uint64_t to) {
    if (from >= to) return;
    Reserve(qsizetype(to - from) + 64);
    std::size_t byte = std::size_t(from >> 3);
    const int lead = 8 - int(from & 7);
    if (to - from <= std::uint64_t(lead)) {
      Put(std::uint32_t(data[byte] >> (lead - int(to - from))), int(to - from));
      return;
    }
    Put(data[byte++], lead);
    FSink.EmitWholeBytes();
    const std::size_t whole = std::size_t(to >> 3);
    // With fewer than 8 bits pending, four more bytes make at most 39 in the buffer.
    for (; byte + 4 <= whole; byte += 4) {
      std::uint32_t word;
      std::memcpy(&word, data.data() + byte, sizeof word);
      FSink.Buffer = (FSink.Buffer << 32) | __builtin_bswap32(word);
      FSink.EmitWord(std::uint32_t(FSink.Buffer >> FSink.Count));
    }
    for (; byte < whole; ++byte) Put(data[byte], 8);
    if (to & 7) Put(std::uint32_t(data[whole] >> (8 - (to & 7))), int(to & 7));
  }
  // Room for `bits` more bits with their stuffing; made before they are put.
  void Reserve(qsizetype bits) {
    const qsizetype bytes = 2 * (bits / 8) + 16;
    if (FSink.At + bytes > FFile.size()) FFile.resize(std::max(FFile.size() * 2, FSink.At + bytes));
    FSink.Data = FFile.data();
  }
  // Completes the last byte with 1-bits, as the standard pads, and cuts the file there.
  void Finish() {
    Reserve(8);
    if (FSink.Count % 8) Put(0xFF, 8 - FSink.Count % 8);
    FSink.EmitWholeBytes();
    FFile.resize(FSink.At);
  }

 private:
  QByteArray& FFile;
  TBitSink FSink;
};
