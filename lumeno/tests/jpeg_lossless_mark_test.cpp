#include "jpeg_lossless_mark.h"

#include "colour_profile.h"
#include "file_io.h"
#include "jpeg_markers.h"
#include "strict_jpeg.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

// ---- Photos written by libjpeg itself ----

enum class Sampling { S444, S422, S420 };

struct PhotoSpec {
  int Width = 96, Height = 64;
  int Components = 3;
  Sampling Chroma = Sampling::S420;
  bool Progressive = false;
  bool Arithmetic = false;
  int RestartRows = 0;  // restart interval in MCU rows (0: none)
  int RestartMcus = 0;  // restart interval in MCUs (0: none)
  bool OptimisedTables = false;
  int Quality = 90;
  bool Flat = false;    // one grey all over, whose optimised tables hold few codes
  bool Smooth = false;  // a gentle gradient: optimised tables hold only the small values
  bool Noisy = false;   // grain over the lower half: optimised tables then hold most codes
  // Fine grain over a gradient, as a camera's photo has it: optimised tables then fill their
  // code space up to 16 bits but lack the large values of the mark's edges.
  bool Grainy = false;
  int Orientation = 1;  // written in the EXIF segment
  QString Profile;      // an ICC profile file to embed
};

// A colour picture with edges and texture, so that every block has AC coefficients.
QRgb PhotoColour(int x, int y) {
  const int ripple = int(40 * std::sin(x * 0.7) * std::cos(y * 0.45));
  return qRgb(std::clamp(x * 2 + ripple + 40, 0, 255), std::clamp(y * 3 - ripple + 30, 0, 255),
              ((x / 11 + y / 7) % 2) ? 220 : 60);
}

// The colour with grain of up to `amount` levels, different in every channel and pixel.
QRgb WithGrain(QRgb c, int x, int y, int amount) {
  const auto grain = [&](int channel) {
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(channel) * 83492791u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return int(h % unsigned(2 * amount + 1)) - amount;
  };
  return qRgb(std::clamp(qRed(c) + grain(0), 0, 255), std::clamp(qGreen(c) + grain(1), 0, 255),
              std::clamp(qBlue(c) + grain(2), 0, 255));
}

// An EXIF segment of one tag, the orientation, big-endian.
QByteArray Exif(int orientation) {
  return QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) +
         char(orientation) + QByteArray(6, '\0');
}

// Segments a camera or editor leaves before the frame: EXIF, XMP-like, one of another
// program and a comment (and the ICC profile, when the photo has one).
std::vector<std::pair<int, QByteArray>> ExtraSegments(const PhotoSpec& spec) {
  return {
      {JPEG_APP0 + 1, Exif(spec.Orientation)},
      {JPEG_APP0 + 1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)},
      {JPEG_APP0 + 11, QByteArray("other \xff\x00\x7f bytes", 15)},
      {JPEG_COM, QByteArray("a comment \xc3\xa9 kept as it is")},
  };
}

// A compress object writing into memory; Bytes() once it has finished.
struct Compressor {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Compressor() {
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
  }
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
  QByteArray Bytes() const {
    return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
  }
};

QByteArray WritePhoto(const PhotoSpec& spec) {
  Compressor compressor;
  jpeg_compress_struct& info = compressor.info;
  info.image_width = JDIMENSION(spec.Width);
  info.image_height = JDIMENSION(spec.Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  if (spec.Components == 1) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  jpeg_set_quality(&info, spec.Quality, TRUE);
  if (spec.Components == 3) {
    info.comp_info[0].h_samp_factor = spec.Chroma == Sampling::S444 ? 1 : 2;
    info.comp_info[0].v_samp_factor = spec.Chroma == Sampling::S420 ? 2 : 1;
  }
  if (spec.Progressive) jpeg_simple_progression(&info);
  info.arith_code = spec.Arithmetic ? TRUE : FALSE;
  info.optimize_coding = spec.OptimisedTables ? TRUE : FALSE;
  info.restart_in_rows = spec.RestartRows;
  info.restart_interval = JDIMENSION(spec.RestartMcus);
  jpeg_start_compress(&info, TRUE);
  for (const auto& [marker, data] : ExtraSegments(spec))
    jpeg_write_marker(&info, marker, reinterpret_cast<const JOCTET*>(data.constData()),
                      unsigned(data.size()));
  if (!spec.Profile.isEmpty()) {
    const QByteArray profile = ReadFileBytes(spec.Profile);
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.constData()),
                           unsigned(profile.size()));
  }
  std::vector<JSAMPLE> row(std::size_t(spec.Width) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < spec.Width; ++x) {
      const QRgb smooth = qRgb(40 + x / 2, 30 + y, 200 - x / 3);
      const QRgb c = spec.Flat                            ? qRgb(128, 128, 128)
                     : spec.Smooth                        ? smooth
                     : spec.Grainy                        ? WithGrain(smooth, x, y, 12)
                     : spec.Noisy && y >= spec.Height / 2 ? WithGrain(PhotoColour(x, y), x, y, 120)
                                                          : PhotoColour(x, y);
      row[std::size_t(x) * 3] = JSAMPLE(qRed(c));
      row[std::size_t(x) * 3 + 1] = JSAMPLE(qGreen(c));
      row[std::size_t(x) * 3 + 2] = JSAMPLE(qBlue(c));
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return compressor.Bytes();
}

// ---- Reading files back with libjpeg ----

struct Decompressor {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  explicit Decompressor(const QByteArray& bytes) {
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
};

QImage DecodePixels(const QByteArray& bytes, bool fancyUpsampling) {
  Decompressor d(bytes);
  d.info.out_color_space = JCS_EXT_BGRX;
  d.info.do_fancy_upsampling = fancyUpsampling ? TRUE : FALSE;
  jpeg_start_decompress(&d.info);
  QImage image(int(d.info.output_width), int(d.info.output_height), QImage::Format_RGB32);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = image.scanLine(int(d.info.output_scanline));
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return image;
}

// The quantised blocks of every component, without the padding blocks of partial MCUs.
struct Coefficients {
  struct Component {
    int H, V, Columns, Rows;
    std::vector<JCOEF> Blocks;
    const JCOEF* At(int x, int y) const { return &Blocks[std::size_t(y * Columns + x) * DCTSIZE2]; }
  };
  int McuWidth = 8, McuHeight = 8;
  std::vector<Component> Components;
};

Coefficients ReadCoefficients(const QByteArray& bytes) {
  Decompressor d(bytes);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d.info);
  Coefficients result;
  result.McuWidth = 8 * d.info.max_h_samp_factor;
  result.McuHeight = 8 * d.info.max_v_samp_factor;
  for (int c = 0; c < d.info.num_components; ++c) {
    const jpeg_component_info& info = d.info.comp_info[c];
    Coefficients::Component component{info.h_samp_factor,
                                      info.v_samp_factor,
                                      int(info.width_in_blocks),
                                      int(info.height_in_blocks),
                                      {}};
    for (int y = 0; y < component.Rows; ++y) {
      JBLOCKARRAY row = d.info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d.info),
                                                       arrays[c], JDIMENSION(y), 1, FALSE);
      component.Blocks.insert(component.Blocks.end(), row[0][0],
                              row[0][0] + std::size_t(component.Columns) * DCTSIZE2);
    }
    result.Components.push_back(std::move(component));
  }
  jpeg_finish_decompress(&d.info);
  return result;
}

// The picture encoded as the photo is: its colour space, sampling and quantisation tables.
QByteArray EncodeLikePhoto(const QImage& picture, const QByteArray& photo) {
  Decompressor d(photo);
  Compressor compressor;
  jpeg_compress_struct& info = compressor.info;
  jpeg_copy_critical_parameters(&d.info, &info);
  info.in_color_space = JCS_EXT_BGRX;
  info.input_components = 4;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto row = const_cast<JSAMPROW>(picture.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return compressor.Bytes();
}

// The APPn and COM segments before the first scan, marker and length included.
std::vector<QByteArray> MetadataSegments(const QByteArray& file) {
  std::vector<QByteArray> segments;
  for (const TJpegMarkerSegment& segment : HeaderSegments(file, file.size()))
    if ((segment.Marker >= kJpegApp0 && segment.Marker <= kJpegApp15) || segment.Marker == kJpegCom)
      segments.push_back(file.mid(segment.Begin, segment.End - segment.Begin));
  return segments;
}

// ---- The mark and the composition, as the mark window shows it ----

// 44 x 30 pixels: orange and white fields in a grey frame, with a hole of the key colour
// (black) in the middle.
QImage MarkPixels() {
  QImage mark(44, 30, QImage::Format_RGB32);
  for (int y = 0; y < mark.height(); ++y)
    for (int x = 0; x < mark.width(); ++x)
      mark.setPixel(x, y,
                    (x > 15 && x < 28 && y > 9 && y < 20)  ? qRgb(0, 0, 0)
                    : (x < 2 || y < 2 || x > 41 || y > 27) ? qRgb(128, 128, 128)
                    : (x / 6 + y / 5) % 2                  ? qRgb(255, 128, 0)
                                                           : qRgb(255, 255, 255));
  return mark;
}

TLayerRule MarkRule() {
  TLayerRule rule;
  rule.AlphaBlend = true;
  rule.AlphaBlendValue = 180;
  rule.ColorKey = true;
  rule.Key = clBlack;
  return rule;
}

// The mark over the picture by the layered-window rule, written out here on its own: the
// colours of `colours`, where the mark's pixel is not the key colour (black).
QImage Composed(QImage picture, const QImage& mark, const QImage& colours, QPoint origin,
                int alpha) {
  for (int y = 0; y < mark.height(); ++y)
    for (int x = 0; x < mark.width(); ++x) {
      const QPoint at = origin + QPoint(x, y);
      if (!picture.rect().contains(at)) continue;
      if ((mark.pixel(x, y) & 0xFFFFFF) == 0) continue;
      const QRgb m = colours.pixel(x, y);
      const QRgb p = picture.pixel(at);
      auto blend = [&](int mc, int pc) { return (alpha * mc + (255 - alpha) * pc + 127) / 255; };
      picture.setPixel(at, qRgb(blend(qRed(m), qRed(p)), blend(qGreen(m), qGreen(p)),
                                blend(qBlue(m), qBlue(p))));
    }
  return picture;
}

// How EXIF orientation n shows the stored picture.
QTransform Showing(int orientation) {
  switch (orientation) {
    case 2:
      return QTransform::fromScale(-1, 1);
    case 3:
      return QTransform().rotate(180);
    case 4:
      return QTransform::fromScale(1, -1);
    case 5:
      return QTransform(0, 1, 1, 0, 0, 0);
    case 6:
      return QTransform().rotate(90);
    case 7:
      return QTransform(0, -1, -1, 0, 0, 0);
    case 8:
      return QTransform().rotate(270);
    default:
      return QTransform();
  }
}

// ---- The cases ----

struct MarkCase {
  const char* Name;
  PhotoSpec Photo;
  QPoint Origin;  // of the mark in the upright picture
  // The route of a sequential photo whose coded data may be copied.
  TJpegMarkRoute Route = TJpegMarkRoute::CopiedRows;
};

MarkCase Case(const char* name, PhotoSpec photo, QPoint origin,
              TJpegMarkRoute route = TJpegMarkRoute::CopiedRows) {
  return {name, photo, origin, route};
}

const QString kAdobeRgb = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");

PhotoSpec With(void (*change)(PhotoSpec&)) {
  PhotoSpec spec;
  change(spec);
  return spec;
}

const std::vector<MarkCase>& Cases() {
  static const std::vector<MarkCase> cases = {
      Case("baseline 4:2:0", {}, {21, 13}),
      Case("baseline 4:2:2", With([](PhotoSpec& s) { s.Chroma = Sampling::S422; }), {30, 20}),
      Case("baseline 4:4:4", With([](PhotoSpec& s) { s.Chroma = Sampling::S444; }), {8, 16}),
      Case("baseline grey", With([](PhotoSpec& s) { s.Components = 1; }), {19, 27}),
      Case("optimised tables", With([](PhotoSpec& s) {
             s.OptimisedTables = true, s.Noisy = true, s.Width = 400, s.Height = 300;
           }),
           {133, 105}),
      Case("optimised tables lacking the mark's codes",
           With([](PhotoSpec& s) { s.OptimisedTables = true, s.Flat = true; }), {33, 5},
           TJpegMarkRoute::ExtendedTables),
      Case("optimised tables of a gradient lacking the mark's codes", With([](PhotoSpec& s) {
             s.OptimisedTables = true, s.Smooth = true, s.Width = 160, s.Height = 120;
           }),
           {50, 41}, TJpegMarkRoute::ExtendedTables),
      Case("optimised tables of a gradient lacking the mark's codes, restart every 3 MCUs",
           With([](PhotoSpec& s) {
             s.OptimisedTables = true, s.Smooth = true, s.Width = 160, s.Height = 120;
             s.RestartMcus = 3;
           }),
           {60, 50}, TJpegMarkRoute::ExtendedTables),
      // Their extension makes some of their longest codes longer, which the copy codes anew
      // wherever they lie, before, between and after the marked MCUs.
      Case("optimised tables of a grainy photo without room for the mark's codes",
           With([](PhotoSpec& s) {
             s.OptimisedTables = true, s.Grainy = true, s.Width = 400, s.Height = 300;
           }),
           {133, 105}, TJpegMarkRoute::ExtendedTables),
      Case("optimised tables of a grainy photo without room, restart every 7 MCUs",
           With([](PhotoSpec& s) {
             s.OptimisedTables = true, s.Grainy = true, s.Width = 400, s.Height = 300;
             s.RestartMcus = 7;
           }),
           {300, 20}, TJpegMarkRoute::ExtendedTables),
      Case("larger photo, the rest bit-shifted",
           With([](PhotoSpec& s) { s.Width = 400, s.Height = 300, s.Noisy = true; }), {171, 3}),
      Case("progressive 4:2:0", With([](PhotoSpec& s) { s.Progressive = true; }), {21, 13}),
      Case("progressive grey", With([](PhotoSpec& s) { s.Progressive = true, s.Components = 1; }),
           {50, 30}),
      Case("arithmetic", With([](PhotoSpec& s) { s.Arithmetic = true; }), {21, 13}),
      Case("restart every MCU row", With([](PhotoSpec& s) { s.RestartRows = 1; }), {21, 13}),
      Case("restart every 5 MCUs", With([](PhotoSpec& s) { s.RestartMcus = 5; }), {40, 22}),
      // A flat grey photo codes an MCU in 6 bits: the walk before the band ends in the last
      // bytes of an interval, having taken in zeros after them.
      Case("standard tables of a flat grey photo, restart every 5 MCUs", With([](PhotoSpec& s) {
             s.Flat = true, s.Components = 1, s.Width = 160, s.RestartMcus = 5;
           }),
           {62, 20}),
      Case("partial MCUs at the right and bottom",
           With([](PhotoSpec& s) { s.Width = 101, s.Height = 75; }), {70, 52}),
      Case("over the top-left corner", With([](PhotoSpec& s) { s.Chroma = Sampling::S422; }),
           {-9, -6}),
      Case("tall photo, restart rows, edge",
           With([](PhotoSpec& s) { s.Width = 53, s.Height = 130, s.RestartRows = 2; }), {20, 110}),
      Case("orientation 6", With([](PhotoSpec& s) { s.Orientation = 6; }), {10, 40}),
      Case("orientation 8, partial MCUs",
           With([](PhotoSpec& s) { s.Width = 101, s.Height = 75, s.Orientation = 8; }), {40, 80}),
      Case("orientation 3", With([](PhotoSpec& s) { s.Orientation = 3; }), {60, 40}),
      Case("orientation 5", With([](PhotoSpec& s) { s.Orientation = 5; }), {5, 30}),
      Case("Adobe RGB profile", With([](PhotoSpec& s) { s.Profile = kAdobeRgb; }), {21, 13}),
  };
  return cases;
}

// The MCUs of the stored picture that the composition changes.
QRect MarkedMcus(const QImage& before, const QImage& after, int mcuWidth, int mcuHeight) {
  QRect changed;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  return QRect(QPoint(changed.left() / mcuWidth, changed.top() / mcuHeight),
               QPoint(changed.right() / mcuWidth, changed.bottom() / mcuHeight));
}

bool SameBlock(const JCOEF* a, const JCOEF* b) { return std::memcmp(a, b, sizeof(JBLOCK)) == 0; }

struct Outcome {
  QByteArray Input, Output;
  QImage Reference;  // the composed stored picture
  QRect Mcus;        // the marked MCUs
  TJpegMarkResult Result;
};

Outcome MarkPhoto(const MarkCase& c, TRowCopy rowCopy) {
  Outcome o;
  o.Input = WritePhoto(c.Photo);
  const QImage stored = DecodePixels(o.Input, true);
  const QTransform showing = Showing(c.Photo.Orientation);
  const QImage upright = stored.transformed(showing);
  QImage colours = MarkPixels();
  if (!c.Photo.Profile.isEmpty())
    TColourTransform::FromSrgb(ReadFileBytes(c.Photo.Profile), TPixelLayout::Bgra).Convert(colours);
  o.Reference =
      Composed(upright, MarkPixels(), colours, c.Origin, 180).transformed(showing.inverted());
  const Coefficients layout = ReadCoefficients(o.Input);
  o.Mcus = MarkedMcus(stored, o.Reference, layout.McuWidth, layout.McuHeight);
  o.Result = MarkJpegLosslessly(
      o.Input,
      [&](QSize size) {
        EXPECT_EQ(size, upright.size());
        return TScreenLayer{MarkPixels(), c.Origin, MarkRule()};
      },
      rowCopy);
  o.Output = o.Result.Jpeg.Joined();
  if (o.Result.Done()) {
    EXPECT_EQ(StrictJpegProblems(o.Output), "");
  }
  return o;
}

// Every block outside the marked MCUs keeps its coefficients, and every block inside holds
// those of a re-encode of the whole composed picture.
void ExpectKeptOutsideAndReencodedInside(const Outcome& o) {
  const Coefficients before = ReadCoefficients(o.Input);
  const Coefficients after = ReadCoefficients(o.Output);
  const Coefficients reencoded = ReadCoefficients(EncodeLikePhoto(o.Reference, o.Input));
  ASSERT_EQ(before.Components.size(), after.Components.size());
  int differences = 0, marked = 0;
  for (std::size_t i = 0; i < before.Components.size(); ++i) {
    const auto& b = before.Components[i];
    const auto& a = after.Components[i];
    const auto& r = reencoded.Components[i];
    ASSERT_EQ(a.Columns, b.Columns);
    ASSERT_EQ(a.Rows, b.Rows);
    for (int y = 0; y < b.Rows; ++y)
      for (int x = 0; x < b.Columns; ++x) {
        const bool inside = o.Mcus.contains(x / b.H, y / b.V);
        marked += inside;
        differences += !SameBlock(a.At(x, y), inside ? r.At(x, y) : b.At(x, y));
      }
  }
  EXPECT_GT(marked, 0);
  EXPECT_EQ(differences, 0) << "of " << marked << " marked blocks";
}

class JpegLosslessMarkTest : public ::testing::TestWithParam<TRowCopy> {};

TEST_P(JpegLosslessMarkTest, KeepsEveryBlockOutsideTheMarkAndCodesTheMarkedOnesAsAReencode) {
  for (const MarkCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Outcome o = MarkPhoto(c, GetParam());
    ASSERT_TRUE(o.Result.Done()) << o.Result.Refusal.toStdString();
    // Coded data is copied from single baseline Huffman scans.
    const bool sequential = !c.Photo.Progressive && !c.Photo.Arithmetic;
    const TJpegMarkRoute route = GetParam() == TRowCopy::Forbidden || !sequential
                                     ? TJpegMarkRoute::RecodedCoefficients
                                     : c.Route;
    EXPECT_EQ(o.Result.Route, route);
    ExpectKeptOutsideAndReencodedInside(o);
  }
}

// Restart intervals of every length the copy handles differently: one MCU (every interval
// marked is coded anew whole), an MCU row, and odd counts whose intervals start mid-row, so
// that a marked stretch ends inside an interval and the rest of it is copied bit-shifted.
// Each interval of the written file must end with only its padding before its marker.
TEST(JpegLosslessMarkRestartTest, EndsEveryIntervalWithItsPaddingAndMarker) {
  struct Restart {
    const char* Name;
    int Mcus, Rows;
  };
  const Restart restarts[] = {{"every MCU", 1, 0},
                              {"every MCU row", 0, 1},
                              {"every 3 MCUs", 3, 0},
                              {"every 7 MCUs", 7, 0},
                              {"every 13 MCUs", 13, 0}};
  // 11 x 8 MCUs in 4:2:0, 21 x 15 in 4:4:4; the mark is 44 x 30.
  const QPoint places[] = {{-9, -6}, {62, 3}, {60, 45}, {140, 50}, {110, 82}, {0, 95}};
  for (const Restart& restart : restarts)
    for (const bool optimised : {false, true})
      for (const Sampling sampling : {Sampling::S420, Sampling::S444})
        for (const QPoint& place : places) {
          PhotoSpec photo;
          photo.Width = 168, photo.Height = 120, photo.Noisy = true;
          photo.RestartMcus = restart.Mcus, photo.RestartRows = restart.Rows;
          photo.OptimisedTables = optimised, photo.Chroma = sampling;
          SCOPED_TRACE(testing::Message()
                       << "restart " << restart.Name << (optimised ? ", optimised" : ", standard")
                       << (sampling == Sampling::S420 ? " 4:2:0" : " 4:4:4") << " at " << place.x()
                       << "," << place.y());
          ASSERT_EQ(StrictJpegProblems(WritePhoto(photo)), "");
          const Outcome o = MarkPhoto(Case("restarts", photo, place), TRowCopy::Allowed);
          ASSERT_TRUE(o.Result.Done());
          EXPECT_NE(o.Result.Route, TJpegMarkRoute::RecodedCoefficients);
          ExpectKeptOutsideAndReencodedInside(o);
        }
}

// The error of a channel of the composition against the decoded output: per channel for
// colour photos, of the grey level for grey ones.
int ChannelError(const QRgb want, const QRgb got, int channel, bool grey) {
  if (grey) return std::abs(qGray(want) - qGray(got));
  const int shift = 16 - 8 * channel;
  return std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF));
}

// Without chroma upsampling every pixel outside the marked MCUs decodes as before, and every
// pixel inside as a quality-for-quality re-encode of the whole composed picture does; libjpeg's
// smooth upsampling mixes in the neighbouring chroma sample, so there one pixel beyond the
// marked MCUs' border may differ. Against the composition itself, the marked MCUs keep the
// error of such a re-encode: for this mark of hard orange and white edges, at most 14 per
// channel on average (4:2:0 colour; 4:4:4 about 5).
TEST_P(JpegLosslessMarkTest, DecodesAsBeforeOutsideAndAsAReencodeInside) {
  for (const MarkCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Outcome o = MarkPhoto(c, GetParam());
    ASSERT_TRUE(o.Result.Done());
    const Coefficients layout = ReadCoefficients(o.Input);
    const QRect inside(o.Mcus.x() * layout.McuWidth, o.Mcus.y() * layout.McuHeight,
                       o.Mcus.width() * layout.McuWidth, o.Mcus.height() * layout.McuHeight);
    const QRect ring = inside.adjusted(-1, -1, 1, 1);
    const QByteArray reencoded = EncodeLikePhoto(o.Reference, o.Input);
    const QImage plainBefore = DecodePixels(o.Input, false);
    const QImage plainAfter = DecodePixels(o.Output, false);
    const QImage plainReencoded = DecodePixels(reencoded, false);
    const QImage before = DecodePixels(o.Input, true);
    const QImage after = DecodePixels(o.Output, true);
    const QImage smoothReencoded = DecodePixels(reencoded, true);
    const bool grey = c.Photo.Components == 1;
    int plainChanged = 0, smoothChanged = 0, count = 0;
    double total = 0;
    for (int y = 0; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x) {
        const QImage& plainWanted = inside.contains(x, y) ? plainReencoded : plainBefore;
        plainChanged += plainAfter.pixel(x, y) != plainWanted.pixel(x, y);
        if (ring.contains(x, y) && !inside.adjusted(1, 1, -1, -1).contains(x, y)) continue;
        const QImage& smoothWanted = inside.contains(x, y) ? smoothReencoded : before;
        smoothChanged += after.pixel(x, y) != smoothWanted.pixel(x, y);
        if (!inside.contains(x, y)) continue;
        for (int channel = 0; channel < 3; ++channel, ++count)
          total += ChannelError(o.Reference.pixel(x, y), after.pixel(x, y), channel, grey);
      }
    EXPECT_EQ(plainChanged, 0);
    EXPECT_EQ(smoothChanged, 0);
    EXPECT_LE(total / count, 14.0);
  }
}

TEST_P(JpegLosslessMarkTest, CarriesEveryMetadataSegmentOverByteForByte) {
  for (const MarkCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const Outcome o = MarkPhoto(c, GetParam());
    const std::vector<QByteArray> before = MetadataSegments(o.Input);
    // With libjpeg's own JFIF segment and the profile's.
    EXPECT_EQ(before.size(), ExtraSegments(c.Photo).size() + 1 + !c.Photo.Profile.isEmpty());
    EXPECT_EQ(MetadataSegments(o.Output), before);
  }
}

// The canonical code of every symbol of a Huffman table (JPEG Annex C): its length, 0 for
// those it lacks, and its bits.
struct Code {
  int Length = 0;
  unsigned Bits = 0;
  bool operator==(const Code&) const = default;
};

std::vector<Code> CodesOf(const JHUFF_TBL& table) {
  std::vector<Code> codes(256);
  unsigned bits = 0;
  for (int length = 1, index = 0; length <= 16; ++length, bits <<= 1)
    for (int i = 0; i < table.bits[length]; ++i) codes[table.huffval[index++]] = {length, bits++};
  return codes;
}

bool Codable(int symbol, bool ac) {
  const int size = ac ? symbol & 15 : symbol;
  return ac ? symbol == 0 || symbol == 0xF0 || (size >= 1 && size <= 10) : symbol <= 11;
}

// Hands each pair of the photo's and the written file's tables of one class and slot to
// check(photo, written).
template <typename Check>
void ForEachTablePair(const Outcome& o, Check&& check) {
  Decompressor before(o.Input), after(o.Output);
  for (int slot = 0; slot < 2; ++slot)
    for (const bool ac : {false, true}) {
      SCOPED_TRACE(testing::Message() << (ac ? "AC " : "DC ") << slot);
      const auto& photo = ac ? before.info.ac_huff_tbl_ptrs : before.info.dc_huff_tbl_ptrs;
      const auto& written = ac ? after.info.ac_huff_tbl_ptrs : after.info.dc_huff_tbl_ptrs;
      ASSERT_TRUE(photo[slot] && written[slot]);
      check(CodesOf(*photo[slot]), CodesOf(*written[slot]), ac);
    }
}

// Tables that lack the mark's codes are extended by them alone, at 16 bits: every code of 10
// bits or less keeps its bits, so the copied data stays valid but for the few longer codes
// coded anew; where the tables have room (the flat photo's) none of their codes changes. The
// grainy photo's tables have none, so some of their longest codes change.
TEST(JpegLosslessMarkTablesTest, ExtendsThePhotosTablesKeepingTheirShortCodes) {
  for (const MarkCase& c : Cases()) {
    if (c.Route != TJpegMarkRoute::ExtendedTables) continue;
    SCOPED_TRACE(c.Name);
    const Outcome o = MarkPhoto(c, TRowCopy::Allowed);
    ASSERT_EQ(o.Result.Route, TJpegMarkRoute::ExtendedTables);
    int added = 0, changed = 0;
    ForEachTablePair(
        o, [&](const std::vector<Code>& photo, const std::vector<Code>& written, bool ac) {
          for (int symbol = 0; symbol < 256; ++symbol) {
            const Code& own = photo[std::size_t(symbol)];
            const Code& now = written[std::size_t(symbol)];
            if (own.Length == 0) {
              EXPECT_TRUE(now.Length == 0 || (now.Length == 16 && Codable(symbol, ac))) << symbol;
              added += now.Length != 0;
              continue;
            }
            EXPECT_NE(now.Length, 0) << symbol;
            if (own.Length <= 10) {
              EXPECT_EQ(now, own) << symbol;
            }
            changed += now != own;
          }
        });
    EXPECT_GT(added, 0);
    if (c.Photo.Flat) {
      EXPECT_EQ(changed, 0);
    }
    if (c.Photo.Grainy) {
      EXPECT_GT(changed, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RowCopy, JpegLosslessMarkTest,
                         ::testing::Values(TRowCopy::Allowed, TRowCopy::Forbidden),
                         [](const auto& info) {
                           return info.param == TRowCopy::Allowed ? "Allowed" : "Forbidden";
                         });

QByteArray CmykPhoto() {
  Compressor compressor;
  jpeg_compress_struct& info = compressor.info;
  info.image_width = info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(16 * 4, 100);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  return compressor.Bytes();
}

// Start of image and a frame header of the given marker and precision, as far as needed.
QByteArray FrameHeader(int marker, int precision) {
  return QByteArray::fromHex("ffd8ff") + char(marker) + QByteArray::fromHex("000b") +
         char(precision) + QByteArray::fromHex("0010001001011100");
}

TEST(JpegLosslessMarkRefusalTest, NamesWhatCannotBeMarkedWithoutAFullReencode) {
  struct Refused {
    const char* Name;
    QByteArray File;
    const char* Reason;
  };
  for (const Refused& c : {Refused{"12-bit", FrameHeader(0xC1, 12), "12-bit JPEG"},
                           Refused{"lossless", FrameHeader(0xC3, 8), "lossless JPEG"},
                           Refused{"hierarchical", FrameHeader(0xC5, 8), "hierarchical JPEG"},
                           Refused{"CMYK", CmykPhoto(), "CMYK JPEG"}}) {
    SCOPED_TRACE(c.Name);
    const TJpegMarkResult result = MarkJpegLosslessly(c.File, [](QSize) {
      return TScreenLayer{MarkPixels(), {2, 2}, MarkRule()};
    });
    EXPECT_FALSE(result.Done());
    EXPECT_EQ(result.Refusal, QLatin1String(c.Reason));
    EXPECT_EQ(result.Jpeg.Size(), 0);
  }
}

TEST(JpegLosslessMarkRefusalTest, ThrowsForAFileThatIsNoJpeg) {
  const QByteArray photo = WritePhoto({});
  const auto mark = [](QSize) { return TScreenLayer{MarkPixels(), {2, 2}, MarkRule()}; };
  EXPECT_THROW(MarkJpegLosslessly(photo.left(40), mark), EInvalidGraphic);
  EXPECT_THROW(MarkJpegLosslessly(QByteArray("GIF89a"), mark), EInvalidGraphic);
}

// libjpeg reads such a table, but encoding the marked blocks with it would divide by zero.
TEST(JpegLosslessMarkRefusalTest, ThrowsForAQuantisationTableThatHoldsAZero) {
  QByteArray photo = WritePhoto({});
  const qsizetype table = photo.indexOf(QByteArray("\xFF\xDB", 2));
  ASSERT_GT(table, 0);
  photo[table + 5 + 10] = 0;  // past the marker, length and table number
  for (const TRowCopy rowCopy : {TRowCopy::Allowed, TRowCopy::Forbidden})
    EXPECT_THROW(MarkJpegLosslessly(
                     photo,
                     [](QSize) {
                       return TScreenLayer{MarkPixels(), {2, 2}, MarkRule()};
                     },
                     rowCopy),
                 EInvalidGraphic);
}

// The share is of whole MCUs (16 x 16 pixels here, 6 x 4 of them): two pixels astride a
// corner touch four. A share at the limit is still marked by its blocks.
TEST(JpegLosslessMarkRefusalTest, RefusesAMarkThatTouchesMoreThanTheShareOfMcusGiven) {
  const QByteArray photo = WritePhoto({});
  const struct {
    QRect Mark;
    double Limit;
    const char* Refusal;
  } cases[] = {
      {{0, 0, 48, 32}, 0.25, ""},
      {{0, 0, 49, 32}, 0.25, "the mark covers 33 % of the picture's blocks"},
      {{15, 15, 2, 2}, 0.1, "the mark covers 17 % of the picture's blocks"},
      {{16, 16, 2, 2}, 0.1, ""},
      {{0, 0, 96, 64}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Refusal);
    QImage ink(c.Mark.size(), QImage::Format_RGB32);
    ink.fill(qRgb(255, 128, 0));
    const TJpegMarkResult result = MarkJpegLosslessly(
        photo,
        [&](QSize) {
          return TScreenLayer{ink, c.Mark.topLeft(), MarkRule()};
        },
        TRowCopy::Allowed, c.Limit);
    EXPECT_EQ(result.Refusal, QLatin1String(c.Refusal));
    EXPECT_EQ(result.Jpeg.Size() == 0, !result.Done());
  }
}

TEST(JpegLosslessMarkNothingToDoTest, LeavesTheFileAsItIsWhereTheMarkShowsNowhere) {
  const QByteArray photo = WritePhoto({});
  QImage keyedOut(20, 20, QImage::Format_RGB32);
  keyedOut.fill(Qt::black);
  for (const TScreenLayer& mark : {TScreenLayer{MarkPixels(), {96, 10}, MarkRule()},
                                   TScreenLayer{MarkPixels(), {-44, -30}, MarkRule()},
                                   TScreenLayer{keyedOut, {10, 10}, MarkRule()}}) {
    const TJpegMarkResult result = MarkJpegLosslessly(photo, [&](QSize) { return mark; });
    EXPECT_TRUE(result.Done());
    EXPECT_EQ(result.Route, TJpegMarkRoute::Unchanged);
    EXPECT_EQ(result.Jpeg.Joined(), photo);
  }
}

}  // namespace
