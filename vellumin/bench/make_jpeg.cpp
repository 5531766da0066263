// Writes a photo-like JPEG (gradients, blocks and noise, so it compresses like a camera picture)
// as benchmark input: vellumin_make_jpeg WIDTH HEIGHT NOISE OUT.jpg
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h after cstdio: it needs the types of stdio.h.
#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT NOISE OUT.jpg\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), noise = std::atoi(argv[3]);
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr || width <= 0 || height <= 0 || noise < 0) {
    std::perror(argv[4]);
    return 1;
  }
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Must follow the input colour space, from which the defaults are derived, and precede the
  // quality, which it would otherwise overwrite.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 92, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // A fixed seed makes equal arguments give equal pixels. It must not be zero, since the xorshift
  // steps below would then return zero forever.
  std::uint32_t state = 2463534242u;
  const auto random = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      // The gradients run from 0 to 199 and the blocks from 0 to 160 in steps of 40. Noise above
      // 56 can push a sum past 255, hence the cap below.
      const int base[3] = {x * 200 / width, y * 200 / height, ((x / 97 + y / 61) % 5) * 40};
      for (int c = 0; c < 3; ++c) {
        const int jitter = noise > 0 ? static_cast<int>(random() % (noise + 1)) : 0;
        const int value = base[c] + jitter;
        row[3 * x + c] = static_cast<unsigned char>(value > 255 ? 255 : value);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // Writes out what is still buffered, so it has to come before fclose.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(out) == 0 ? 0 : 1;
}
