#include "codec_emf.h"
#include "fuzz_reader.h"

#include <QGuiApplication>

// Text records need the fonts of a GUI application, which the program makes (offscreen) for a
// metafile to read; without one every EMR_EXTTEXTOUTW would abort the target.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int applicationArgc = 1;
  // Kept for the whole run (QCoreApplication::instance() holds it): nothing is left to
  // destroy it after the last input.
  new QGuiApplication(applicationArgc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(TMetafile::Class(), data, size);
}
