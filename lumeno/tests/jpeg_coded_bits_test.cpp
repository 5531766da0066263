// The walk over coded data as the file has it: the bits it reads are those of the data with
// its stuffed zero bytes taken out, wherever a stuffed pair lies against its 8-byte reads and
// up to the data's end, and the file byte it tells for a place is the one holding that bit.

#include "jpeg_coded_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Data bytes of no 0xFF, among them those whose neighbours a word-wide 0xFF test can take
// for one (0xFE, 0x80, 0x7F, 0x01, 0x00).
TBytes Data(int size) {
  static const TBytes kTricky = {0xFE, 0x80, 0x7F, 0x01, 0x00, 0xA5};
  TBytes data;
  for (int i = 0; i < size; ++i) data.push_back(kTricky[std::size_t(i) % kTricky.size()]);
  return data;
}

TBytes WithFFAt(TBytes data, std::initializer_list<int> places) {
  for (int place : places) data[std::size_t(place)] = 0xFF;
  return data;
}

// The file's bytes of the data: a zero after each 0xFF.
TBytes Stuffed(const TBytes& data) {
  TBytes file;
  for (std::uint8_t byte : data) {
    file.push_back(byte);
    if (byte == 0xFF) file.push_back(0x00);
  }
  return file;
}

// The data of a file's bytes, the byte after each 0xFF left out (in damaged data that byte
// may be no zero), and for each data byte where it lies in the file.
TBytes Unstuffed(const TBytes& file, std::vector<std::size_t>& places) {
  TBytes data;
  for (std::size_t at = 0; at < file.size(); ++at) {
    places.push_back(at);
    data.push_back(file[at]);
    if (file[at] == 0xFF) ++at;
  }
  return data;
}

// n bits of the data from bit `at` on, in the highest bits; zeros after its end.
std::uint64_t BitsAt(const TBytes& data, std::uint64_t at, int n) {
  std::uint64_t bits = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t bit = at + std::uint64_t(i);
    const std::size_t byte = std::size_t(bit / 8);
    const bool set = byte < data.size() && (data[byte] >> (7 - bit % 8) & 1);
    bits |= std::uint64_t(set) << (63 - i);
  }
  return bits;
}

struct TCodedCase {
  std::string Name;
  TBytes File;
};

std::vector<TCodedCase> Cases() {
  std::vector<TCodedCase> cases = {
      {"no 0xFF", Stuffed(Data(21))},
      {"shorter than a read", Stuffed(WithFFAt(Data(3), {1}))},
      {"one read long", Stuffed(Data(8))},
      {"one read and a byte", Stuffed(WithFFAt(Data(9), {8}))},
      {"0xFF as the last byte", Stuffed(WithFFAt(Data(19), {18}))},
      {"0xFF as the first and the last byte", Stuffed(WithFFAt(Data(12), {0, 11}))},
      {"0xFF in every byte", Stuffed(TBytes(20, 0xFF))},
  };
  // A stuffed pair at every place of the first reads, the zero after it in the next read
  // where the 0xFF ends one; two and three 0xFF bytes in a row.
  for (int at = 0; at < 18; ++at) {
    const std::string place = " at " + std::to_string(at);
    cases.push_back({"0xFF" + place, Stuffed(WithFFAt(Data(26), {at}))});
    cases.push_back({"0xFF 0xFF" + place, Stuffed(WithFFAt(Data(26), {at, at + 1}))});
    cases.push_back({"0xFF 0xFF 0xFF" + place, Stuffed(WithFFAt(Data(26), {at, at + 1, at + 2}))});
    // Damaged: a 0xFF before a fill byte 0xFF, followed by the stuffed zero; the fill byte
    // is the one left out.
    TBytes damaged = Stuffed(Data(30));
    damaged.insert(damaged.begin() + at + 4, {0xFF, 0xFF, 0x00});
    cases.push_back({"damaged 0xFF 0xFF 0x00" + place, damaged});
  }
  return cases;
}

// Bits taken a step at a time (refilled as the walk of the blocks does, when fewer than 27
// are held) are the data's, up to and past its end; the position counts them.
TEST(JpegCodedBitsTest, TheStuffedCursorReadsTheDataWithoutItsStuffedZeros) {
  for (const TCodedCase& c : Cases()) {
    std::vector<std::size_t> places;
    const TBytes data = Unstuffed(c.File, places);
    for (int step : {1, 3, 8, 13, 26}) {
      SCOPED_TRACE(c.Name + ", steps of " + std::to_string(step));
      TStuffedCursor cursor(c.File.data(), c.File.data() + c.File.size());
      const std::uint64_t end = 8 * std::uint64_t(data.size());
      for (std::uint64_t taken = 0; taken < end + 64; taken += std::uint64_t(step)) {
        if (cursor.Count < 27) cursor.Refill();
        ASSERT_EQ(cursor.Position(), taken);
        const std::uint64_t mask = ~std::uint64_t(0) << (64 - step);
        ASSERT_EQ(cursor.Bits & mask, BitsAt(data, taken, step)) << "at bit " << taken;
        cursor.Skip(step);
      }
    }
  }
}

// At every place of the walk the file byte that holds the next bit; the data's end where its
// bits are all taken, and none beyond.
TEST(JpegCodedBitsTest, TheStuffedCursorTellsTheFileByteOfItsPlace) {
  for (const TCodedCase& c : Cases()) {
    std::vector<std::size_t> places;
    const TBytes data = Unstuffed(c.File, places);
    for (int step : {1, 5, 26}) {
      SCOPED_TRACE(c.Name + ", steps of " + std::to_string(step));
      TStuffedCursor cursor(c.File.data(), c.File.data() + c.File.size());
      const std::uint64_t end = 8 * std::uint64_t(data.size());
      for (std::uint64_t taken = 0; taken <= end + 16; taken += std::uint64_t(step)) {
        if (cursor.Count < 27) cursor.Refill();
        const std::uint8_t* byte = cursor.ByteAtPosition();
        if (taken < end)
          ASSERT_EQ(byte, c.File.data() + places[std::size_t(taken / 8)]) << "at bit " << taken;
        else if (taken == end)
          ASSERT_EQ(byte, c.File.data() + c.File.size());
        else
          ASSERT_EQ(byte, nullptr) << "at bit " << taken;
        cursor.Skip(step);
      }
    }
  }
}

}  // namespace
