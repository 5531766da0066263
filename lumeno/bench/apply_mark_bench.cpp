// "Apply mark to image" on a 24-megapixel picture at zoom 50, run as the main window's own
// command with the pause before the copy set to 0: the undo entry, the computed screen copy
// under the mark window, the halftone resample of the whole picture to the drawn size, and
// the copy drawn onto it. Beside it, the halftone resample alone, which the whole command
// should cost no more than 1.5 times.

#include "bitmapstuff.h"
#include "dog.h"
#include "error_box.h"
#include "mark1.h"
#include "program_folder.h"
#include "zoomer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

const TBitmap& Photo() {
  static const TBitmap photo = [] {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < kWidth; ++x) row[x] = qRgb(x * 7 & 0xFF, y * 3 & 0xFF, (x + y) & 0xFF);
    }
    TBitmap bitmap;
    bitmap.SetImage(image);
    return bitmap;
  }();
  return photo;
}

void HalftoneResampleOnly(benchmark::State& state) {
  for (auto _ : state) {
    TBitmap picture(Photo());
    StretchBitmapHalftone(kWidth / 2, kHeight / 2, &picture);
    benchmark::DoNotOptimize(picture.Image().constBits());
  }
}

void ApplyMarkAtZoom50(benchmark::State& state) {
  QTemporaryDir folder;
  SetProgramFolderOverride(folder.path());
  QString error;
  ErrorBox = [&error](const QString& text) { error = text; };
  TForm1 form;
  Form1 = &form;
  form.show();
  form.resize(1200, 880 + form.SB1->height());
  TDOG_Form markWindow(&form);
  DOG_Form = &markWindow;
  markWindow.show();
  markWindow.move(form.BackImage->mapToGlobal(QPoint(300, 300)));

  for (auto _ : state) {
    state.PauseTiming();
    form.BackImage->SetGraphic(std::make_unique<TBitmap>(Photo()));
    form.BackImage->SetZoomPercent(50);
    state.ResumeTiming();
    form.Capture1->trigger();
    benchmark::DoNotOptimize(form.BackImage->Bitmap().Image().constBits());
  }
  if (!error.isEmpty()) state.SkipWithError(error.toStdString().c_str());
  if (form.BackImage->Bitmap().Width() != kWidth / 2)
    state.SkipWithError("the picture was not resampled to the drawn size");
  DOG_Form = nullptr;
  Form1 = nullptr;
  SetProgramFolderOverride({});
}

BENCHMARK(HalftoneResampleOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ApplyMarkAtZoom50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
