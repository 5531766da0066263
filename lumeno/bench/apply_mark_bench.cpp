// "Apply mark to image" on a 24-megapixel picture at zoom 50, without the pause before the
// copy: the computed screen copy under the mark window, the halftone resample of the whole
// picture to the drawn size, and the copy drawn onto it. Beside it, the halftone resample
// alone, which the whole command should cost no more than 1.5 times.

#include "bitmapstuff.h"
#include "dog.h"
#include "program_folder.h"
#include "screen_composition.h"
#include "zoomer.h"

#include <QApplication>
#include <QPainter>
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
  QWidget mainWindow;
  mainWindow.setGeometry(0, 0, 1200, 900);
  auto* view = new TZoomer(&mainWindow);
  view->setGeometry(0, 0, 1200, 880);
  view->SetGraphic(std::make_unique<TBitmap>(Photo()));
  view->SetZoomPercent(50);
  mainWindow.show();
  TDOG_Form markWindow(&mainWindow);
  markWindow.show();
  markWindow.move(300, 300);
  (void)view->RenderView(view->rect());  // the view has been painted before the command

  for (auto _ : state) {
    const TRect drawRect = view->DrawRect();
    const QRect visible = QRect(0, 0, 1200, 880) &
                          QRect(drawRect.Left, drawRect.Top, drawRect.Width(), drawRect.Height());
    const QImage capture =
        ComposeScreenRect(visible.translated(view->mapToGlobal(QPoint(0, 0))), *view, &markWindow);
    TBitmap picture(Photo());
    ResizeGraphicToRect(&picture, drawRect, HalftoneFilter);
    QImage pixels = picture.Image();
    picture.SetImage(QImage());
    {
      QPainter painter(&pixels);
      painter.drawImage(-std::min(drawRect.Left, 0), -std::min(drawRect.Top, 0), capture);
    }
    picture.SetImage(pixels);
    benchmark::DoNotOptimize(picture.Image().constBits());
  }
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
