/*
 * Supplies pixel buffers, reusing one block per TPictureMemory where possible. Each object puts
 * itself in the thread's tKept and restores its predecessor when destroyed, so nested ones must
 * end in reverse order on the same thread. FInUse, set by Picture and cleared by Released, keeps
 * two pictures from sharing the block; meanwhile NewPicture allocates separately.
 */
#include "picture_memory.h"

#include "huge_pages.h"

#include <cstdlib>
#include <new>

namespace {

thread_local TPictureMemory* tKept = nullptr;

constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

TPictureMemory::TPictureMemory() : FPrevious(tKept) { tKept = this; }

TPictureMemory::~TPictureMemory() {
  tKept = FPrevious;
  std::free(FBytes);
}

QImage TPictureMemory::Picture(int width, int height, QImage::Format format) {
  if (FInUse) return QImage();
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits and take 16 bytes.
  const qsizetype bytesPerLine =
      ((qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
  const std::size_t size = std::size_t(bytesPerLine) * std::size_t(height);
  if (size > FSize) {
    std::free(FBytes);
    // If the allocation below fails, the zero size makes the next call allocate again instead of
    // using a null block.
    FSize = 0;
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    FBytes = static_cast<unsigned char*>(std::aligned_alloc(kHugePage, rounded));
    if (!FBytes) return QImage();
    AdviseHugePages(FBytes, rounded);
    FSize = rounded;
  }
  QImage picture(FBytes, width, height, bytesPerLine, format, &TPictureMemory::Released, this);
  if (!picture.isNull()) FInUse = true;
  return picture;
}

void TPictureMemory::Released(void* memory) {
  static_cast<TPictureMemory*>(memory)->FInUse = false;
}

QImage NewPicture(int width, int height, QImage::Format format) {
  if (tKept) {
    QImage kept = tKept->Picture(width, height, format);
    if (!kept.isNull()) return kept;
  }
  QImage picture(width, height, format);
  if (picture.isNull()) throw std::bad_alloc();
  AdviseHugePages(picture.bits(), std::size_t(picture.sizeInBytes()));
  return picture;
}
