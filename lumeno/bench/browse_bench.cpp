// Page Down to the next 24-megapixel JPEG of a dropped folder, until the view has painted
// it, against djpeg decoding the same file.

#include "mark1.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Points at the local QTemporaryDir of main, which sets it before the first PhotoPath call. The
// files vanish with that directory when main returns.
QTemporaryDir* Folder = nullptr;
// Mean seconds per iteration, left for main's closing line. Zero means that the benchmark did not
// run, for example because a filter left it out.
double SecondsDjpeg = 0;
double SecondsPageDown = 0;

// A photo-like picture: smooth gradients with grain, so the JPEG has real detail to decode.
QImage PhotoLike(int seed) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QRandomGenerator noise(seed);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      const int grain = int(noise.bounded(24));
      // The mask wraps instead of clamping: at x = 5999 red is 254 before the grain, and a grain
      // of 23 gives 277, stored as 21. The seed shifts blue, by 12 levels for seed 1 at the
      // origin, so the two files differ in more than their grain.
      row[x] = qRgb((x * 255 / kWidth + grain) & 255, (y * 255 / kHeight + grain) & 255,
                    ((x + y + seed * 500) / 40 + grain) & 255);
    }
  }
  return image;
}

QString PhotoPath(int index) { return Folder->filePath(QStringLiteral("photo%1.jpg").arg(index)); }

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

void BM_Djpeg(benchmark::State& state) {
  // Writing to /dev/null keeps disk output out of djpeg's time, though the start of the shell and
  // of the process stays in it.
  const QByteArray command = "djpeg -outfile /dev/null " + PhotoPath(1).toLocal8Bit();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.constData()) != 0) state.SkipWithError("djpeg failed");
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  // The library may call this function several times with growing iteration counts; each call
  // overwrites the mean, so the last and longest one counts.
  SecondsDjpeg = total / double(state.iterations());
}
BENCHMARK(BM_Djpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PageDown(benchmark::State& state) {
  TForm1 window;
  window.show();
  QApplication::setActiveWindow(&window);
  window.DFTDrop({Folder->path()});
  if (window.FileList.size() < 2) state.SkipWithError("folder not listed");
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.FileIndex = 0;  // the next Page Down always loads another file of the folder
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    // sendEvent returns only after the window has handled the key, so work done in the handler
    // falls inside the measured span.
    QApplication::sendEvent(&window, &pageDown);
    // repaint paints at once, whereas update would only queue a paint event that could arrive
    // after the clock is read.
    window.BackImage->repaint();
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  if (window.CurrentFile.isEmpty()) state.SkipWithError("picture not loaded");
  SecondsPageDown = total / double(state.iterations());
}
BENCHMARK(BM_PageDown)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  Folder = &folder;
  // Both pictures must be on disk before the benchmarks run, since one drops the folder on the
  // window and the other passes photo1.jpg to djpeg.
  for (int i = 0; i < 2; ++i) PhotoLike(i).save(PhotoPath(i), "JPEG", 90);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (SecondsDjpeg > 0 && SecondsPageDown > 0)
    std::printf("Page Down to a %dx%d JPEG: %.1f ms, djpeg: %.1f ms, ratio %.2f (limit 1.20)\n",
                kWidth, kHeight, SecondsPageDown * 1e3, SecondsDjpeg * 1e3,
                SecondsPageDown / SecondsDjpeg);
  return 0;
}
