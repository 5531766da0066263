/*
 * Moves quantised DCT blocks between libjpeg's coefficient arrays and a band covering a rectangle
 * of whole MCUs, and converts such blocks to pixels and back. Both conversions go through a
 * temporary JPEG file in memory that has the photo's colour space, sampling and quantisation
 * tables, so libjpeg itself does the transform and colour work. Decoding writes the band's blocks
 * as that file and reads pixels from it; encoding compresses pixels into it and reads its blocks
 * back into the band. TJpegGeometry must therefore be taken from the photo first, after its header
 * has been read.
 */
#include "jpeg_block_band.h"

#include "jpeg_library.h"

#include <algorithm>
#include <cstring>

namespace {

// Sets up a compress object for samples laid out like the photo's: its colour space, its
// components' sampling and one quantisation table each, copied from the photo.
void DescribeLikePhoto(const TJpegGeometry& geometry, jpeg_compress_struct& info) {
  jpeg_set_defaults(&info);
  // This resets the component count, sampling factors and table numbers to libjpeg's defaults, so
  // it has to come before the loop that sets the photo's own.
  jpeg_set_colorspace(&info, geometry.ColorSpace);
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = FALSE;
  for (std::size_t c = 0; c < geometry.Components.size(); ++c) {
    const TJpegGeometry::Component& component = geometry.Components[c];
    jpeg_component_info& target = info.comp_info[c];
    target.h_samp_factor = component.H;
    target.v_samp_factor = component.V;
    // Each component gets the slot of its own index, even where the photo shares one table between
    // several.
    target.quant_tbl_no = int(c);
    JQUANT_TBL*& table = info.quant_tbl_ptrs[c];
    // jpeg_set_defaults fills only slots 0 and 1, so a third or fourth component finds a null
    // pointer here.
    if (!table) table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&info));
    std::copy(component.Quant.begin(), component.Quant.end(), table->quantval);
    table->sent_table = FALSE;
  }
}

// The band's blocks as a JPEG file of their own: the picture the band covers, coded with
// the photo's layout, which libjpeg then decodes as it would decode the photo.
QByteArray BandAsJpeg(const TJpegGeometry& geometry, const TBlockBand& band, const QRect& mcus) {
  const QRect pixels = geometry.PixelsOf(mcus);
  const int count = int(geometry.Components.size());
  QByteArray file;
  JpegCompressor compressor(file);
  jpeg_compress_struct& info = compressor.Info();
  std::array<jvirt_barray_ptr, MAX_COMPONENTS> arrays{};
  compressor.Run([&] {
    info.image_width = JDIMENSION(pixels.width());
    info.image_height = JDIMENSION(pixels.height());
    info.input_components = count;
    // Only jpeg_set_defaults looks at this, to pick a colour space that is replaced right after;
    // coefficients are written without colour conversion.
    info.in_color_space = count == 1 ? JCS_GRAYSCALE : JCS_RGB;
    DescribeLikePhoto(geometry, info);
    const auto common = reinterpret_cast<j_common_ptr>(&info);
    for (int c = 0; c < count; ++c) {
      const TJpegGeometry::Component& component = geometry.Components[std::size_t(c)];
      // The last argument is the most rows one access may ask for: the copy below takes one, but
      // the writer takes a whole MCU row, which is V block rows.
      arrays[std::size_t(c)] = info.mem->request_virt_barray(
          common, JPOOL_IMAGE, TRUE, JDIMENSION(mcus.width() * component.H),
          JDIMENSION(mcus.height() * component.V), JDIMENSION(component.V));
    }
    // The copy needs accessible arrays, so they are realized here and not left to
    // jpeg_write_coefficients.
    info.mem->realize_virt_arrays(common);
    CopyBlocksFromBand(common, arrays.data(), mcus.topLeft(), mcus, band);
    // This only hands over the arrays; their blocks are coded during jpeg_finish_compress, so both
    // must stay alive until then.
    jpeg_write_coefficients(&info, arrays.data());
    jpeg_finish_compress(&info);
  });
  return file;
}

}  // namespace

TJpegGeometry TJpegGeometry::Of(const jpeg_decompress_struct& info) {
  TJpegGeometry geometry;
  geometry.Width = int(info.image_width);
  geometry.Height = int(info.image_height);
  geometry.ColorSpace = info.jpeg_color_space;
  geometry.MaxH = info.max_h_samp_factor;
  geometry.MaxV = info.max_v_samp_factor;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& source = info.comp_info[c];
    Component component;
    component.H = source.h_samp_factor;
    component.V = source.v_samp_factor;
    // Its blocks are encoded with the table again: one that is not defined before the scan
    // or holds a 0 (no valid file does) would divide by zero there. libjpeg checks the
    // table's number only when it decodes.
    const bool numbered = source.quant_tbl_no >= 0 && source.quant_tbl_no < NUM_QUANT_TBLS;
    const JQUANT_TBL* table = numbered ? info.quant_tbl_ptrs[source.quant_tbl_no] : nullptr;
    if (!table ||
        std::find(table->quantval, table->quantval + DCTSIZE2, 0) != table->quantval + DCTSIZE2)
      throw EInvalidGraphic(
          QStringLiteral("The quantisation table of component %1 is missing or holds a 0")
              .arg(c + 1));
    // libjpeg holds quantval in natural order, not zigzag, when reading and writing alike, so
    // DescribeLikePhoto can copy the values back unchanged.
    std::copy(table->quantval, table->quantval + DCTSIZE2, component.Quant.begin());
    geometry.Components.push_back(component);
  }
  return geometry;
}

// Clipped to the photo, as its last MCUs may reach past the edge: with MCUs 16 wide and a photo
// 100 wide, column 6 spans 96 to 112 but gives only 4 pixels.
QRect TJpegGeometry::PixelsOf(const QRect& mcus) const {
  return QRect(mcus.x() * McuWidth(), mcus.y() * McuHeight(), mcus.width() * McuWidth(),
               mcus.height() * McuHeight()) &
         QRect(0, 0, Width, Height);
}

// Rounds outward to whole MCUs: with MCUs 16 wide, pixels 20 to 49 give left 1 and right (50 + 15)
// / 16 = 4, so columns 1 to 3. Clipping first keeps the coordinates from being negative, where
// division would round the wrong way.
QRect TJpegGeometry::McusOf(const QRect& pixels) const {
  const QRect inside = pixels & QRect(0, 0, Width, Height);
  if (inside.isEmpty()) return QRect();
  const int left = inside.x() / McuWidth(), top = inside.y() / McuHeight();
  const int right = (inside.x() + inside.width() + McuWidth() - 1) / McuWidth();
  const int bottom = (inside.y() + inside.height() + McuHeight() - 1) / McuHeight();
  return QRect(left, top, right - left, bottom - top);
}

TBlockBand::TBlockBand(const TJpegGeometry& geometry, const QRect& mcus) : FMcus(mcus) {
  for (const TJpegGeometry::Component& component : geometry.Components) {
    FSampling.push_back({component.H, component.V});
    // For 10 by 2 MCUs, a component sampled 2x2 takes 20 * 4 = 80 blocks and one sampled 1x1 takes
    // 20.
    FBlocks.emplace_back(std::size_t(mcus.width() * component.H) *
                         std::size_t(mcus.height() * component.V));
  }
}

namespace {

// Hands each component's row of the blocks of the MCUs to copy(in the arrays, in the band,
// bytes).
template <typename Band, typename Copy>
void ForEachBlockRow(j_common_ptr info, jvirt_barray_ptr* arrays, QPoint origin, const QRect& mcus,
                     Band& band, bool toArrays, Copy&& copy) {
  for (int c = 0; c < band.Components(); ++c) {
    const auto [h, v] = band.Sampling(c);
    const std::size_t bytes = sizeof(JBLOCK) * std::size_t(mcus.width() * h);
    // y counts the component's block rows from the top of the photo, while the arrays start at MCU
    // origin. With v = 2, MCU row 5 and origin row 4, y runs over 10 and 11 and reaches array rows
    // 2 and 3. The MCUs must lie inside both the band and the arrays, as nothing here clips them.
    for (int y = mcus.y() * v; y < (mcus.y() + mcus.height()) * v; ++y) {
      JBLOCKARRAY row = info->mem->access_virt_barray(
          info, arrays[c], JDIMENSION(y - origin.y() * v), 1, toArrays ? TRUE : FALSE);
      copy(row[0] + (mcus.x() - origin.x()) * h, band.Row(c, mcus.x() * h, y), bytes);
    }
  }
}

}  // namespace

void CopyBlocksToBand(j_common_ptr info, jvirt_barray_ptr* arrays, QPoint origin, const QRect& mcus,
                      TBlockBand& band) {
  ForEachBlockRow(info, arrays, origin, mcus, band, false,
                  [](const JBLOCK* photo, JBLOCK* inBand, std::size_t bytes) {
                    std::memcpy(inBand, photo, bytes);
                  });
}

void CopyBlocksFromBand(j_common_ptr info, jvirt_barray_ptr* arrays, QPoint origin,
                        const QRect& mcus, const TBlockBand& band) {
  ForEachBlockRow(info, arrays, origin, mcus, band, true,
                  [](JBLOCK* photo, const JBLOCK* inBand, std::size_t bytes) {
                    std::memcpy(photo, inBand, bytes);
                  });
}

// Takes block coordinates of the whole photo. In a band 10 MCUs wide starting at MCU (4, 2), with
// 2x2 sampling, block (9, 5) becomes (1, 1) and index 1 * 20 + 1 = 21.
std::size_t TBlockBand::Index(int component, int blockX, int blockY) const {
  const auto [h, v] = FSampling[std::size_t(component)];
  const int x = blockX - FMcus.x() * h, y = blockY - FMcus.y() * v;
  return std::size_t(y) * std::size_t(FMcus.width() * h) + std::size_t(x);
}

// The image has the size of PixelsOf(mcus). Blocks outside mcus play no part, so where chroma is
// subsampled, pixels along an inner edge can differ slightly from those of the whole photo decoded
// at once.
QImage DecodeBand(const TJpegGeometry& geometry, const TBlockBand& band, const QRect& mcus) {
  const QByteArray file = BandAsJpeg(geometry, band, mcus);
  JpegDecompressor decompressor;
  jpeg_decompress_struct& info = decompressor.Info();
  decompressor.ReadHeader(reinterpret_cast<const unsigned char*>(file.constData()),
                          std::size_t(file.size()));
  QImage pixels(int(info.image_width), int(info.image_height), QImage::Format_RGB32);
  decompressor.Run([&] {
    // Reading the header only guesses the colour space from markers and component ids; the photo's
    // replaces the guess before decoding starts and the converter is chosen.
    info.jpeg_color_space = geometry.ColorSpace;
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.scanLine(int(info.output_scanline));
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
  });
  return pixels;
}

// Replaces all blocks of mcus in the band, including those whose pixels did not change. The pixels
// must have the size of PixelsOf(mcus), so that the file holds the same number of MCUs.
void EncodeIntoBand(const TJpegGeometry& geometry, const QImage& pixels, const QRect& mcus,
                    TBlockBand& band) {
  // Both formats have the byte order of JCS_EXT_BGRX, whose fourth byte is ignored, so alpha has
  // no effect and no copy is needed.
  const QImage source =
      pixels.format() == QImage::Format_RGB32 || pixels.format() == QImage::Format_ARGB32
          ? pixels
          : pixels.convertToFormat(QImage::Format_RGB32);
  QByteArray file;
  {
    JpegCompressor compressor(file);
    jpeg_compress_struct& info = compressor.Info();
    compressor.Run([&] {
      info.image_width = JDIMENSION(source.width());
      info.image_height = JDIMENSION(source.height());
      info.input_components = 4;
      info.in_color_space = JCS_EXT_BGRX;
      DescribeLikePhoto(geometry, info);
      jpeg_start_compress(&info, TRUE);
      while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const though it only reads the samples; constScanLine avoids
        // the deep copy that scanLine could make of a shared image.
        auto row = const_cast<JSAMPROW>(source.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
      }
      jpeg_finish_compress(&info);
    });
  }
  JpegDecompressor decompressor;
  jpeg_decompress_struct& info = decompressor.Info();
  decompressor.ReadHeader(reinterpret_cast<const unsigned char*>(file.constData()),
                          std::size_t(file.size()));
  decompressor.Run([&] {
    // Gives the quantised blocks without an inverse DCT. Their arrays are padded to whole MCUs, so
    // the copy stays inside them even where the pixels end partway through one.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    CopyBlocksToBand(reinterpret_cast<j_common_ptr>(&info), arrays, mcus.topLeft(), mcus, band);
  });
}
