// What a zoom step costs in the picture view, and what the undo history holds.
//
// A zoom step (ZoomBy and the repaint of the 800 x 600 view) must cost what the view's
// size costs: the step on a 24-megapixel picture is compared with the same step on a
// 2-megapixel one. The memory of a 24-megapixel picture with four undo steps is measured
// as resident set growth, in full 32-bit copies of the picture.

#include "BitMapList.h"
#include "TNTZoomer.h"
#include "bitmapstuff.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

namespace {

std::unique_ptr<TBitmap> Photo(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb(x * 7 + y, x ^ y, y * 3 - x);
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetImage(image);
  return bitmap;
}

// The main window's view: 800 x 600, centred, showing the picture at 100 percent.
struct ShownPicture {
  TTNTZoomer View;
  ShownPicture(int width, int height) {
    View.resize(800, 600);
    View.SetCenter(true);
    View.SetGraphic(Photo(width, height));
    View.ResetView();
  }
};

// Down and up steps alternate around the starting zoom, so every step resamples a new
// target size.
void ZoomStep(benchmark::State& state, int width, int height, int zoom) {
  ShownPicture shown(width, height);
  shown.View.SetZoomPercent(zoom);
  int direction = 1;
  for (auto _ : state) {
    shown.View.ZoomBy(direction);
    direction = -direction;
    benchmark::DoNotOptimize(shown.View.RenderView(shown.View.rect()));
  }
}

// Keeps each benchmark's time per iteration for the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> Milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) Milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// RSS growth over the baseline, in 32-bit copies of a width x height picture.
void ReportMemory(int width, int height) {
  const double copy = double(width) * height * 4;
  const double baseline = ResidentBytes();
  ShownPicture shown(width, height);
  benchmark::DoNotOptimize(shown.View.RenderView(shown.View.rect()));
  TBitMapList history;
  history.SetMaxImages(4);
  for (int step = 0; step < 4; ++step) history.Add(shown.View.Bitmap(), "UnNamed", 0);
  std::printf("memory: picture + 4 undo steps of an unchanged picture: %.2f copies\n",
              (ResidentBytes() - baseline) / copy);
  // Four "Resize image" commands at 100 percent: each saves a step, then resamples the
  // picture to the drawn size (24 bits a pixel), so every step holds pixels of its own.
  double peak = 0;
  for (int step = 0; step < 4; ++step) {
    history.Add(shown.View.Bitmap(), "UnNamed", 0);
    ResizeGraphicToRect(&shown.View.Bitmap(), shown.View.DrawRect(), HalftoneFilter);
    shown.View.ResetZoom();
    benchmark::DoNotOptimize(shown.View.RenderView(shown.View.rect()));
    peak = std::max(peak, ResidentBytes() - baseline);
  }
  std::printf(
      "memory: picture + 4 undo steps after 4 resize commands: %.2f copies (limit 5), "
      "peak %.2f\n",
      (ResidentBytes() - baseline) / copy, peak / copy);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // At 100 percent the view shows a part of both pictures; at 13 percent the whole of
  // the large one is visible, so every one of its pixels takes part in the average.
  for (const auto& [name, width, height, zoom] :
       {std::tuple{"ZoomStep/24MP", 6000, 4000, 100}, std::tuple{"ZoomStep/2MP", 1732, 1155, 100},
        std::tuple{"ZoomStep/24MP/whole", 6000, 4000, 13}})
    benchmark::RegisterBenchmark(name, ZoomStep, width, height, zoom)
        ->Unit(benchmark::kMillisecond);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& ms = reporter.Milliseconds;
  if (ms.count("ZoomStep/24MP") && ms.count("ZoomStep/2MP"))
    std::printf("zoom step, 24 MP / 2 MP picture in the 800x600 view: %.2f (limit 2)\n",
                ms.at("ZoomStep/24MP") / ms.at("ZoomStep/2MP"));
  ReportMemory(6000, 4000);
  benchmark::Shutdown();
}
