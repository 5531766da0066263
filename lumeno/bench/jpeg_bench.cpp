// Loading and writing a 24-megapixel JPEG, beside libjpeg-turbo's own djpeg and cjpeg on
// the same file and pixels in the same run, and beside plain libjpeg calls in-process.
// Prints the ratios and the decoder's peak memory at the end.
//
//   lumeno_jpeg_bench [benchmark options]
//   lumeno_jpeg_bench --decode-once FILE   (decodes once; used for the memory figure)
//   lumeno_jpeg_bench --read-only FILE     (reads the bytes only; the process's own size)

#include "codec_bench_timing.h"
#include "codec_jpeg.h"
#include "file_io.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int PictureWidth = 6000, PictureHeight = 4000;
constexpr double Pixels = double(PictureWidth) * PictureHeight;

// Soft colour fields, hard-edged blocks and fine grain: about the detail of a photograph,
// so that the entropy coder has a photograph's work to do.
QImage PhotoLikePicture(int width, int height) {
  // The waves depend on x or y alone, so tabulating them takes 10000 steps for the full picture
  // instead of evaluating sines for 24 million pixels.
  std::vector<int> columnWave(static_cast<size_t>(width)), rowWave(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x)
    columnWave[size_t(x)] = int(60 * std::sin(x * 0.0031) + 25 * std::sin(x * 0.047));
  for (int y = 0; y < height; ++y)
    rowWave[size_t(y)] = int(55 * std::cos(y * 0.0027) + 20 * std::sin(y * 0.061));
  QImage image(width, height, QImage::Format_RGB32);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top four bits give 0..15, so the grain runs from -8 to 7.
      const int grain = int(state >> 28) - 8;
      // A checkerboard of 375 x 250 blocks, 16 by 16 of them at full size, each adding 0 or 35.
      // Its hard edges add high frequencies that the waves lack.
      const int block = ((x / 375 + y / 250) & 1) * 35;
      const int base = columnWave[size_t(x)] + rowWave[size_t(y)];
      // Clamping is needed because base can come near 160 either way: 120 + 160 + 35 + 7 would be
      // 322, and qRgb keeps only the low eight bits.
      row[x] = qRgb(std::clamp(120 + base + block + grain, 0, 255),
                    std::clamp(110 + base / 2 - block + grain, 0, 255),
                    std::clamp(100 - base / 2 + block / 2 + grain, 0, 255));
    }
  }
  return image;
}

// The pictures of the run: the pixels, a PPM of them and cjpeg's quality 90 file.
struct Fixture {
  QTemporaryDir folder;
  QImage pixels;
  QString ppm;
  QString jpeg;
  QByteArray jpegBytes;

  // The order matters: cjpeg reads the PPM, and execute waits for it to finish before the JPEG is
  // read back into memory.
  Fixture() {
    pixels = PhotoLikePicture(PictureWidth, PictureHeight);
    ppm = folder.filePath("photo.ppm");
    jpeg = folder.filePath("photo.jpg");
    pixels.save(ppm, "PPM");
    QProcess::execute("cjpeg", {"-quality", "90", "-outfile", jpeg, ppm});
    jpegBytes = ReadFileBytes(jpeg);
  }
};

Fixture& Pictures() {
  static Fixture fixture;
  return fixture;
}

TJPEGImage DecodeJpeg(const QByteArray& bytes) {
  QBuffer stream;
  // The data must be set before the buffer is opened, as QBuffer does not accept setData while
  // open. Decoding from memory keeps disk reads out of the time.
  stream.setData(bytes);
  stream.open(QIODevice::ReadOnly);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  return jpeg;
}

void BM_TJPEGImageDecode(benchmark::State& state) {
  const QByteArray& bytes = Pictures().jpegBytes;
  // __func__ is evaluated outside the lambda, so it is the name of the benchmark function.
  // PrintRatio looks the mean up under that same name, so renaming the function means changing the
  // strings in main too.
  TimeEach(state, __func__, Pixels,
           [&] { benchmark::DoNotOptimize(DecodeJpeg(bytes).Image().constBits()); });
}

void BM_DjpegProcess(benchmark::State& state) {
  const QString jpeg = Pictures().jpeg;
  TimeEach(state, __func__, Pixels, [&] {
    // execute blocks until djpeg exits, so the time includes starting the process and reading the
    // file.
    QProcess::execute("djpeg", {"-outfile", "/dev/null", jpeg});
  });
}

// libjpeg on its own: decode into one reused RGB row, the least any decoder can do.
void BM_LibjpegDecodeToRow(benchmark::State& state) {
  const QByteArray& bytes = Pictures().jpegBytes;
  TimeEach(state, __func__, Pixels, [&] {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before the create call, which may already report through
    // it. The standard one prints the message and exits the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // libjpeg reads straight from this memory without copying it, so bytes has to outlive the
    // decode.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // output_width is valid only after jpeg_start_decompress. Three samples per pixel match the
    // RGB that libjpeg produces by default for a colour JPEG.
    std::vector<JSAMPLE> row(size_t(info.output_width) * 3);
    JSAMPROW rows[] = {row.data()};
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    // Must follow the last row: libjpeg treats finishing with rows still unread as an error.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
  });
}

void BM_TJPEGImageCompress(benchmark::State& state) {
  TBitmap bitmap;
  // Set up outside the timed work, so only the compression itself is measured.
  bitmap.SetImage(Pictures().pixels);
  TimeEach(state, __func__, Pixels, [&] {
    TJPEGImage jpeg;
    jpeg.Compress(bitmap, 90);
    benchmark::DoNotOptimize(jpeg.Data().constData());
  });
}

void BM_CjpegProcess(benchmark::State& state) {
  const QString ppm = Pictures().ppm;
  TimeEach(state, __func__, Pixels, [&] {
    QProcess::execute("cjpeg", {"-quality", "90", "-outfile", "/dev/null", ppm});
  });
}

// libjpeg on its own: RGB rows already in memory to a memory buffer.
void BM_LibjpegCompressFromRgb(benchmark::State& state) {
  // Converted once before timing, so this figure leaves out the step from 32-bit pixels to RGB.
  const QImage rgb = Pictures().pixels.convertToFormat(QImage::Format_RGB888);
  TimeEach(state, __func__, Pixels, [&] {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer with size 0 makes libjpeg allocate the output itself and enlarge it as needed.
    // The memory then belongs to the caller, and destroying the compressor does not release it,
    // hence the free at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also choose a quality of
    // their own, so the 90 has to come after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      // libjpeg only reads the row, but its interface takes non-const pointers. next_scanline
      // advances with each row written and so drives the loop.
      JSAMPROW rows[] = {const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline)))};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(buffer);
  });
}

// Manual time goes with TimeEach, which reports each iteration through SetIterationTime.
BENCHMARK(BM_TJPEGImageDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DjpegProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibjpegDecodeToRow)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TJPEGImageCompress)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CjpegProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibjpegCompressFromRgb)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Peak resident size in KiB of this program run with the arguments, by /usr/bin/time.
long PeakKilobytes(const QString& program, const QStringList& arguments) {
  QProcess time;
  time.start("/usr/bin/time", QStringList{"-f", "%M", program} + arguments);
  time.waitForFinished(-1);
  // time writes its figure to standard error after anything the program itself printed there, so
  // the last line is the one wanted. Without trimming, the final newline would leave an empty last
  // piece.
  const QList<QByteArray> lines = time.readAllStandardError().trimmed().split('\n');
  return lines.isEmpty() ? -1 : lines.last().toLong();
}

void PrintMemory(const QString& self) {
  const QString jpeg = Pictures().jpeg;
  const long readOnly = PeakKilobytes(self, {"--read-only", jpeg});
  const long decoded = PeakKilobytes(self, {"--decode-once", jpeg});
  const long djpeg = PeakKilobytes("djpeg", {"-outfile", "/dev/null", jpeg});
  // In KiB: 6000 * 4000 * 4 / 1024 is 93750, printed as 91.6 MiB.
  const double copy = double(PictureWidth) * PictureHeight * 4 / 1024;
  // Subtracting the read-only run removes the program, its libraries and the file's bytes, which
  // both runs share, and leaves what decoding adds to the peak.
  std::printf(
      "peak memory of one decode: %.1f MiB above the process with the file read "
      "(one 32-bit copy is %.1f MiB); djpeg's whole process: %.1f MiB\n",
      double(decoded - readOnly) / 1024, copy / 1024, double(djpeg) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // These modes serve the child processes started by PrintMemory. They return before the
  // application object and the fixture exist, so neither adds to the measured peak.
  if (argc == 3 &&
      (!std::strcmp(argv[1], "--decode-once") || !std::strcmp(argv[1], "--read-only"))) {
    const QByteArray bytes = ReadFileBytes(QString::fromLocal8Bit(argv[2]));
    if (!std::strcmp(argv[1], "--decode-once")) return DecodeJpeg(bytes).Empty() ? 1 : 0;
    return bytes.isEmpty() ? 1 : 0;
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // The first use of Pictures, so the files are made here, before any benchmark starts.
  std::printf("picture: %d x %d, cjpeg -quality 90 file of %.1f MB\n", PictureWidth, PictureHeight,
              double(Pictures().jpegBytes.size()) / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  // Prints nothing if either benchmark was filtered out.
  PrintRatio("decode: TJPEGImage / djpeg", "BM_TJPEGImageDecode", "BM_DjpegProcess");
  PrintRatio("decode: TJPEGImage / libjpeg to one row", "BM_TJPEGImageDecode",
             "BM_LibjpegDecodeToRow");
  PrintRatio("encode q90: TJPEGImage / cjpeg", "BM_TJPEGImageCompress", "BM_CjpegProcess");
  PrintRatio("encode q90: TJPEGImage / libjpeg from RGB", "BM_TJPEGImageCompress",
             "BM_LibjpegCompressFromRgb");
  // Needs the QCoreApplication above to find the path of this program, which it starts again as a
  // child.
  PrintMemory(QCoreApplication::applicationFilePath());
  benchmark::Shutdown();
  return 0;
}
