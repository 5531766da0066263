// Writing a 1920 x 1080 photo-like picture as PNG at zlib level 8, beside ImageMagick
// writing the same pixels with the same settings ("-quality 85": level 8, adaptive
// filtering) in the same run, and beside plain libpng calls in-process.

#include "codec_bench_timing.h"
#include "codec_png.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <png.h>

namespace {

constexpr int PictureWidth = 1920, PictureHeight = 1080;
constexpr double Pixels = double(PictureWidth) * PictureHeight;

// ImageMagick's plasma fractal: soft colour clouds with fine grain, photo-like detail.
struct Fixture {
  QTemporaryDir folder;
  // Initialisers run in order of declaration, so folder has to stay above ppm.
  QString ppm = folder.filePath("photo.ppm");
  QImage pixels;

  Fixture() {
    // The fixed seed makes the fractal repeatable, so runs can be compared. execute waits until
    // the file is written, and only then is it loaded.
    QProcess::execute("convert", {"-seed", "7", "-size",
                                  QStringLiteral("%1x%2").arg(PictureWidth).arg(PictureHeight),
                                  "plasma:fractal", "-depth", "8", ppm});
    pixels = QImage(ppm).convertToFormat(QImage::Format_RGB32);
  }
};

Fixture& Pictures() {
  static Fixture fixture;
  return fixture;
}

void BM_TPNGObjectEncode(benchmark::State& state) {
  TBitmap bitmap;
  // Done before the timed work, which also keeps the first call to Pictures, and the making of the
  // fractal, out of the figures.
  bitmap.SetImage(Pictures().pixels);
  TimeEach(state, __func__, Pixels, [&] {
    TPNGObject png;
    png.Encode(bitmap, 8);
    benchmark::DoNotOptimize(png.Data().constData());
  });
}

void BM_ImageMagickConvert(benchmark::State& state) {
  const QString ppm = Pictures().ppm;
  // PrintSizes later reads the size of this file, so the name must match there. Each iteration
  // overwrites it.
  const QString png = Pictures().folder.filePath("magick.png");
  TimeEach(state, __func__, Pixels, [&] {
    // The time covers starting the process, reading the PPM and writing the PNG to a file, while
    // the two in-process benchmarks go from memory to memory.
    QProcess::execute("convert", {ppm, "-quality", "85", png});
  });
}

// libpng on its own: RGB rows in memory, level 8, libpng's default filters, to memory.
void BM_LibpngFromRgb(benchmark::State& state) {
  // Converted once outside the timing, so only libpng's own work is measured.
  const QImage rgb = Pictures().pixels.convertToFormat(QImage::Format_RGB888);
  TimeEach(state, __func__, Pixels, [&] {
    QByteArray output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over its output in pieces. The lambda captures nothing, as it must to convert
    // to a plain function pointer, and gets the byte array back through the io pointer.
    png_set_write_fn(
        png, &output,
        [](png_structp p, png_bytep bytes, size_t length) {
          static_cast<QByteArray*>(png_get_io_ptr(p))
              ->append(reinterpret_cast<const char*>(bytes), qsizetype(length));
        },
        nullptr);
    // Has to be set before the first row is written, because the compressor starts with the
    // settings then in force.
    png_set_compression_level(png, 8);
    png_set_IHDR(png, info, PictureWidth, PictureHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Without interlacing, one pass from top to bottom writes the picture, and png_write_end
    // expects all the rows to have been written.
    for (int y = 0; y < PictureHeight; ++y)
      png_write_row(png, const_cast<png_bytep>(rgb.constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(output.constData());
  });
}

// Manual time because TimeEach measures each iteration with its own clock.
BENCHMARK(BM_TPNGObjectEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ImageMagickConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibpngFromRgb)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void PrintSizes() {
  TBitmap bitmap;
  bitmap.SetImage(Pictures().pixels);
  TPNGObject png;
  // Encodes once more, untimed, with the benchmark's level 8, since the benchmark keeps none of
  // its results.
  png.Encode(bitmap, 8);
  // A missing file has size 0, so leaving out the ImageMagick benchmark shows as 0.00 MB.
  const qint64 magick = QFile(Pictures().folder.filePath("magick.png")).size();
  std::printf("file sizes: TPNGObject %.2f MB, ImageMagick %.2f MB\n",
              double(png.Data().size()) / 1e6, double(magick) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  std::printf("picture: %d x %d plasma fractal\n", PictureWidth, PictureHeight);
  benchmark::RunSpecifiedBenchmarks();
  // The names must equal those of the benchmark functions, under which TimeEach stored the means.
  PrintRatio("PNG level 8: TPNGObject / ImageMagick", "BM_TPNGObjectEncode",
             "BM_ImageMagickConvert");
  PrintRatio("PNG level 8: TPNGObject / libpng from RGB", "BM_TPNGObjectEncode",
             "BM_LibpngFromRgb");
  // Comes after the run because magick.png is written by the ImageMagick benchmark.
  PrintSizes();
  benchmark::Shutdown();
  return 0;
}
