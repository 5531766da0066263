/*
 * Builds small HEIF files in memory, box by box, and checks what HeifPrimaryComposition reports of
 * the primary picture. Integers go into boxes, and boxes into the whole file that HeifFile
 * assembles from a list of items. The tests cover three outcomes: a canvas size with the summed
 * pixels of the inputs, an empty optional where no composed primary picture is found, and
 * EInvalidGraphic where a composition cannot be counted.
 */
#include "heif_composition.h"
#include "types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Emits the lowest bytes of the value, most significant first: 0x4440 in 2 bytes gives 44 40.
// Higher bytes are dropped silently, so the field must be wide enough.
QByteArray BigEndian(std::uint64_t value, int bytes) {
  QByteArray out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.append(char(value >> shift & 0xFF));
  return out;
}
// The length counts its own 4 bytes and the type's 4 besides the body. The type is appended as a C
// string, so it must be exactly four characters.
QByteArray Box(const char* type, const QByteArray& body) {
  return BigEndian(8 + body.size(), 4) + type + body;
}
QByteArray FullBox(const char* type, int version, int flags, const QByteArray& body) {
  return Box(type, BigEndian(version, 1) + BigEndian(flags, 3) + body);
}

// A grid's description: one row and column less, as stored; wide gives 32-bit sides.
QByteArray Grid(std::uint32_t width, std::uint32_t height, bool wide = false) {
  const int side = wide ? 4 : 2;
  return BigEndian(0, 1) + BigEndian(wide ? 1 : 0, 1) + BigEndian(0, 2) + BigEndian(width, side) +
         BigEndian(height, side);
}
// An overlay's description with its fill colour and a zero offset for each layer.
QByteArray Overlay(std::uint32_t width, std::uint32_t height, int layers) {
  // Version and flags, the fill colour, the 16-bit sides, then 4 bytes a layer: 22 bytes for two
  // layers.
  QByteArray data = BigEndian(0, 2) + BigEndian(0, 8) + BigEndian(width, 2) + BigEndian(height, 2);
  for (int i = 0; i < layers; ++i) data += BigEndian(0, 4);
  return data;
}

// One item of the file to build. Its sides and those inside Data are written independently, so a
// grid can declare 5 x 3 in its "ispe" and 26991 x 30316 in its description.
struct TItem {
  std::uint32_t Id;
  const char* Type;
  std::uint32_t Width, Height;        // its "ispe"
  QByteArray Data;                    // its description, kept in the meta box's "idat"
  std::vector<std::uint32_t> Inputs;  // its "dimg" references
};

// A HEIF file's boxes as libheif writes them: the item data of composed items in "idat"
// (item location version 1, construction method 1).
QByteArray HeifFile(std::uint32_t primary, const std::vector<TItem>& items) {
  QByteArray infe, locations, properties, associations, references, idat;
  int located = 0;
  for (const TItem& item : items) {
    infe += FullBox("infe", 2, 0, BigEndian(item.Id, 2) + BigEndian(0, 2) + item.Type);
    // An item without data gets no location entry, which is what the "grid without data" case
    // relies on.
    if (!item.Data.isEmpty()) {
      locations += BigEndian(item.Id, 2) + BigEndian(1, 2) + BigEndian(0, 2) + BigEndian(0, 4) +
                   BigEndian(1, 2) + BigEndian(idat.size(), 4) + BigEndian(item.Data.size(), 4);
      idat += item.Data;
      ++located;
    }
    properties += FullBox("ispe", 0, 0, BigEndian(item.Width, 4) + BigEndian(item.Height, 4));
    // Each "ispe" box takes 20 bytes (8 header, 4 version and flags, 8 sides), so the size so far
    // divided by 20 is the 1-based index of the one just added.
    associations += BigEndian(item.Id, 2) + BigEndian(1, 1) +
                    BigEndian(std::uint64_t(properties.size() / 20), 1);
    if (!item.Inputs.empty()) {
      QByteArray reference = BigEndian(item.Id, 2) + BigEndian(item.Inputs.size(), 2);
      for (const std::uint32_t input : item.Inputs) reference += BigEndian(input, 2);
      references += Box("dimg", reference);
    }
  }
  // The 0x4440 in "iloc" announces the field widths used in the entries above: 4 bytes each for
  // extent offset, length and base offset, none for an extent index. Change them together.
  const QByteArray meta =
      FullBox("pitm", 0, 0, BigEndian(primary, 2)) +
      FullBox("iinf", 0, 0, BigEndian(items.size(), 2) + infe) +
      FullBox("iloc", 1, 0, BigEndian(0x4440, 2) + BigEndian(located, 2) + locations) +
      Box("iprp", Box("ipco", properties) +
                      FullBox("ipma", 0, 0, BigEndian(items.size(), 4) + associations)) +
      FullBox("iref", 0, 0, references) + Box("idat", idat);
  // The explicit 16 keeps the brand's zero bytes, at which a plain C string would end.
  return Box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16)) + FullBox("meta", 0, 0, meta) +
         Box("mdat", QByteArray(16, '\0'));
}

// A repeated reference counts each time, and the primary's own canvas stays out of InputPixels. A
// nested grid adds both its canvas and its inputs: two references to grid 2 give 2 * (16384 +
// 4096) = 40960.
TEST(HeifCompositionTest, CountsTheCanvasAndEveryPictureItIsMadeOf) {
  const struct {
    const char* name;
    QByteArray file;
    THeifComposition want;
  } cases[] = {
      {"a grid of one tile on a canvas far larger",
       HeifFile(2, {{1, "hvc1", 64, 64, {}, {}}, {2, "grid", 5, 3, Grid(26991, 30316), {1}}}),
       {26991, 30316, 64 * 64}},
      {"a grid with 32-bit sides",
       HeifFile(2, {{1, "hvc1", 64, 64, {}, {}}, {2, "grid", 5, 3, Grid(100000, 3, true), {1}}}),
       {100000, 3, 64 * 64}},
      {"one tile named four times",
       HeifFile(2,
                {{1, "hvc1", 64, 64, {}, {}}, {2, "grid", 128, 128, Grid(128, 128), {1, 1, 1, 1}}}),
       {128, 128, 4 * 64 * 64}},
      {"an overlay of two layers",
       HeifFile(3, {{1, "av01", 100, 100, {}, {}},
                    {2, "av01", 200, 200, {}, {}},
                    {3, "iovl", 640, 480, Overlay(640, 480, 2), {1, 2}}}),
       {640, 480, 100 * 100 + 200 * 200}},
      {"a grid whose tile is a grid",
       HeifFile(3, {{1, "hvc1", 64, 64, {}, {}},
                    {2, "grid", 128, 128, Grid(128, 128), {1}},
                    {3, "grid", 128, 128, Grid(128, 128), {2, 2}}}),
       {128, 128, 2 * (128 * 128 + 64 * 64)}},
      {"tiles that declare sides of 2^32 - 1 saturate",
       HeifFile(2, {{1, "hvc1", 0xFFFFFFFF, 0xFFFFFFFF, {}, {}},
                    {2, "grid", 64, 64, Grid(64, 64), {1, 1}}}),
       {64, 64, std::int64_t(1) << 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<THeifComposition> got = HeifPrimaryComposition(c.file);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Width, c.want.Width);
    EXPECT_EQ(got->Height, c.want.Height);
    EXPECT_EQ(got->InputPixels, c.want.InputPixels);
  }
}

// None of these may throw either. The cut at 60 bytes falls inside the meta box, which starts at
// byte 24, right after "ftyp".
TEST(HeifCompositionTest, LeavesPicturesCodedByThemselvesToLibheif) {
  const struct {
    const char* name;
    QByteArray file;
  } cases[] = {
      {"a coded primary picture", HeifFile(1, {{1, "hvc1", 64, 64, {}, {}}})},
      {"no meta box", QByteArray::fromHex("0000001066747970686569630000000000000008") + "mdat"},
      {"nothing", QByteArray()},
      {"a meta box reaching past the file's end",
       HeifFile(2, {{1, "hvc1", 64, 64, {}, {}}, {2, "grid", 64, 64, Grid(64, 64), {1}}}).left(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(HeifPrimaryComposition(c.file).has_value());
  }
}

TEST(HeifCompositionTest, RefusesCompositionsItCannotCount) {
  const struct {
    const char* name;
    QByteArray file;
    const char* reason;
  } cases[] = {
      {"a grid made of itself", HeifFile(2, {{2, "grid", 64, 64, Grid(64, 64), {2}}}), "itself"},
      {"two grids made of each other",
       HeifFile(2,
                {{1, "grid", 64, 64, Grid(64, 64), {2}}, {2, "grid", 64, 64, Grid(64, 64), {1}}}),
       "itself"},
      {"a grid without data",
       HeifFile(2, {{1, "hvc1", 64, 64, {}, {}}, {2, "grid", 64, 64, {}, {1}}}), "no data"},
      {"a description cut short",
       HeifFile(2, {{1, "hvc1", 64, 64, {}, {}}, {2, "grid", 64, 64, Grid(64, 64).left(5), {1}}}),
       "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only EInvalidGraphic is caught, so any other exception fails the test; the message must also
    // name the reason, which tells a cycle from missing or short data.
    try {
      HeifPrimaryComposition(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& error) {
      EXPECT_TRUE(error.Message().contains(QLatin1String(c.reason)))
          << error.Message().toStdString();
    }
  }
}

}  // namespace
