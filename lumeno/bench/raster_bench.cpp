// Quarter turns and halftone resampling of a 6000 x 4000 picture, beside a fresh-buffer
// memcpy of the same bytes and the same work by vips (one thread) and ImageMagick.
// The peers run as whole commands on their own fast formats in /dev/shm (vips' .v,
// ImageMagick's .mpc read and null: written), so their figures include a process start.

#include "bitmapstuff.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int Width = 6000, Height = 4000;
const std::string WorkDir = "/dev/shm/lumeno_raster_bench";

// A photo-like picture: smooth gradients with some fine detail.
const TBitmap& Picture() {
  static const std::unique_ptr<TBitmap> picture = [] {
    std::unique_ptr<TBitmap> bitmap = NewBitmap32Sized(Width, Height, clNone);
    for (int y = 0; y < Height; ++y) {
      auto* row = reinterpret_cast<quint32*>(bitmap->ScanLine(y));
      for (int x = 0; x < Width; ++x)
        row[x] = 0xFF000000u | (((x / 24) & 0xFF) << 16) | (((y / 16) & 0xFF) << 8) |
                 ((x * y + (x ^ y)) & 0xFF);
    }
    return bitmap;
  }();
  return *picture;
}

// The picture in the peers' own formats, written once.
void WritePeerInputs() {
  QDir().mkpath(QString::fromStdString(WorkDir));
  const std::string ppm = WorkDir + "/in.ppm";
  Picture().Image().convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(ppm), "PPM");
  const std::string commands[] = {
      "vips copy " + ppm + " " + WorkDir + "/in.v",
      "/usr/bin/convert " + ppm + " " + WorkDir + "/in.mpc",
  };
  for (const std::string& command : commands)
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void RunCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
}

void BM_MemcpyFreshBuffer(benchmark::State& state) {
  const std::size_t bytes = std::size_t(Width) * Height * 4;
  const uchar* source = Picture().Image().constBits();
  for (auto _ : state) {
    std::unique_ptr<uchar[]> target(new uchar[bytes]);
    std::memcpy(target.get(), source, bytes);
    benchmark::DoNotOptimize(target.get());
  }
}

void BM_RotateLeft(benchmark::State& state) {
  for (auto _ : state) {
    TBitmap bitmap(Picture());  // shares the pixels: the turn writes a fresh target
    RotateBitmapLeft(bitmap);
    benchmark::DoNotOptimize(bitmap.Image().constBits());
  }
}

void BM_RotateRight(benchmark::State& state) {
  for (auto _ : state) {
    TBitmap bitmap(Picture());
    RotateBitmapRight(bitmap);
    benchmark::DoNotOptimize(bitmap.Image().constBits());
  }
}

void BM_VipsRot(benchmark::State& state) {
  RunCommand(state, "vips rot " + WorkDir + "/in.v " + WorkDir + "/rot.v d270");
}

void BM_Halftone(benchmark::State& state) {
  for (auto _ : state) {
    TBitmap bitmap(Picture());
    StretchBitmapHalftone(int(state.range(0)), int(state.range(1)), &bitmap);
    benchmark::DoNotOptimize(bitmap.Image().constBits());
  }
}

void BM_VipsReduce(benchmark::State& state) {
  const double x = double(Width) / state.range(0), y = double(Height) / state.range(1);
  RunCommand(state, "vips reduce " + WorkDir + "/in.v " + WorkDir + "/reduce.v " +
                        std::to_string(x) + " " + std::to_string(y));
}

void BM_VipsShrink(benchmark::State& state) {
  const double x = double(Width) / state.range(0), y = double(Height) / state.range(1);
  RunCommand(state, "vips shrink " + WorkDir + "/in.v " + WorkDir + "/shrink.v " +
                        std::to_string(x) + " " + std::to_string(y));
}

void BM_MagickBox(benchmark::State& state) {
  RunCommand(state, "/usr/bin/convert " + WorkDir + "/in.mpc -filter box -resize " +
                        std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) +
                        "! null:");
}

// Prints each run and, at the end, every figure as a ratio to the first benchmark of its
// group (the memcpy for turns, our halftone for resampling).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const std::string& name, const std::string& base) {
      if (FTimes.count(name) && FTimes.count(base))
        std::printf("%-40s %8.1f ms  %5.2f x %s\n", name.c_str(), FTimes[name],
                    FTimes[name] / FTimes[base], base.c_str());
    };
    const std::string copy = "BM_MemcpyFreshBuffer/real_time";
    for (const char* name :
         {"BM_RotateLeft/real_time", "BM_RotateRight/real_time", "BM_VipsRot/real_time"})
      ratio(name, copy);
    for (const char* size : {"3000/2000", "1000/667"}) {
      const std::string ours = std::string("BM_Halftone/") + size + "/real_time";
      for (const char* peer : {"BM_VipsReduce/", "BM_VipsShrink/", "BM_MagickBox/"})
        ratio(peer + std::string(size) + "/real_time", ours);
    }
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

BENCHMARK(BM_MemcpyFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateLeft)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateRight)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsRot)->Unit(benchmark::kMillisecond)->UseRealTime();
// The two halftone targets of the 6000 x 4000 picture, for ours and each peer.
void ShrinkTargets(benchmark::internal::Benchmark* target) {
  target->Args({3000, 2000})->Args({1000, 667})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Halftone)->Apply(ShrinkTargets);
BENCHMARK(BM_VipsReduce)->Apply(ShrinkTargets);
BENCHMARK(BM_VipsShrink)->Apply(ShrinkTargets);
BENCHMARK(BM_MagickBox)->Apply(ShrinkTargets);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("VIPS_CONCURRENCY", "1", 1);
  setenv("MAGICK_THREAD_LIMIT", "1", 1);
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  WritePeerInputs();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
