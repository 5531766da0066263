/*
 * Checks the memory behind libjpeg's arrays of coefficient blocks: it must come zeroed, belong to
 * one picture at a time, be released on time and report failures as libjpeg errors. RealizedArrays
 * requests the arrays through a compressor's memory manager, Rows reaches into them, and
 * FillWithPlaces and HoldPlaces write and check a pattern that depends on the position. A
 * TCoefficientMemory is not passed to anything: while one exists, pictures are expected to reuse
 * its memory, and without one they get a mapping of their own. The last part sends a real
 * progressive photo through the same memory.
 */
#include "coefficient_memory.h"

#include "jpeg_library.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The memory manager's functions take the common form of the object; libjpeg lays out its structs
// so that they begin with the same fields, mem among them.
j_common_ptr Common(jpeg_compress_struct& info) { return reinterpret_cast<j_common_ptr>(&info); }

// The sizes libjpeg is asked for, in blocks of 64 coefficients. MaxAccess is the largest number of
// rows that one access may reach.
struct ArrayShape {
  JDIMENSION BlocksPerRow = 1;
  JDIMENSION Rows = 1;
  JDIMENSION MaxAccess = 1;
};

// Arrays of these shapes, requested for the picture of an object (every JpegCompressor keeps
// its coefficients in memory of our own) and realized.
std::vector<jvirt_barray_ptr> RealizedArrays(JpegCompressor& object,
                                             const std::vector<ArrayShape>& shapes,
                                             bool preZero = true) {
  std::vector<jvirt_barray_ptr> arrays(shapes.size());
  object.Run([&] {
    const j_common_ptr info = Common(object.Info());
    // The requests come before the one realize call, because libjpeg assigns storage to the arrays
    // there, and access has to wait for it.
    for (std::size_t i = 0; i < shapes.size(); ++i)
      arrays[i] = info->mem->request_virt_barray(info, JPOOL_IMAGE, preZero ? TRUE : FALSE,
                                                 shapes[i].BlocksPerRow, shapes[i].Rows,
                                                 shapes[i].MaxAccess);
    info->mem->realize_virt_arrays(info);
  });
  return arrays;
}

// The range must lie within the array and count within its MaxAccess, or libjpeg raises an error,
// which leaves Run as an exception. TRUE asks for access that may write.
JBLOCKARRAY Rows(JpegCompressor& object, jvirt_barray_ptr array, JDIMENSION start,
                 JDIMENSION count) {
  JBLOCKARRAY rows = nullptr;
  object.Run([&] {
    const j_common_ptr info = Common(object.Info());
    rows = info->mem->access_virt_barray(info, array, start, count, TRUE);
  });
  return rows;
}

// Marks every block of every array with where it is, reaching the rows MaxAccess at a time.
void FillWithPlaces(JpegCompressor& object, const std::vector<jvirt_barray_ptr>& arrays,
                    const std::vector<ArrayShape>& shapes) {
  for (std::size_t a = 0; a < arrays.size(); ++a)
    for (JDIMENSION start = 0; start < shapes[a].Rows; start += shapes[a].MaxAccess) {
      // The last step may be shorter: 13 rows taken 4 at a time go 4, 4, 4, 1.
      const JDIMENSION count = std::min(shapes[a].MaxAccess, shapes[a].Rows - start);
      JBLOCKARRAY rows = Rows(object, arrays[a], start, count);
      // Row 12, block 0, coefficient 5 of the third array gets 3000 + 84 + 0 + 5 = 3089. The
      // values start at 1000, so a filled block can't pass for a zeroed one, and the largest shape
      // used here stays near 15000, within a 16-bit coefficient.
      for (JDIMENSION r = 0; r < count; ++r)
        for (JDIMENSION b = 0; b < shapes[a].BlocksPerRow; ++b)
          for (int k = 0; k < DCTSIZE2; ++k)
            rows[r][b][k] = JCOEF((a + 1) * 1000 + (start + r) * 7 + b * 3 + JDIMENSION(k));
    }
}

// The blocks as FillWithPlaces left them, or zero everywhere.
bool HoldPlaces(JpegCompressor& object, const std::vector<jvirt_barray_ptr>& arrays,
                const std::vector<ArrayShape>& shapes, bool zero) {
  for (std::size_t a = 0; a < arrays.size(); ++a)
    for (JDIMENSION y = 0; y < shapes[a].Rows; ++y) {
      // Reads row by row even where the filling took several rows at once, so both ways of access
      // must lead to the same storage.
      JBLOCKROW row = Rows(object, arrays[a], y, 1)[0];
      for (JDIMENSION b = 0; b < shapes[a].BlocksPerRow; ++b)
        for (int k = 0; k < DCTSIZE2; ++k)
          if (row[b][k] != (zero ? 0 : JCOEF((a + 1) * 1000 + y * 7 + b * 3 + JDIMENSION(k))))
            return false;
    }
  return true;
}

// msync wants the start of a page, so the address is rounded down: 0x1234 becomes 0x1000. It fails
// with ENOMEM for a page that isn't mapped; other errors count as mapped. The address is probed
// without being read.
bool Mapped(const void* address) {
  const auto page = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(4095);
  return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

class CoefficientMemoryShapes : public testing::TestWithParam<std::vector<ArrayShape>> {};

// The arrays are filled together before they are checked, so rows that overlapped would show
// overwritten values. The second picture matters most with kept memory: it follows one that left
// its pattern behind and still has to start from zero.
TEST_P(CoefficientMemoryShapes, HandsOutZeroArraysWhoseRowsAreAllTheirOwn) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept memory" : "a mapping of the picture's own");
    std::optional<TCoefficientMemory> memory;
    // Created outside the picture loop, so that it outlives both compressors and the second can
    // take over what the first gave back.
    if (kept) memory.emplace();
    for (int picture = 0; picture < 2; ++picture) {
      QByteArray output;
      JpegCompressor object(output);
      const std::vector<jvirt_barray_ptr> arrays = RealizedArrays(object, GetParam());
      EXPECT_TRUE(HoldPlaces(object, arrays, GetParam(), true)) << "picture " << picture;
      FillWithPlaces(object, arrays, GetParam());
      EXPECT_TRUE(HoldPlaces(object, arrays, GetParam(), false)) << "picture " << picture;
    }
  }
}

// In the second set, 5 rows by 2 and 13 rows by 4 leave a short last access, and three arrays of
// unlike widths share one picture.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CoefficientMemoryShapes,
    testing::Values(std::vector<ArrayShape>{{1, 1, 1}},
                    std::vector<ArrayShape>{{7, 5, 2}, {3, 9, 3}, {1, 13, 4}},
                    // One component of a 1600 x 1200 photo, two of it subsampled 4:2:0.
                    std::vector<ArrayShape>{{200, 150, 2}, {100, 75, 1}, {100, 75, 1}}));

TEST(CoefficientMemoryTest, KeptMemoryServesOnePictureAfterAnotherAndGrows) {
  TCoefficientMemory memory;
  const std::vector<ArrayShape> shapes = {{40, 30, 1}, {20, 15, 1}};
  // Kept for comparing addresses; it isn't dereferenced after the first compressor is gone.
  const JBLOCK* first = nullptr;
  QByteArray output;
  {
    JpegCompressor object(output);
    const std::vector<jvirt_barray_ptr> arrays = RealizedArrays(object, shapes);
    FillWithPlaces(object, arrays, shapes);
    // The compressor ends with this block, which gives the memory back before the next one asks.
    first = Rows(object, arrays[0], 0, 1)[0];
  }
  {
    JpegCompressor object(output);
    const std::vector<jvirt_barray_ptr> arrays = RealizedArrays(object, shapes);
    // The same address shows that the memory was reused, and the zero check after it that the
    // first picture's pattern was cleared.
    EXPECT_EQ(Rows(object, arrays[0], 0, 1)[0], first);
    EXPECT_TRUE(HoldPlaces(object, arrays, shapes, true));
    // While it is lent out, another picture gets memory of its own.
    JpegCompressor other(output);
    const std::vector<jvirt_barray_ptr> others = RealizedArrays(other, shapes);
    EXPECT_NE(Rows(other, others[0], 0, 1)[0], first);
    FillWithPlaces(other, others, shapes);
    // Filling the second picture's arrays must leave the first one's untouched.
    EXPECT_TRUE(HoldPlaces(object, arrays, shapes, true));
    FillWithPlaces(object, arrays, shapes);
  }
  // 1,200,000 blocks of 128 bytes, about 154 MB, against 1500 blocks before: far more than the
  // kept memory has had to hold so far.
  const std::vector<ArrayShape> larger = {{4000, 300, 1}};
  JpegCompressor object(output);
  const std::vector<jvirt_barray_ptr> arrays = RealizedArrays(object, larger);
  EXPECT_TRUE(HoldPlaces(object, arrays, larger, true));
  FillWithPlaces(object, arrays, larger);
  EXPECT_TRUE(HoldPlaces(object, arrays, larger, false));
}

// No TCoefficientMemory exists here, so the arrays lie in a mapping that belongs to the picture.
TEST(CoefficientMemoryTest, ReleasesThePicturesMappingWithItsPool) {
  QByteArray output;
  JpegCompressor object(output);
  const std::vector<ArrayShape> shapes = {{64, 64, 1}};
  std::vector<jvirt_barray_ptr> arrays = RealizedArrays(object, shapes);
  const JBLOCK* block = Rows(object, arrays[0], 0, 1)[0];
  ASSERT_TRUE(Mapped(block));
  // Aborting frees the image pool but leaves the compressor usable, so the mapping has to go now
  // and not at the object's destruction.
  jpeg_abort(Common(object.Info()));
  EXPECT_FALSE(Mapped(block));
  // The object takes the next picture's arrays as the first's.
  arrays = RealizedArrays(object, shapes);
  EXPECT_TRUE(HoldPlaces(object, arrays, shapes, true));
}

// MemoryLimit goes into libjpeg's max_memory_to_use. Under 0 a small array must still be realized,
// since the last two cases have to get as far as the access.
struct FailureCase {
  const char* Name;
  ArrayShape Shape;
  long MemoryLimit;
  JDIMENSION Start, Count;  // the rows reached
  const char* Message;
};

class CoefficientMemoryFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(CoefficientMemoryFailures, ReportsThroughLibjpegsErrors) {
  const FailureCase& c = GetParam();
  QByteArray output;
  JpegCompressor object(output);
  // Set before the arrays are requested, so that the limit is in place when they are realized.
  object.Info().mem->max_memory_to_use = c.MemoryLimit;
  try {
    const std::vector<jvirt_barray_ptr> arrays = RealizedArrays(object, {c.Shape});
    // Reached by the cases with a bad row range; the two about memory are expected to fail in the
    // call before.
    Rows(object, arrays[0], c.Start, c.Count);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& error) {
    // Compares the beginning alone, so details may follow in the message.
    EXPECT_TRUE(error.Message().startsWith(c.Message)) << error.Message().toStdString();
  }
}

// UINT_MAX squared still fits 64 bits, but not once multiplied by the 128 bytes of a block. The
// second case needs 1,280,000 bytes and may use 640,000. Rows 9 and 10 run past an array of 10; 3
// rows lie inside it but exceed its MaxAccess of 2.
INSTANTIATE_TEST_SUITE_P(
    Failures, CoefficientMemoryFailures,
    testing::Values(
        FailureCase{"more blocks than can be counted",
                    {UINT_MAX, UINT_MAX, 1},
                    0,
                    0,
                    1,
                    "Insufficient memory"},
        FailureCase{"more than the object may use",
                    {100, 100, 1},
                    100 * 100 * 64,
                    0,
                    1,
                    "Insufficient memory"},
        FailureCase{"rows past the end", {10, 10, 2}, 0, 9, 2, "Bogus virtual array access"},
        FailureCase{
            "more rows than asked for", {10, 10, 2}, 0, 0, 3, "Bogus virtual array access"}),
    [](const testing::TestParamInfo<FailureCase>& info) {
      // GoogleTest accepts letters, digits and underscores in these names, so a new case's Name
      // should hold nothing else but spaces.
      std::string name = info.param.Name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// ---- A progressive photo read as coefficients and written sequential, as the marking does ----

constexpr int kWidth = 120, kHeight = 88;

// Written by libjpeg, progressive: its encoder keeps the whole picture's coefficients in
// arrays of its own (not pre-zeroed).
QByteArray ProgressivePhoto() {
  QByteArray file;
  JpegCompressor encoder(file);
  jpeg_compress_struct& info = encoder.Info();
  std::vector<JSAMPLE> row(std::size_t(kWidth) * 3);
  encoder.Run([&] {
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the input colour space set first, and would reset the quality and progression chosen
    // after it. Its default halves the chroma both ways, so 120 x 88 ends in partial 16 x 16 units
    // at the right and bottom.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      const int y = int(info.next_scanline);
      for (int x = 0; x < kWidth; ++x) {
        row[std::size_t(x) * 3] = JSAMPLE((x * 7 + y * 3) % 256);
        row[std::size_t(x) * 3 + 1] = JSAMPLE(((x / 5 + y / 3) % 2) * 200 + 20);
        row[std::size_t(x) * 3 + 2] = JSAMPLE((x * y) % 251);
      }
      JSAMPROW rows[] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
  });
  return file;
}

// The buffer is sized from the constants, three bytes a pixel, so this suits files of that one
// size that decode to RGB.
std::vector<JSAMPLE> Decoded(const QByteArray& file) {
  JpegDecompressor decoder;
  jpeg_decompress_struct& info = decoder.Info();
  decoder.ReadHeader(reinterpret_cast<const unsigned char*>(file.constData()),
                     std::size_t(file.size()));
  std::vector<JSAMPLE> pixels(std::size_t(kWidth) * kHeight * 3);
  decoder.Run([&] {
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW rows[] = {pixels.data() + std::size_t(info.output_scanline) * kWidth * 3};
      jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
  });
  return pixels;
}

// Moves the coefficients over without decoding them to pixels, so nothing is quantized again.
// Copying the critical parameters sets libjpeg's defaults, which hold no progressive scan script,
// and the output becomes sequential.
QByteArray WrittenSequential(const QByteArray& file) {
  JpegDecompressor source;
  jpeg_decompress_struct& in = source.Info();
  source.ReadHeader(reinterpret_cast<const unsigned char*>(file.constData()),
                    std::size_t(file.size()));
  jvirt_barray_ptr* arrays = nullptr;
  source.Run([&] { arrays = jpeg_read_coefficients(&in); });
  QByteArray output;
  JpegCompressor target(output);
  jpeg_compress_struct& out = target.Info();
  target.Run([&] {
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_write_coefficients(&out, arrays);
    // The blocks are read from the source's arrays during this call, so source has to stay alive
    // and unfinished until it returns.
    jpeg_finish_compress(&out);
  });
  return output;
}

TEST(CoefficientMemoryTest, AProgressivePhotoWrittenSequentialKeepsEveryPixel) {
  const QByteArray photo = ProgressivePhoto();
  // Taken before a TCoefficientMemory exists, so the reference doesn't depend on kept memory.
  const std::vector<JSAMPLE> pixels = Decoded(photo);
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept memory" : "a mapping of each picture's own");
    std::optional<TCoefficientMemory> memory;
    if (kept) memory.emplace();
    // The second time round, kept memory holds the first photo's coefficients: a
    // progressive scan adds to the zero it expects.
    for (int round = 0; round < 2; ++round) {
      const QByteArray sequential = WrittenSequential(photo);
      // Differing bytes show that the file was really rewritten, while the equal pixels below show
      // that no coefficient was lost.
      EXPECT_NE(sequential, photo);
      EXPECT_EQ(Decoded(sequential), pixels) << "round " << round;
    }
  }
}

}  // namespace
