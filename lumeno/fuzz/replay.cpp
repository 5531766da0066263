// Runs one fuzz target over every file of the folders given, its seed corpus and its kept
// findings, so that the normal build replays them without libFuzzer: a crash, a sanitizer
// report or an exception other than the reader's own fails the test. A folder that does not
// exist holds no findings yet; no input at all is a failure.
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target's own set-up, called first as libFuzzer calls it, where the target has one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const QString folder = QFile::decodeName(argv[i]);
    if (!QFileInfo(folder).isDir()) continue;
    QDirIterator inputs(folder, QDir::Files, QDirIterator::Subdirectories);
    while (inputs.hasNext()) {
      QFile input(inputs.next());
      if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(input.fileName()));
        return 1;
      }
      const QByteArray bytes = input.readAll();
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             std::size_t(bytes.size()));
      ++replayed;
    }
  }
  std::printf("%d inputs replayed\n", replayed);
  // An application the set-up made ends here, as the program's does, and its font library's
  // memory with it.
  delete QCoreApplication::instance();
  return replayed > 0 ? 0 : 1;
}
