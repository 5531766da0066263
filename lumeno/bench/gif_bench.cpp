// GIF writing of a 1920 x 1080 photo-like picture, beside ImageMagick doing the same
// (256 colours, Floyd-Steinberg) in the same run. Prints both times, their ratio, and the
// PSNR of each result against the source, both decoded by our reader.

#include "codec_gif.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int Width = 1920, Height = 1080;

// Smooth value noise in 0..1, several octaves.
class ValueNoise {
 public:
  explicit ValueNoise(quint32 seed) {
    // Each cell advances the generator and keeps its upper 24 bits, which a float holds exactly,
    // so values lie in 0..1 with 1 excluded. The lower bits of such a generator repeat after short
    // periods and are dropped.
    for (float& v : FGrid) v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24);
  }
  float operator()(float x, float y) const {
    float sum = 0, amplitude = 0.5f;
    // Each octave has about twice the frequency and half the weight of the one before. The factor
    // 2.03 keeps the lattices of the octaves from lining up as they would at exactly 2.
    for (int octave = 0; octave < 5; ++octave, x *= 2.03f, y *= 2.03f, amplitude *= 0.5f)
      sum += amplitude * Smooth(x, y);
    // The five weights 0.5, 0.25, 0.125, 0.0625 and 0.03125 add up to 0.96875, so this brings the
    // sum back to about 0..1.
    return sum / 0.97f;
  }

 private:
  // The mask tiles the grid every 256 cells and works for negative indices too: -1 becomes 255.
  float At(int x, int y) const { return FGrid[size_t((y & 255) * 256 + (x & 255))]; }
  float Smooth(float x, float y) const {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    // Smoothstep easing, for example 0.25 becomes 0.15625. Its slope is zero at both ends, so
    // neighbouring cells meet without a visible crease.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float top = At(ix, iy) + (At(ix + 1, iy) - At(ix, iy)) * fx;
    const float bottom = At(ix, iy + 1) + (At(ix + 1, iy + 1) - At(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
  }
  // 65536 floats take 256 KiB inside the object, so the two local instances in PhotoLike put 512
  // KiB on the stack.
  float FGrid[256 * 256];
};

// A sky gradient over a textured landscape, a few shaded round objects with sharp edges,
// and a little sensor noise.
QImage PhotoLike() {
  QImage image(Width, Height, QImage::Format_RGB32);
  // Fixed seeds give the same picture on every run, and two different ones keep the clouds from
  // repeating the pattern of the ground.
  const ValueNoise ground(7), cloud(11);
  quint32 seed = 99;
  for (int y = 0; y < Height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < Width; ++x) {
      const float u = float(x) / Width, v = float(y) / Height;
      const float horizon = 0.45f + 0.08f * std::sin(u * 7.0f);
      float r, g, b;
      if (v < horizon) {
        const float c = cloud(x / 180.0f, y / 90.0f);
        r = 90 + 120 * v + 90 * c, g = 140 + 90 * v + 80 * c, b = 230 - 40 * v + 20 * c;
      } else {
        const float t = ground(x / 60.0f, y / 60.0f);
        r = 60 + 110 * t, g = 80 + 100 * t + 20 * (1 - v), b = 30 + 50 * t;
      }
      for (int disc = 0; disc < 3; ++disc) {
        const float cx = 0.2f + 0.3f * disc, cy = 0.55f + 0.1f * disc,
                    radius = 0.08f + 0.03f * disc;
        // u and v both run 0..1 over unequal lengths, so dx is scaled to units of the height. A
        // tenth of the width is 192 pixels, and 0.1 * 16 / 9 of 1080 is 192 as well, which keeps
        // the discs round.
        const float dx = (u - cx) * 16.0f / 9.0f, dy = v - cy, d = std::sqrt(dx * dx + dy * dy);
        if (d < radius) {
          // Brightness falls from 1 at the centre to 0.3 at the rim, which leaves a hard edge
          // against the background.
          const float shade = 1.0f - d / radius * 0.7f;
          r = 200 * shade + 30 * disc, g = 60 * shade + 50 * disc, b = 90 * shade;
        }
      }
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give 0..7, so the noise runs from -3 to 2.25 in steps of 0.75, the same
      // for all three channels of a pixel.
      const float noise = float(int(seed >> 29) - 4) * 0.75f;
      row[x] = qRgb(std::clamp(int(r + noise), 0, 255), std::clamp(int(g + noise), 0, 255),
                    std::clamp(int(b + noise), 0, 255));
    }
  }
  return image;
}

struct Fixture {
  // Owns the directory that holds all three files, so they last as long as the fixture.
  QTemporaryDir Dir;
  TBitmap Source;
  QString Ppm, OurGif, PeerGif;

  Fixture() {
    Source.SetImage(PhotoLike());
    Ppm = Dir.filePath("photo.ppm");
    OurGif = Dir.filePath("ours.gif");
    PeerGif = Dir.filePath("imagemagick.gif");
    Source.Image().convertToFormat(QImage::Format_RGB888).save(Ppm, "PPM");
  }
};

Fixture& Shared() {
  // Built on the first call. Both benchmarks call this before their loops, so drawing the picture
  // and saving the PPM are never timed.
  static Fixture fixture;
  return fixture;
}

void BM_LumenoGif(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    TGIFImage gif;
    gif.Encode(f.Source);
    gif.SaveToFile(f.OurGif);
  }
}

void BM_ImageMagickGif(benchmark::State& state) {
  Fixture& f = Shared();
  // The command goes through the shell, so the paths are quoted.
  const std::string command = "/usr/bin/convert '" + f.Ppm.toStdString() +
                              "' -dither FloydSteinberg -colors 256 '" + f.PeerGif.toStdString() +
                              "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
}

BENCHMARK(BM_LumenoGif)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Real time is needed here because the work happens in a child process, whose CPU time is not
// counted as this process's own.
BENCHMARK(BM_ImageMagickGif)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double PsnrAgainstSource(const QString& gifFile, const QImage& source) {
  QFile file(gifFile);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  TGIFImage gif;
  gif.LoadFromStream(file);
  // Gives the decoded rows the same 32-bit layout as the source, so both can be read as QRgb.
  const QImage decoded = gif.Image().convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < source.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
    for (int x = 0; x < source.width(); ++x)
      for (int d :
           {qRed(a[x]) - qRed(b[x]), qGreen(a[x]) - qGreen(b[x]), qBlue(a[x]) - qBlue(b[x])})
        sum += d * d;
  }
  // Peak squared over the mean squared error of all three channels. If every channel were off by
  // 5, the mean would be 25 and the result 10 * log10(65025 / 25), about 34.15 dB.
  return 10 * std::log10(255.0 * 255.0 * 3.0 * source.width() * source.height() / sum);
}

// Keeps the mean real time of each benchmark for the closing comparison.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The bare function name is the key, without suffixes such as the minimum time, so main can
    // look it up. The value is the time per iteration in the benchmark's own unit, here
    // milliseconds.
    for (const Run& run : runs) Times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark that was filtered out has no entry, so the lookup yields 0; the ratio below tests
  // for that before dividing.
  const double ours = reporter.Times["BM_LumenoGif"];
  const double peer = reporter.Times["BM_ImageMagickGif"];
  const QImage source = Shared().Source.Image();
  std::printf("GIF 1920x1080: lumeno %.1f ms, ImageMagick %.1f ms, ratio %.2f\n", ours, peer,
              peer > 0 ? ours / peer : 0.0);
  // Reads the GIFs left by the last iteration of each benchmark, so it has to come after the run.
  // A file that cannot be opened counts as 0 dB.
  std::printf("PSNR against the source: lumeno %.2f dB, ImageMagick %.2f dB\n",
              PsnrAgainstSource(Shared().OurGif, source),
              PsnrAgainstSource(Shared().PeerGif, source));
  benchmark::Shutdown();
  return 0;
}
